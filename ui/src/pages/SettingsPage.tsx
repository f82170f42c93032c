import { useState, type ReactNode } from "react";
import { askConfirm } from "../api/bridge";
import { CommandApi, errorText } from "../api/commands";
import { openFileDialog, saveFileDialog } from "../api/dialogs";
import { fileName } from "../api/files";
import { ColumnsDialog } from "../inputs/ColumnsDialog";
import { modeLabel, modeLayers, modePresets, type ModeLayer, type PresetMode } from "../modes/modes";
import { fontChoices, clampFontSize } from "../settings/fonts";
import { loadSettings, saveSettings, sizeOptions, type UiSettings } from "../settings/settings";
import type { Theme } from "../settings/theme";
import { PageFrame } from "../shell/PageFrame";
import { estimateTemplates } from "../templates/templates";
import { DecimalInput } from "../inputs/DecimalInput";

type SectionId = "general" | "mode" | "editor" | "table" | "print" | "data";

const sections: ReadonlyArray<{ id: SectionId; label: string }> = [
  { id: "general", label: "Общие" },
  { id: "mode", label: "Режим" },
  { id: "editor", label: "Редактор" },
  { id: "table", label: "Таблица" },
  { id: "print", label: "Печать" },
  { id: "data", label: "Данные" },
];

const themes: ReadonlyArray<{ id: Theme; label: string }> = [
  { id: "light", label: "Светлая" },
  { id: "dark", label: "Тёмная" },
  { id: "system", label: "Как в системе" },
];

const layerLabels: Record<ModeLayer, string> = {
  skuCost: "Артикул и себестоимость",
  calculators: "Калькуляторы",
  proposal: "Коммерческое предложение",
  governmentEngine: "РИМ и XML ГГЭ",
};

const newEstimateModes: readonly PresetMode[] = ["simple", "private", "government"];
const SQLITE_FILTER = [{ name: "SQLite", extensions: ["db"] }];

/** The proposed backup file name, dated by the UTC calendar. */
export function backupFileName(now: Date): string {
  return `kalvora-backup-${now.toISOString().slice(0, 10)}.db`;
}

