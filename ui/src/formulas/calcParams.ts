// The estimate's calculator parameters (a room, a strip foundation, electrics), kept as JSON
// text in `calc_params_json`, and the values that line formulas can name.

export interface Opening {
  w: number;
  h: number;
  count: number;
}

export interface RoomParams {
  L: number;
  W: number;
  H: number;
  doors: Opening[];
  windows: Opening[];
}

export interface StripParams {
  length: number;
  width: number;
  height: number;
}

export interface ElectricParams {
  sockets: number;
  lamps: number;
  cable: number;
}

/** A part the user never filled in stays absent, so its names read 0 in formulas. */
export interface CalcParams {
  room?: RoomParams;
  strip?: StripParams;
  electric?: ElectricParams;
}

export type CalculatorVariables = Map<string, number>;

export function defaultRoom(): RoomParams {
  return { L: 0, W: 0, H: 0, doors: [], windows: [] };
}

export function defaultStrip(): StripParams {
  return { length: 0, width: 0, height: 0 };
}

export function defaultElectric(): ElectricParams {
  return { sockets: 0, lamps: 0, cable: 0 };
}

export function finiteOrZero(value: unknown): number {
  return typeof value === "number" && Number.isFinite(value) ? value : 0;
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

export function readOpenings(value: unknown): Opening[] {
  if (!Array.isArray(value)) return [];
  return value.map((item) => {
    const o = isObject(item) ? item : {};
    return { w: finiteOrZero(o.w), h: finiteOrZero(o.h), count: finiteOrZero(o.count) };
  });
}

export function openingsArea(openings: readonly Opening[]): number {
  return openings.reduce((sum, o) => sum + o.w * o.h * o.count, 0);
}

export function parseCalcParams(text: string | null | undefined): CalcParams {
  if (!text) return {};
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return {};
  }
  if (!isObject(value)) return {};
  const params: CalcParams = {};
  const { room, strip, electric } = value;
  if (isObject(room)) {
    params.room = {
      L: finiteOrZero(room.L),
      W: finiteOrZero(room.W),
      H: finiteOrZero(room.H),
      doors: readOpenings(room.doors),
      windows: readOpenings(room.windows),
    };
  }
  if (isObject(strip)) {
    params.strip = {
      length: finiteOrZero(strip.length),
      width: finiteOrZero(strip.width),
      height: finiteOrZero(strip.height),
    };
  }
  if (isObject(electric)) {
    params.electric = {
      sockets: finiteOrZero(electric.sockets),
      lamps: finiteOrZero(electric.lamps),
      cable: finiteOrZero(electric.cable),
    };
  }
  return params;
}

/** The JSON text of the parameters: parts and keys in their fixed order, absent parts left out. */
export function serializeCalcParams(params: CalcParams): string {
  const out: CalcParams = {};
  if (params.room) {
    const { L, W, H, doors, windows } = params.room;
    const opening = ({ w, h, count }: Opening) => ({ w, h, count });
    out.room = { L, W, H, doors: doors.map(opening), windows: windows.map(opening) };
  }
  if (params.strip) {
    const { length, width, height } = params.strip;
    out.strip = { length, width, height };
  }
  if (params.electric) {
    const { sockets, lamps, cable } = params.electric;
    out.electric = { sockets, lamps, cable };
  }
  return JSON.stringify(out);
}

export function roomValues(room: RoomParams) {
  const периметр = 2 * (room.L + room.W);
  const стены = периметр * room.H - openingsArea(room.doors) - openingsArea(room.windows);
  return { периметр, пол: room.L * room.W, потолок: room.L * room.W, стены };
}

export function stripValues(strip: StripParams) {
  return {
    бетон: strip.length * strip.width * strip.height,
    опалубка: 2 * (strip.width + strip.height) * strip.length,
  };
}

export function electricValues(electric: ElectricParams) {
  return { точки: electric.sockets + electric.lamps, кабель: electric.cable };
}

/** Every name a line formula can read, whether or not its calculator has been filled in. */
export const calculatorNames: ReadonlySet<string> = new Set([
  "L",
  "W",
  "H",
  ...Object.keys(roomValues(defaultRoom())),
  ...Object.keys(stripValues(defaultStrip())),
  ...Object.keys(electricValues(defaultElectric())),
]);

export function calculatorVariables(params: CalcParams): CalculatorVariables {
  const vars: CalculatorVariables = new Map();
  const add = (values: Record<string, number>) => {
    for (const [name, value] of Object.entries(values)) vars.set(name, value);
  };
  if (params.room) {
    add({ L: params.room.L, W: params.room.W, H: params.room.H });
    add(roomValues(params.room));
  }
  if (params.strip) add(stripValues(params.strip));
  if (params.electric) add(electricValues(params.electric));
  return vars;
}
