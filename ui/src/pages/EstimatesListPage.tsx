import { useCallback, useEffect, useRef, useState } from "react";
import { Link, useNavigate } from "react-router";
import { askConfirm } from "../api/bridge";
import { CommandApi, errorText } from "../api/commands";
import { openFileDialog } from "../api/dialogs";
import { exportEstimate, type ExportKindId } from "../exports/exports";
import { fileExtension, isExchangeFile, openableFilters } from "../api/files";
import { addRecentFile } from "../storage/recentFiles";
import type { EstimateSummary } from "../api/types";
import { duplicateAsNewObject } from "../copies/newObject";
import { flushEditedEstimate } from "../lines/editedEstimate";
import { ExportMenu } from "../exports/ExportMenu";
import { loadSettings } from "../settings/settings";
import { whileOpening, useOpeningFile } from "../shell/openingFile";
import { PageFrame } from "../shell/PageFrame";
import { useKeptScroll } from "../shell/useKeptScroll";
import { createFromTemplate } from "../templates/templates";
import { formatAmount, formatDateTime } from "../lines/totals";

const NEW_NAME = "Новая смета";
const ACTION = "bg-transparent !px-1.5 text-xs text-[var(--accent-text)] hover:bg-[var(--bg-nest)]";

export function EstimatesListPage() {
  const navigate = useNavigate();
  const [list, setList] = useState<EstimateSummary[]>([]);
  const [loading, setLoading] = useState(true);
  const [name, setName] = useState("");
  const [error, setError] = useState("");
  // The file being opened, from here or by the shortcut; the frame names it meanwhile.
  const opening = useOpeningFile();
  const bodyRef = useRef<HTMLDivElement>(null);
  const remember = useKeptScroll([list], bodyRef);

  const reload = useCallback(async () => {
    try {
      // An estimate just left in the editor may still be saving: its total is listed once stored.
      await flushEditedEstimate();
      setList(await CommandApi.listEstimates());
    } catch (e) {
      setError(errorText(e));
    } finally {
      setLoading(false);
    }
  }, []);

  useEffect(() => {
    void reload();
  }, [reload]);

  // A failed action leaves the page as it was and says why.
  const attempt = async (action: () => Promise<void>) => {
    setError("");
    try {
      await action();
    } catch (e) {
      setError(errorText(e));
    }
  };

  const openEditor = (id: number) => navigate(`/editor/${id}`);

  const createNew = () =>
    attempt(async () => {
      const created = await createFromTemplate(name.trim() || NEW_NAME, loadSettings().defaultTemplate);
      setName("");
      openEditor(created.estimate.id);
    });

  const createExample = () =>
    attempt(async () => {
      const created = await createFromTemplate("Пример: отделка квартиры", "finishing");
      openEditor(created.estimate.id);
    });

  const openFile = () =>
    attempt(async () => {
      const path = await openFileDialog({ filters: [...openableFilters] });
      if (!path) return;
      if (isExchangeFile(path)) {
        const imported = await whileOpening(path, () => CommandApi.importEstimateVrnx(path));
        addRecentFile({ path, name: imported.estimate.object_name, estimateId: imported.estimate.id });
        openEditor(imported.estimate.id);
      } else if (fileExtension(path) === "xlsx") {
        openEditor(await whileOpening(path, () => CommandApi.importEstimateXlsx(path)));
      }
    });

  const exportOne = (estimate: EstimateSummary, kind: ExportKindId) =>
    attempt(async () => {
      const path = await exportEstimate(estimate.id, estimate.object_name, kind);
      if (path && isExchangeFile(path)) {
        addRecentFile({ path, name: estimate.object_name, estimateId: estimate.id });
      }
    });

  const duplicate = (id: number) =>
    attempt(async () => {
      const copy = await duplicateAsNewObject(id);
      openEditor(copy.estimate.id);
    });

  const remove = ({ id, object_name }: EstimateSummary) =>
    attempt(async () => {
      const name = object_name.trim();
      if (!(await askConfirm(name ? `Удалить смету «${name}»?` : "Удалить смету?"))) return;
      remember();
      try {
        await CommandApi.deleteEstimate(id);
      } finally {
        await reload();
      }
    });

  const toolbar = (
    <div className="panel flex flex-wrap items-center gap-2 px-3 py-2">
      <h1 className="text-base font-semibold text-[var(--text)]">Сметы</h1>
      <input
        className="w-[16rem]"
        placeholder="Название объекта"
        value={name}
        onChange={(e) => setName(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter" && !e.nativeEvent.isComposing) void createNew();
        }}
      />
      <button type="button" className="btn-primary" onClick={createNew}>
        + Новая смета
      </button>
      <button type="button" className="btn-secondary" onClick={openFile} disabled={opening !== null}>
        Открыть свой Excel
      </button>
      {error && <p className="page-error w-full text-sm text-red-600">{error}</p>}
    </div>
  );

  return (
    <PageFrame toolbar={toolbar} bodyRef={bodyRef}>
      {loading ? (
        <p className="text-sm text-[var(--text-muted)]">Загрузка…</p>
      ) : list.length === 0 ? (
        <div className="estimates-empty panel flex max-w-xl flex-col gap-3 p-4">
          <h2 className="text-base font-semibold text-[var(--text)]">С чего начать</h2>
          <p className="text-sm text-[var(--text-muted)]">
            Имя объекта сверху, затем стол. Или откройте свой Excel. Либо возьмите пример сметы.
          </p>
          <div className="flex flex-wrap gap-2">
            <button type="button" className="btn-primary" onClick={createNew}>
              Новая смета
            </button>
            <button type="button" className="btn-secondary" onClick={openFile} disabled={opening !== null}>
              Открыть свой Excel
            </button>
            <button type="button" className="btn-secondary" onClick={createExample}>
              Пример сметы
            </button>
          </div>
        </div>
      ) : (
        <div className="panel">
          <table className="estimate-table estimates-table w-full table-fixed">
            <colgroup>
              <col />
              <col className="w-[112px]" />
              <col className="w-[148px]" />
              <col className="w-[240px]" />
            </colgroup>
            <thead className="sticky top-0 z-[1]">
              <tr>
                <th>Объект</th>
                <th className="!text-right">Итого</th>
                <th>Обновлено</th>
                <th>Действия</th>
              </tr>
            </thead>
            <tbody>
              {list.map((estimate) => (
                <tr key={estimate.id} data-estimate-id={estimate.id}>
                  <td className="truncate">
                    <Link to={`/editor/${estimate.id}`} className="text-[var(--accent-text)] hover:underline">
                      {estimate.object_name}
                    </Link>
                  </td>
                  <td className="text-right tabular-nums">{formatAmount(estimate.total)}</td>
                  <td className="text-[var(--text-muted)]">{formatDateTime(estimate.updated_at)}</td>
                  <td className="whitespace-nowrap">
                    <ExportMenu className={ACTION} onSelect={(kind) => exportOne(estimate, kind)}>
                      Экспорт
                    </ExportMenu>
                    <button type="button" className={ACTION} onClick={() => duplicate(estimate.id)}>
                      Новый объект
                    </button>
                    <button type="button" className={`${ACTION} !text-red-600`} onClick={() => remove(estimate)}>
                      Удалить
                    </button>
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}
    </PageFrame>
  );
}
