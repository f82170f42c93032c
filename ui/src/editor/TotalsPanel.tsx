import type { EstimateFooter } from "../api/types";
import { DecimalInput } from "../inputs/DecimalInput";
import {
  extraPresets,
  formatAmount,
  markupFormulaForDisplay,
  newExtraRow,
  parseExtras,
  writeExtras,
  type EditorTotals,
  type ExtraRow,
} from "../lines/totals";

interface TotalsPanelProps {
  footer: EstimateFooter;
  totals: EditorTotals;
  markupError: string;
  onChange: (footer: EstimateFooter) => void;
  collapsed?: boolean;
  onToggle?: () => void;
  onRememberPrices?: () => void;
}

function Row({ label, value, className }: { label: string; value: string; className?: string }) {
  return (
    <div className={`flex justify-between gap-4 ${className ?? ""}`}>
      <span>{label}</span>
      <span className="tabular-nums">{value}</span>
    </div>
  );
}

function PrintRow({ label, value, className }: { label: string; value: number; className?: string }) {
  return (
    <>
      <dt className={className}>{label}</dt>
      <dd className={className}>{formatAmount(value)}</dd>
    </>
  );
}

export function TotalsPanel({
  footer,
  totals,
  markupError,
  onChange,
  collapsed = false,
  onToggle,
  onRememberPrices,
}: TotalsPanelProps) {
  const extras = parseExtras(footer.extras_json);
  const setExtras = (rows: ExtraRow[]) => onChange({ ...footer, extras_json: writeExtras(rows) });
  const setExtra = (id: string, patch: Partial<ExtraRow>) =>
    setExtras(extras.map((r) => (r.id === id ? { ...r, ...patch } : r)));
  const formula = footer.markup_formula ?? "";
  const showMarkup = formula.trim() !== "" && !markupError;

  const printBlock = (
    <dl className="print-totals hidden print:block">
      <PrintRow label="Работы" value={totals.works} />
      <PrintRow label="Материалы" value={totals.materials} />
      <PrintRow label="Техника" value={totals.equipment} />
      {footer.show_delivery && <PrintRow label="Доставка" value={footer.delivery} />}
      {extras
        .filter((r) => r.enabled)
        .map((r) => (
          <PrintRow key={r.id} label={r.label} value={r.amount} />
        ))}
      {showMarkup && <PrintRow label="Наценка" value={totals.markup} />}
      <PrintRow label="Общий итог" value={totals.grand} className="border-t font-bold" />
      {footer.show_advance && (
        <>
          <PrintRow label="Аванс" value={footer.advance} />
          <PrintRow label="Остаток к оплате" value={totals.balance} className="font-bold" />
        </>
      )}
    </dl>
  );

  if (collapsed) return printBlock;

  return (
    <>
      <aside className="totals-panel panel no-print flex shrink-0 flex-col gap-2 p-3 text-sm" aria-label="Итоги">
        <div className="flex items-center justify-between">
          <h2 className="font-semibold">Итоги</h2>
          {onToggle && (
            <button type="button" title="Скрыть итоги" className="rounded px-1" onClick={onToggle}>
              →
            </button>
          )}
        </div>
        <Row label="Работы" value={formatAmount(totals.works)} />
        <Row label="Материалы" value={formatAmount(totals.materials)} />
        <Row label="Техника" value={formatAmount(totals.equipment)} />

        <label className="flex items-center gap-2">
          <input
            type="checkbox"
            checked={footer.show_materials}
            onChange={() => onChange({ ...footer, show_materials: !footer.show_materials })}
          />
          Добавка к материалам
        </label>
        {footer.show_materials && (
          <DecimalInput
            aria-label="Добавка к материалам"
            className="text-right"
            value={footer.materials}
            onValue={(n) => onChange({ ...footer, materials: n })}
          />
        )}
        <label className="flex items-center gap-2">
          <input
            type="checkbox"
            checked={footer.show_delivery}
            onChange={() => onChange({ ...footer, show_delivery: !footer.show_delivery })}
          />
          Доставка
        </label>
        {footer.show_delivery && (
          <DecimalInput
            aria-label="Доставка"
            className="text-right"
            value={footer.delivery}
            onValue={(n) => onChange({ ...footer, delivery: n })}
          />
        )}

        <div className="flex items-center gap-2">
          <span className="flex-1 font-medium">Доп. суммы</span>
          <select
            title="Пресет"
            value=""
            onChange={(e) => {
              if (e.target.value) setExtras([...extras, newExtraRow(e.target.value)]);
            }}
          >
            <option value="">Пресет…</option>
            {extraPresets.map((p) => (
              <option key={p} value={p}>
                {p}
              </option>
            ))}
          </select>
          <button type="button" className="rounded border px-2" onClick={() => setExtras([...extras, newExtraRow()])}>
            +
          </button>
        </div>
        {extras.map((row) => (
          <div key={row.id} className="flex items-center gap-1" data-extra={row.id}>
            <input
              type="checkbox"
              aria-label="Учитывать"
              checked={row.enabled}
              onChange={() => setExtra(row.id, { enabled: !row.enabled })}
            />
            <input
              className="min-w-0 flex-1"
              value={row.label}
              onChange={(e) => setExtra(row.id, { label: e.target.value })}
            />
            {row.enabled && (
              <DecimalInput
                aria-label="Сумма"
                className="w-24 text-right"
                value={row.amount}
                onValue={(n) => setExtra(row.id, { amount: n })}
              />
            )}
            <button
              type="button"
              title="Удалить"
              className="rounded px-1"
              onClick={() => setExtras(extras.filter((r) => r.id !== row.id))}
            >
              ×
            </button>
          </div>
        ))}

        <label className="grid gap-1">
          <span>Наценка (формула)</span>
          <input
            value={markupFormulaForDisplay(formula)}
            placeholder="например: (работы + доп) * 0.1"
            onChange={(e) => onChange({ ...footer, markup_formula: e.target.value })}
          />
        </label>
        <p className="text-xs text-neutral-500">Доступны: работы, материалы, техника, доставка, доп, аванс</p>
        {markupError && <p className="text-xs text-red-600">Ошибка формулы: {markupError}</p>}
        {showMarkup && <Row label="Наценка" value={formatAmount(totals.markup)} />}
        <Row label="Общий итог" value={formatAmount(totals.grand)} className="border-t pt-1 font-bold" />

        <label className="flex items-center gap-2">
          <input
            type="checkbox"
            checked={footer.show_advance}
            onChange={() => onChange({ ...footer, show_advance: !footer.show_advance })}
          />
          Аванс
        </label>
        {footer.show_advance && (
          <>
            <DecimalInput
              aria-label="Аванс"
              className="text-right"
              value={footer.advance}
              onValue={(n) => onChange({ ...footer, advance: n })}
            />
            <Row label="Остаток" value={formatAmount(totals.balance)} className="text-[var(--accent)]" />
          </>
        )}
        {onRememberPrices && (
          <button type="button" className="rounded border px-2 py-1 text-xs" onClick={onRememberPrices}>
            Запомнить цены как обычные
          </button>
        )}
      </aside>
      {printBlock}
    </>
  );
}