export function SettingsPage() {
  const [settings, setSettings] = useState<UiSettings>(loadSettings);
  const [section, setSection] = useState<SectionId>("general");
  const [dataMessage, setDataMessage] = useState("");

  const change = (patch: Partial<UiSettings>) => setSettings(saveSettings(patch));

  const backup = async () => {
    setDataMessage("");
    try {
      const path = await saveFileDialog({ defaultPath: backupFileName(new Date()), filters: SQLITE_FILTER });
      if (!path) return;
      await CommandApi.exportAllData(path);
      setDataMessage("Резервная копия сохранена.");
    } catch (e) {
      setDataMessage(`Ошибка: ${errorText(e)}`);
    }
  };

  const restore = async () => {
    setDataMessage("");
    try {
      const path = await openFileDialog({ filters: SQLITE_FILTER });
      if (!path) return;
      const yes = await askConfirm(
        `Заменить текущую базу копией «${fileName(path)}»? Сметы на этом компьютере станут как в файле.`,
      );
      if (!yes) return;
      await CommandApi.importAllData(path);
      setDataMessage("База восстановлена. Если список смет пустой, перезапустите программу.");
    } catch (e) {
      setDataMessage(`Ошибка: ${errorText(e)}`);
    }
  };

  const fontOptions = fontChoices.map((font) => (
    <option key={font} value={font}>
      {font}
    </option>
  ));

  const content: Record<SectionId, ReactNode> = {
    general: (
      <>
        <Field label="Размер интерфейса">
          <select value={settings.uiSize} onChange={(e) => change({ uiSize: e.target.value as UiSettings["uiSize"] })}>
            {sizeOptions.map((o) => (
              <option key={o.id} value={o.id}>
                {o.label}
              </option>
            ))}
          </select>
        </Field>
        <Field label="Тема">
          <select value={settings.theme} onChange={(e) => change({ theme: e.target.value as Theme })}>
            {themes.map((t) => (
              <option key={t.id} value={t.id}>
                {t.label}
              </option>
            ))}
          </select>
        </Field>
        <p className="text-xs text-[var(--text-muted)]">Vornex 0.2.0</p>
      </>
    ),
    mode: (
      <>
        <Field label="Режим новых смет">
          <select
            value={settings.defaultMode}
            onChange={(e) => change({ defaultMode: e.target.value as UiSettings["defaultMode"] })}
          >
            {newEstimateModes.map((mode) => (
              <option key={mode} value={mode}>
                {modeLabel(mode)}
              </option>
            ))}
          </select>
        </Field>
        <fieldset className="flex flex-col gap-1">
          <legend className="mb-1 text-sm font-medium text-[var(--text)]">Слои пресета</legend>
          {modeLayers.map((layer) => (
            <label key={layer} className="flex items-center gap-2 text-sm text-[var(--text)]">
              <input type="checkbox" checked={modePresets[settings.defaultMode][layer]} disabled readOnly />
              {layerLabels[layer]}
            </label>
          ))}
        </fieldset>
        <Note>Новые сметы открываются в этом режиме. У открытой сметы режим меняется в шапке.</Note>
      </>
    ),
    editor: (
      <>
        <Field label="Шрифт по умолчанию">
          <select value={settings.defaultFont} onChange={(e) => change({ defaultFont: e.target.value })}>
            {fontOptions}
          </select>
        </Field>
        <Field label="Размер шрифта">
          <DecimalInput
            className="w-24"
            min={10}
            max={24}
            integer
            step={1}
            value={settings.defaultFontSize}
            onValue={(n) => change({ defaultFontSize: clampFontSize(n) })}
          />
        </Field>
        <Field label="Шаблон для новых смет">
          <select value={settings.defaultTemplate} onChange={(e) => change({ defaultTemplate: e.target.value })}>
            {estimateTemplates
              .filter((t) => t.available)
              .map((t) => (
                <option key={t.id} value={t.id}>
                  {t.name}
                </option>
              ))}
          </select>
        </Field>
        <Note>Справочник — в боковом меню. Шрифт применяется к новым строкам и к ячейкам без своего оформления.</Note>
      </>
    ),
    table: <ColumnsDialog embedded columns={settings.columns} onChange={(columns) => change({ columns })} />,
    print: (
      <>
        <Field label="Шрифт печати и PDF">
          <select value={settings.printFont} onChange={(e) => change({ printFont: e.target.value })}>
            {fontOptions}
          </select>
        </Field>
        <Note>
          В PDF Times-подобные шрифты подменяются на свободный FreeSerif (метрики близки к Times New Roman). Остальные —
          DejaVu Sans. На экране печати используются системные имена.
        </Note>
      </>
    ),
    data: (
      <>
        <div className="flex flex-wrap gap-2">
          <button type="button" className="btn-secondary" onClick={backup}>
            Сохранить резервную копию базы…
          </button>
          <button type="button" className="btn-secondary" onClick={restore}>
            Восстановить из копии…
          </button>
        </div>
        <p className="settings-data-message min-h-[1rem] text-xs text-[var(--text-muted)]" role="status">
          {dataMessage}
        </p>
        <Note>В копию попадают все сметы и справочник.</Note>
      </>
    ),
  };

  return (
    <PageFrame>
      <h1 className="mb-3 text-base font-semibold text-[var(--text)]">Настройки</h1>
      <div className="flex items-start gap-3">
        <nav className="panel flex w-[11rem] shrink-0 flex-col gap-0.5 p-1" aria-label="Категории настроек">
          {sections.map((s) => (
            <button
              key={s.id}
              type="button"
              className={`text-left ${
                s.id === section ? "bg-[var(--bg-nest)] text-[var(--text)]" : "bg-transparent text-[var(--text-muted)]"
              }`}
              aria-current={s.id === section ? "page" : undefined}
              onClick={() => setSection(s.id)}
            >
              {s.label}
            </button>
          ))}
        </nav>
        <section className="settings-content panel flex min-w-0 flex-1 flex-col gap-3 p-4" data-section={section}>
          {content[section]}
        </section>
      </div>
    </PageFrame>
  );
}

function Field({ label, children }: { label: string; children: ReactNode }) {
  return (
    <label className="flex max-w-sm flex-col gap-1 text-sm text-[var(--text)]">
      {label}
      {children}
    </label>
  );
}

function Note({ children }: { children: ReactNode }) {
  return <p className="text-xs text-[var(--text-muted)]">{children}</p>;
}
