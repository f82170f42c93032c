import { type ReactNode, type RefObject } from "react";
import type { ExportKindId } from "../exports/exports";
import type { EstimateMode, ModeMask } from "../api/types";
import { ExportMenu } from "../exports/ExportMenu";
import { modeLabel, normalizeMode, presetMask, type PresetMode } from "../modes/modes";
import { fontChoices, isKnownFont } from "../settings/fonts";
import { loadSettings } from "../settings/settings";
import type { CategoryFilter, EditorData } from "../lines/lineModel";
import { IconAlignCenter, IconAlignLeft, IconAlignRight } from "../shell/icons";
import { DecimalInput } from "../inputs/DecimalInput";
import { fillChoices, type RowAlign, type RowFormat } from "./rowFormat";

export function RibbonGroup({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="ribbon-group">
      <div className="ribbon-group-tools">{children}</div>
      <div className="ribbon-group-label">{label}</div>
    </div>
  );
}

interface EditorRibbonProps {
  data: EditorData;
  saving: boolean;
  canFormat: boolean;
  categoryFilter: CategoryFilter;
  rowFormat: RowFormat;
  rowBold: boolean;
  canUndo: boolean;
  canRedo: boolean;
  findText: string;
  findLabel: string;
  proposalLayer: boolean;
  findRef?: RefObject<HTMLInputElement | null>;
  onCategoryFilter: (filter: CategoryFilter) => void;
  onObjectName: (name: string) => void;
  onAddSection: () => void;
  onExport: (kind: ExportKindId) => void;
  onPrint: () => void;
  onFormat: (format: RowFormat) => void;
  onMode: (mode: EstimateMode, mask: ModeMask) => void;
  onUndo: () => void;
  onRedo: () => void;
  onFindText: (text: string) => void;
  onFindNext: () => void;
  onOpenProposal: () => void;
}

const filters: ReadonlyArray<readonly [CategoryFilter, string]> = [
  ["all", "Все"],
  ["work", "Работы"],
  ["material", "Материалы"],
  ["equipment", "Техника"],
];

const aligns: ReadonlyArray<readonly [RowAlign, string, typeof IconAlignLeft]> = [
  ["left", "По левому краю", IconAlignLeft],
  ["center", "По центру", IconAlignCenter],
  ["right", "По правому краю", IconAlignRight],
];

const presetModes: readonly PresetMode[] = ["simple", "private", "government"];
const SIZE_MIN = 10;
const SIZE_MAX = 24;

/** Room for "hits/hits" with as many digits as the line count has, in the tools' digits. */
export function findSlotWidth(lines: number): string {
  const chars = 2 * String(Math.max(lines, 1)).length + 1;
  return `calc(${chars}ch + 0.8rem + 2px)`;
}

const toolClass = (on = false) =>
  `ribbon-tool rounded border ${on ? "border-[var(--accent)] bg-[var(--accent-soft)]" : "border-transparent"}`;

/** The font size field: a size within bounds applies as typed ("16" passes through "1"), clamped when left. */
function SizeField({ size, disabled, onSize }: { size: number; disabled: boolean; onSize: (size: number) => void }) {
  return (
    <DecimalInput
      title="Размер"
      aria-label="Размер"
      className="w-14"
      min={SIZE_MIN}
      max={SIZE_MAX}
      step={1}
      blank={size}
      disabled={disabled}
      value={size}
      onValue={onSize}
    />
  );
}

