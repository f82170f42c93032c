import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type MouseEvent } from "react";
import { askConfirm, showMessage } from "../api/bridge";
import { CommandApi, errorText } from "../api/commands";
import { openFileDialog, saveFileDialog } from "../api/dialogs";
import { fileName, forceExtension } from "../api/files";
import type { CatalogItem } from "../api/types";
import {
  categoryFilters,
  countText,
  newCatalogItem,
  shownItems,
  typeFilters,
  type CategoryFilter,
  type EditedItem,
  type TypeFilter,
} from "../catalog/catalogView";
import { CatalogItemForm } from "../catalog/CatalogItemForm";
import { PageFrame } from "../shell/PageFrame";
import { useEscapeClose } from "../shell/useEscapeClose";
import { useKeptScroll } from "../shell/useKeptScroll";
import { useCatalogRows } from "../catalog/useCatalogRows";
import { lineTypeLabel } from "../lines/lineModel";

const SEARCH_DELAY_MS = 200;

export function CatalogPage() {
  const [items, setItems] = useState<CatalogItem[]>([]);
  const [search, setSearch] = useState("");
  const [typeFilter, setTypeFilter] = useState<TypeFilter>("all");
  const [categoryFilter, setCategoryFilter] = useState<CategoryFilter>("all");
  const [editing, setEditing] = useState<EditedItem | null>(null);
  const [loading, setLoading] = useState(true);
  const [importMessage, setImportMessage] = useState<string | null>(null);
  // The name of the file being imported, while the import runs.
  const [importing, setImporting] = useState<string | null>(null);
  const [error, setError] = useState("");
  const bodyRef = useRef<HTMLDivElement>(null);
  const rowsRef = useRef<HTMLTableSectionElement>(null);
  const remember = useKeptScroll([items.length], bodyRef);
  // The button that opened the form, to give the focus back to when it closes.
  const openerRef = useRef<HTMLElement | null>(null);
  // Each opening draws the form anew, so its first field takes the focus again.
  const [openings, setOpenings] = useState(0);
  const open = (item: EditedItem, event: MouseEvent<HTMLElement>) => {
    openerRef.current = event.currentTarget;
    setEditing(item);
    setOpenings((n) => n + 1);
  };
  const cancel = useCallback(() => setEditing(null), []);
  useEscapeClose(editing !== null, cancel, () => openerRef.current);

  // The form stands above the list, so the list's view shrinks: keep the row it was opened from in view.
  useLayoutEffect(() => {
    if (openings > 0) openerRef.current?.closest("tr")?.scrollIntoView?.({ block: "nearest" });
  }, [openings]);

  const reloadCatalog = useCallback(async (query: string | null, silent = false) => {
    if (!silent) setLoading(true);
    try {
      const trimmed = query?.trim() ?? "";
      const listed = await CommandApi.listCatalog(trimmed === "" ? null : trimmed);
      // Lets the time from the reply to the painted table be measured in the window.
      performance.mark("catalog-listed");
      setItems(listed);
    } catch (e) {
      setError(errorText(e));
    } finally {
      if (!silent) setLoading(false);
    }
  }, []);

  useEffect(() => {
    const timer = setTimeout(() => void reloadCatalog(search), SEARCH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [search, reloadCatalog]);

  const shown = useMemo(() => shownItems(items, typeFilter, categoryFilter), [items, typeFilter, categoryFilter]);
  const rows = useCatalogRows(shown, bodyRef, rowsRef);

  // Each action starts with a clean error line; a failure leaves the list and the editor as they were.
  const attempt = async (action: () => Promise<void>) => {
    setError("");
    try {
      await action();
    } catch (e) {
      setError(errorText(e));
    }
  };

  const save = () =>
    attempt(async () => {
      if (!editing || editing.name.trim() === "") return;
      remember();
      await CommandApi.saveCatalogItem(editing as CatalogItem);
      setEditing(null);
      await reloadCatalog(search, true);
    });

  const remove = async (id: number, itemName: string) => {
    setError("");
    const name = itemName.trim();
    if (!(await askConfirm(name ? `Удалить позицию «${name}»?` : "Удалить позицию?"))) return;
    remember();
    try {
      await CommandApi.deleteCatalogItem(id);
      setItems((list) => list.filter((item) => item.id !== id));
      setEditing((current) => (current?.id === id ? null : current));
    } catch (e) {
      showMessage(errorText(e));
      await reloadCatalog(search, true);
    }
  };

  const importFile = () =>
    attempt(async () => {
      const path = await openFileDialog({ filters: [{ name: "Excel и CSV", extensions: ["xlsx", "csv"] }] });
      if (!path) return;
      // The last import's result says nothing of this one, whatever becomes of it.
      setImportMessage(null);
      setImporting(fileName(path));
      try {
        const [loaded, skipped] = await CommandApi.importCatalogXlsx(path);
        setImportMessage(`загружено ${loaded}, пропущено ${skipped}`);
      } finally {
        setImporting(null);
      }
      // The whole catalogue, whatever the search field holds: the new items may not match it.
      await reloadCatalog(null);
    });

  const exportFile = () =>
    attempt(async () => {
      const path = await saveFileDialog({
        defaultPath: "справочник.xlsx",
        filters: [{ name: "Excel", extensions: ["xlsx"] }],
      });
      // A name typed without its extension still gives a workbook, as the estimate exports do.
      if (path) await CommandApi.exportCatalogXlsx(forceExtension(path, "xlsx"));
    });

  const mergeStandard = async () => {
    setError("");
    const yes = await askConfirm(
      "Добавить недостающие позиции из стандартного справочника? Существующие имена и цены не изменятся.",
    );
    if (!yes) return;
    try {
      const added = await CommandApi.mergeStandardCatalog();
      showMessage(added > 0 ? `Добавлено позиций: ${added}` : "Все стандартные позиции уже есть");
      await reloadCatalog(search, true);
    } catch (e) {
      showMessage(errorText(e));
    }
  };

  const toolbar = (
    <div className="panel flex flex-wrap items-center gap-2 px-3 py-2">
      <h1 className="text-base font-semibold text-[var(--text)]">Справочник</h1>
      <input
        type="search"
        className="w-[14rem]"
        placeholder="Поиск"
        value={search}
        onChange={(e) => setSearch(e.target.value)}
      />
      <select
        value={typeFilter}
        onChange={(e) => setTypeFilter(e.target.value as TypeFilter)}
        aria-label="Фильтр по типу"
      >
        {typeFilters.map((f) => (
          <option key={f.id} value={f.id}>
            {f.label}
          </option>
        ))}
      </select>
      <select
        value={categoryFilter}
        onChange={(e) => setCategoryFilter(e.target.value as CategoryFilter)}
        aria-label="Фильтр по категории"
      >
        {categoryFilters.map((f) => (
          <option key={f.id} value={f.id}>
            {f.label}
          </option>
        ))}
      </select>
      <button type="button" className="btn-primary" onClick={(e) => open(newCatalogItem(), e)}>
        + Добавить
      </button>
      <button type="button" className="btn-secondary" onClick={importFile} disabled={importing !== null}>
        Импорт Excel/CSV
      </button>
      <button type="button" className="btn-secondary" onClick={exportFile}>
        Экспорт Excel
      </button>
      <button type="button" className="btn-secondary" onClick={mergeStandard}>
        Дополнить стандартным
      </button>
      <span className="catalog-count ml-auto text-xs text-[var(--text-muted)]">
        {countText(shown.length, items.length)}
      </span>
      {importing !== null && (
        <p className="catalog-import-busy w-full text-xs text-[var(--text)]" role="status" aria-busy="true">
          Импорт «{importing}»…
        </p>
      )}
      {importMessage && <p className="catalog-import-message w-full text-xs text-[var(--text)]">{importMessage}</p>}
      {error && <p className="page-error w-full text-sm text-red-600">{error}</p>}
    </div>
  );

  // The form stands outside the scrolling list, so it is in view however far down it was opened.
  const head = (
    <>
      {toolbar}
      {editing && (
        <CatalogItemForm
          key={openings}
          placement="panel"
          item={editing}
          onChange={setEditing}
          onSave={save}
          onCancel={cancel}
        />
      )}
    </>
  );

  return (
    <PageFrame toolbar={head} bodyRef={bodyRef}>
      {loading ? (
        <p className="text-sm text-[var(--text-muted)]">Загрузка…</p>
      ) : shown.length === 0 ? (
        <p className="text-sm text-[var(--text-muted)]">Ничего не найдено</p>
      ) : (
        <div className="panel">
          <table className="estimate-table catalog-table w-full table-fixed">
            <thead className="sticky top-0 z-[1]">
              <tr>
                <th>Наименование</th>
                <th className="w-[5rem]">Ед.изм.</th>
                <th className="w-[6rem]">Цена</th>
                <th className="w-[6rem]">Тип</th>
                <th className="w-[5rem]">Исп.</th>
                {/* Wide enough for both buttons in the wider fonts of Linux desktops. */}
                <th className="w-[9.5rem]" />
              </tr>
            </thead>
            <tbody ref={rowsRef}>
              <Spacer height={rows.before} />
              {rows.items.map(({ index, key }) => {
                const item = shown[index];
                return (
                  <tr key={key}>
                    <td className="truncate" title={item.name}>
                      {item.name}
                    </td>
                    <td className="truncate">{item.unit || "—"}</td>
                    <td className="truncate tabular-nums">{item.default_price ?? "—"}</td>
                    <td className="truncate text-xs">{lineTypeLabel(item.line_type)}</td>
                    <td className="text-xs text-[var(--text-muted)]">{item.usage_count ?? 0}</td>
                    <td className="whitespace-nowrap">
                      <button
                        type="button"
                        className="bg-transparent !px-1 text-xs text-blue-600 hover:underline"
                        onClick={(e) => open(item, e)}
                      >
                        Изменить
                      </button>
                      {item.id !== null && (
                        <button
                          type="button"
                          className="bg-transparent !px-1 text-xs text-red-600 hover:underline"
                          onClick={() => remove(item.id as number, item.name)}
                        >
                          Удалить
                        </button>
                      )}
                    </td>
                  </tr>
                );
              })}
              <Spacer height={rows.after} />
            </tbody>
          </table>
        </div>
      )}
    </PageFrame>
  );
}

// Stands in for the rows above or below the drawn ones, so the table keeps its full height.
function Spacer({ height }: { height: number }) {
  return (
    <tr aria-hidden="true" style={{ height }}>
      <td colSpan={6} className="!border-0 !p-0" />
    </tr>
  );
}
