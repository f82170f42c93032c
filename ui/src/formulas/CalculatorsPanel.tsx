import { useState, type ReactNode } from "react";
import { DecimalInput } from "../inputs/DecimalInput";
import {
  defaultElectric,
  defaultRoom,
  defaultStrip,
  electricValues,
  parseCalcParams,
  roomValues,
  serializeCalcParams,
  stripValues,
  type CalcParams,
  type Opening,
} from "./calcParams";
import { roundFormulaResult } from "./recalculate";

export interface CalculatorsPanelProps {
  /** The estimate's `calc_params_json`. */
  json: string | null;
  onChange: (json: string) => void;
}

// Derived values shown as numbers are, but without the binary noise of a sum such as 0.1 + 0.2.
const shown = (n: number) => String(roundFormulaResult(n));

interface CalcNumberInputProps {
  label: string;
  value: number;
  onChange: (value: number) => void;
}

/** A calculator number: any finite value, "," as the decimal point; an empty field stores 0. */
export function CalcNumberInput({ label, value, onChange }: CalcNumberInputProps) {
  return (
    <DecimalInput
      aria-label={label}
      className="w-full min-w-0 text-right"
      value={Number.isFinite(value) ? value : 0}
      onValue={onChange}
    />
  );
}

function Field({ label, value, onChange }: CalcNumberInputProps) {
  return (
    <label className="flex flex-col gap-0.5 text-xs">
      <span className="text-[var(--text-muted)]">{label}</span>
      <CalcNumberInput label={label} value={value} onChange={onChange} />
    </label>
  );
}

interface OpeningsEditorProps {
  title: string;
  openings: readonly Opening[];
  onChange: (openings: Opening[]) => void;
}

export function OpeningsEditor({ title, openings, onChange }: OpeningsEditorProps) {
  const set = (index: number, patch: Partial<Opening>) =>
    onChange(openings.map((o, i) => (i === index ? { ...o, ...patch } : o)));
  return (
    <div className="flex flex-col gap-1" role="group" aria-label={title}>
      <div className="flex items-center justify-between">
        <span className="text-xs text-[var(--text-muted)]">{title}</span>
        <button
          type="button"
          className="btn-secondary px-2 py-0"
          aria-label={`${title}: добавить`}
          onClick={() => onChange([...openings, { w: 1, h: 1, count: 1 }])}
        >
          +
        </button>
      </div>
      {openings.map((o, i) => (
        <div key={i} className="grid grid-cols-[1fr_1fr_1fr_auto] items-center gap-1">
          <CalcNumberInput label={`${title} ${i + 1}: ширина`} value={o.w} onChange={(w) => set(i, { w })} />
          <CalcNumberInput label={`${title} ${i + 1}: высота`} value={o.h} onChange={(h) => set(i, { h })} />
          <CalcNumberInput
            label={`${title} ${i + 1}: количество`}
            value={o.count}
            onChange={(count) => set(i, { count })}
          />
          <button
            type="button"
            className="btn-secondary px-2 py-0"
            aria-label={`${title} ${i + 1}: убрать`}
            onClick={() => onChange(openings.filter((_, k) => k !== i))}
          >
            ✕
          </button>
        </div>
      ))}
    </div>
  );
}

function Section({ title, initiallyOpen, children }: { title: string; initiallyOpen: boolean; children: ReactNode }) {
  const [open, setOpen] = useState(initiallyOpen);
  return (
    <section className="border-t border-[var(--border)] pt-1">
      <button
        type="button"
        className="w-full text-left font-medium"
        aria-expanded={open}
        onClick={() => setOpen(!open)}
      >
        {open ? "▾" : "▸"} {title}
      </button>
      {open && <div className="mt-1 flex flex-col gap-2">{children}</div>}
    </section>
  );
}

export function CalculatorsPanel({ json, onChange }: CalculatorsPanelProps) {
  const params = parseCalcParams(json);
  const room = params.room ?? defaultRoom();
  const strip = params.strip ?? defaultStrip();
  const electric = params.electric ?? defaultElectric();
  // The whole object goes back: the parts as parsed, the edited one as shown with its change.
  const write = (change: CalcParams) => onChange(serializeCalcParams({ ...params, ...change }));

  const walls = roomValues(room);
  const concrete = stripValues(strip);
  const points = electricValues(electric);

  return (
    <aside className="panel no-print flex shrink-0 flex-col gap-2 p-2" aria-label="Калькуляторы">
      <h2 className="font-semibold">Калькуляторы</h2>

      <Section title="Помещение" initiallyOpen>
        <div className="grid grid-cols-3 gap-1">
          <Field label="Длина L" value={room.L} onChange={(L) => write({ room: { ...room, L } })} />
          <Field label="Ширина W" value={room.W} onChange={(W) => write({ room: { ...room, W } })} />
          <Field label="Высота H" value={room.H} onChange={(H) => write({ room: { ...room, H } })} />
        </div>
        <OpeningsEditor
          title="Двери (ш × в × шт)"
          openings={room.doors}
          onChange={(doors) => write({ room: { ...room, doors } })}
        />
        <OpeningsEditor
          title="Окна (ш × в × шт)"
          openings={room.windows}
          onChange={(windows) => write({ room: { ...room, windows } })}
        />
        <p className="text-xs text-[var(--text-muted)]">
          {"стены " + shown(walls.стены) + ", пол " + shown(walls.пол) + ", периметр " + shown(walls.периметр)}
        </p>
      </Section>

      <Section title="Фундамент" initiallyOpen={false}>
        <div className="grid grid-cols-3 gap-1">
          <Field label="Длина" value={strip.length} onChange={(length) => write({ strip: { ...strip, length } })} />
          <Field label="Ширина" value={strip.width} onChange={(width) => write({ strip: { ...strip, width } })} />
          <Field label="Высота" value={strip.height} onChange={(height) => write({ strip: { ...strip, height } })} />
        </div>
        <p className="text-xs text-[var(--text-muted)]">
          {"бетон " + shown(concrete.бетон) + ", опалубка " + shown(concrete.опалубка)}
        </p>
      </Section>

      <Section title="Электрика" initiallyOpen={false}>
        <div className="grid grid-cols-3 gap-1">
          <Field
            label="Розетки"
            value={electric.sockets}
            onChange={(sockets) => write({ electric: { ...electric, sockets } })}
          />
          <Field
            label="Светильники"
            value={electric.lamps}
            onChange={(lamps) => write({ electric: { ...electric, lamps } })}
          />
          <Field
            label="Кабель"
            value={electric.cable}
            onChange={(cable) => write({ electric: { ...electric, cable } })}
          />
        </div>
        <p className="text-xs text-[var(--text-muted)]">
          {"точки " + shown(points.точки) + ", кабель " + shown(points.кабель)}
        </p>
      </Section>
    </aside>
  );
}