export function EditorRibbon(props: EditorRibbonProps) {
  const { data, saving, canFormat, rowFormat, rowBold } = props;
  const settings = loadSettings();
  const mode = normalizeMode(data.estimate.mode);
  const font = rowFormat.font || settings.defaultFont || "system-ui";
  const size = rowFormat.size ?? settings.defaultFontSize ?? 13;
  const format = (patch: Partial<RowFormat>) => props.onFormat({ ...rowFormat, bold: rowBold, ...patch });

  return (
    <div className="ribbon panel no-print">
      <div className="ribbon-title">
        <input
          className="min-w-0 flex-1 text-sm font-semibold"
          placeholder="Название объекта"
          value={data.estimate.object_name}
          onChange={(e) => props.onObjectName(e.target.value)}
        />
        <span className="save-state text-xs text-[var(--text-muted)]">{saving ? "Сохранение…" : "Сохранено"}</span>
      </div>
      <div className="ribbon-body">
        <RibbonGroup label="Режим">
          <select
            title="Режим сметы"
            aria-label="Режим сметы"
            value={mode}
            onChange={(e) => {
              const chosen = e.target.value as EstimateMode;
              if (chosen === "custom") return;
              props.onMode(chosen, presetMask(chosen));
            }}
          >
            {presetModes.map((m) => (
              <option key={m} value={m}>
                {modeLabel(m)}
              </option>
            ))}
            {mode === "custom" && <option value="custom">{modeLabel("custom")}</option>}
          </select>
          {mode === "government" && (
            <span className="max-w-72 text-[10px] leading-tight text-[var(--text-muted)]">
              Модуль РИМ и XML ГГЭ готовится. Суммы не считаются по методике Минстроя.
            </span>
          )}
        </RibbonGroup>
        <RibbonGroup label="Правка">
          <button
            type="button"
            className={toolClass()}
            title="Отменить (Ctrl+Z)"
            disabled={!props.canUndo}
            onClick={props.onUndo}
          >
            ↶
          </button>
          <button
            type="button"
            className={toolClass()}
            title="Повторить (Ctrl+Shift+Z)"
            disabled={!props.canRedo}
            onClick={props.onRedo}
          >
            ↷
          </button>
          <input
            ref={props.findRef}
            className="w-32"
            placeholder="Найти…"
            title="Поиск по смете (Ctrl+F)"
            value={props.findText}
            onChange={(e) => props.onFindText(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter" && !e.nativeEvent.isComposing) {
                e.preventDefault();
                props.onFindNext();
              }
            }}
          />
          {/* The counter's place is kept, as wide as its longest label for this many lines, so
              the ribbon does not move as the counter comes, changes and goes. */}
          <span className="find-slot inline-flex justify-center" style={{ minWidth: findSlotWidth(data.lines.length) }}>
            {props.findLabel && (
              <button type="button" className={`find-label ${toolClass()}`} onClick={props.onFindNext}>
                {props.findLabel}
              </button>
            )}
          </span>
        </RibbonGroup>
        <RibbonGroup label="Строки">
          {filters.map(([value, label]) => (
            <button
              key={value}
              type="button"
              className={toolClass(props.categoryFilter === value)}
              aria-pressed={props.categoryFilter === value}
              onClick={() => props.onCategoryFilter(value)}
            >
              {label}
            </button>
          ))}
        </RibbonGroup>
        <RibbonGroup label="Шрифт">
          <select
            title="Шрифт"
            aria-label="Шрифт"
            className="w-32"
            disabled={!canFormat}
            value={isKnownFont(font) ? font : "system-ui"}
            onChange={(e) => format({ font: e.target.value })}
          >
            {fontChoices.map((f) => (
              <option key={f} value={f}>
                {f}
              </option>
            ))}
          </select>
          <SizeField size={size} disabled={!canFormat} onSize={(s) => format({ size: s })} />
          <button
            type="button"
            className={`${toolClass(rowBold)} font-bold`}
            title="Жирный (Ctrl+B)"
            disabled={!canFormat}
            onClick={() => format({ bold: !rowBold })}
          >
            Ж
          </button>
          <button
            type="button"
            className={`${toolClass(!!rowFormat.italic)} italic`}
            title="Курсив"
            disabled={!canFormat}
            onClick={() => format({ italic: !rowFormat.italic })}
          >
            К
          </button>
        </RibbonGroup>
        <RibbonGroup label="Заливка">
          <button
            type="button"
            className={toolClass(!rowFormat.fill)}
            title="Без заливки"
            disabled={!canFormat}
            onClick={() => format({ fill: null })}
          >
            Нет
          </button>
          {fillChoices.map((color) => (
            <button
              key={color}
              type="button"
              title={color}
              aria-label={color}
              disabled={!canFormat}
              className={`ribbon-tool rounded border ${rowFormat.fill === color ? "outline-2 outline-[var(--accent)]" : ""}`}
              style={{ background: color }}
              onClick={() => format({ fill: color })}
            />
          ))}
        </RibbonGroup>
        <RibbonGroup label="Абзац">
          {aligns.map(([value, label, Icon]) => (
            <button
              key={value}
              type="button"
              disabled={!canFormat}
              aria-pressed={(rowFormat.align ?? "left") === value}
              className={`${toolClass((rowFormat.align ?? "left") === value)} gap-0.5 !px-1`}
              onClick={() => format({ align: value })}
            >
              <Icon size={14} />
              {label}
            </button>
          ))}
        </RibbonGroup>
        <RibbonGroup label="Файл">
          <button type="button" className={toolClass()} onClick={props.onAddSection}>
            Раздел
          </button>
          <button type="button" className={toolClass()} onClick={props.onPrint}>
            Печать
          </button>
          <ExportMenu className={toolClass()} onSelect={props.onExport}>
            Экспорт
          </ExportMenu>
          {props.proposalLayer && (
            <button type="button" className={toolClass()} onClick={props.onOpenProposal}>
              КП
            </button>
          )}
        </RibbonGroup>
      </div>
    </div>
  );
}

export function StatusBar({ saving, zoom, onZoom }: { saving: boolean; zoom: number; onZoom: (zoom: number) => void }) {
  return (
    <div className="status-bar no-print flex items-center justify-between px-2 py-1 text-xs text-[var(--text-muted)]">
      <span className="save-state">{saving ? "Сохранение…" : "Сохранено"}</span>
      <label className="flex items-center gap-2">
        Масштаб
        <input
          type="range"
          aria-label="Масштаб"
          min={50}
          max={200}
          step={10}
          value={zoom}
          onChange={(e) => onZoom(Number(e.target.value))}
        />
        <span className="w-10 text-right tabular-nums">{zoom}%</span>
      </label>
    </div>
  );
}
