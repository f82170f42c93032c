import { create } from "zustand";
import { CommandApi, errorText, type KeptLine } from "../api/commands";
import type { EstimateData, EstimateFooter, EstimateLine, EstimateRows, SaveEstimatePayload } from "../api/types";
import {
  blankLine,
  lineToMemoryRecord,
  linesToSave,
  mergeSavedLines,
  newLineKey,
  rememberLine,
  rememberRecords,
  resetMemoryQueue,
  withKey,
  type EditorData,
  type EditorLine,
  type MemoryRecord,
} from "../lines/lineModel";
import { provideEditedEstimate } from "../lines/editedEstimate";
import { recalculateLineFormulas } from "../formulas/recalculate";
import { emptyHistory, recordHistory, stepBack, stepForward, type UndoHistory } from "./undoHistory";

export const SAVE_DELAY_MS = 300;

export type EditorChange = Partial<EditorData> | ((data: EditorData) => EditorData);

export interface UpdateOptions {
  /** Runs the line-formula recalculation on the new lines (grid edits, calculator changes). */
  recalculate?: boolean;
  /**
   * The change completes the edit before it instead of being an edit of its own (a catalogue link
   * a memory reply writes into a line): it is undone with that edit, by the same Ctrl+Z.
   */
  joinLastStep?: boolean;
}

/** The open estimate's store; the editor page fills it in when an estimate is shown. */
export interface EstimateEditorStore {
  data: EditorData | null;
  saving: boolean;
  error: string;
  canUndo: boolean;
  canRedo: boolean;
  load: (id: number) => Promise<void>;
  update: (change: EditorChange, options?: UpdateOptions) => void;
  undo: () => void;
  redo: () => void;
  /** Saves pending edits at once; never rejects. True when the estimate is stored. */
  flushSave: () => Promise<boolean>;
  setError: (text: string) => void;
  /**
   * The line one of whose cells has the focus, or none: the autosave does not remember it in the
   * catalogue while the crew is still filling it in (half a name, the blank line's "шт" and 0).
   */
  setFocusedLine: (key: string | null) => void;
  /** The editor is left or closed: its focused line counts as left, and everything is stored. */
  leaveEditor: () => Promise<boolean>;
  /** Remembers one line now (the grid's row leaving) and notes it as remembered. */
  rememberNow: (line: EditorLine, updatePrice?: boolean) => Promise<number | null>;
}

/** Recalculates the line formulas of a new line list (not on load, undo or redo). */
export type LineRecalculation = (lines: EditorLine[], calcParamsJson: string | null) => EditorLine[];

const formulaRecalculation: LineRecalculation = (lines, calcParamsJson) =>
  recalculateLineFormulas(lines, calcParamsJson);
let recalculation: LineRecalculation = formulaRecalculation;

export function setLineRecalculation(fn: LineRecalculation): void {
  recalculation = fn;
}

// The store's own machinery, outside the observed state.
let history: UndoHistory<EditorData> = emptyHistory();
let saveTimer: ReturnType<typeof setTimeout> | null = null;
let inFlight: Promise<boolean> | null = null;
let queued: Promise<boolean> | null = null;
let savesRunning = 0;
let loadCounter = 0;
let focusedKey: string | null = null;
// Lines a save left out of the memory because they had the focus.
let leftOutFocused = new Set<string>();
// Every change of the open estimate counts one; the count the stored estimate reflects tells
// whether anything is unsaved.
let editCount = 0;
let storedCount = 0;
let inFlightCount = 0;
let savesStarted = 0;
// When the open estimate was last changed (Date.now()).
let lastEditAt = 0;
// Per line key: the memory record last stored for it and the catalogue id it got.
// A line opened with a link holds the line itself in place of the record: its text is worked out
// when a save first looks at the line, not for every line of a long estimate as it opens.
let remembered = new Map<string, { record: string | EditorLine; id: number }>();

const finite = (n: unknown): number => (typeof n === "number" && Number.isFinite(n) ? n : 0);

function cleanNumber(n: number | null | undefined): number | null | undefined {
  return typeof n === "number" && !Number.isFinite(n) ? 0 : n;
}

// What the native side reads: no page-only key, no non-finite number (JSON would make it null).
function lineForSave(line: EditorLine): EstimateLine {
  const { key: _key, ...rest } = line;
  void _key;
  return {
    ...rest,
    quantity: cleanNumber(rest.quantity),
    unit_price: cleanNumber(rest.unit_price),
    fixed_total: cleanNumber(rest.fixed_total),
    cost_price: cleanNumber(rest.cost_price),
  } as EstimateLine;
}

function footerForSave(footer: EstimateFooter): EstimateFooter {
  return {
    ...footer,
    materials: finite(footer.materials),
    delivery: finite(footer.delivery),
    advance: finite(footer.advance),
  };
}

export function savePayload(data: EditorData, lines: EditorLine[]): SaveEstimatePayload {
  return { estimate: data.estimate, lines: lines.map(lineForSave), footer: footerForSave(data.footer) };
}

/** Lines remembered by one native call (some 30 ms of the window's time). */
export const MEMORY_PART = 500;

/** From this many lines on, a save sends only the lines that differ from their stored rows. */
export const CHANGES_FROM = 200;

/**
 * A long save's later native calls (each holds the window for some 30 ms) wait for a pause of
 * this long in the editing, so they never land between the keys of a word being typed...
 */
export const TYPING_PAUSE_MS = 250;
/** ...but one save waits for pauses this long at most, so a crew that types on is saved too. */
export const SAVE_WAIT_LIMIT_MS = 2000;

// The fields of a line as the native side writes them, in its order.
const LINE_FIELDS = [
  "id",
  "estimate_id",
  "sort_order",
  "line_type",
  "name",
  "unit",
  "quantity",
  "unit_price",
  "fixed_total",
  "catalog_item_id",
  "name_bold",
  "category",
  "format_json",
  "sku",
  "cost_price",
  "formula",
] as const;

// What the native side stores of a line, but its place.
const STORED_FIELDS = LINE_FIELDS.filter((f) => f !== "estimate_id" && f !== "sort_order");

// How a line stands to its stored row: the same, the same but for the catalogue link, or changed.
const CLEANED_FIELDS = new Set<string>(["quantity", "unit_price", "fixed_total", "cost_price"]);

function storedAs(line: EditorLine, row: EstimateLine): "same" | "relinked" | "changed" {
  // Field by field as `lineForSave` would send it, without making the copy for every line.
  const sent = line as unknown as Record<string, unknown>;
  const held = row as unknown as Record<string, unknown>;
  let relinked = false;
  for (const k of STORED_FIELDS) {
    const value = CLEANED_FIELDS.has(k) ? cleanNumber(sent[k] as number | null | undefined) : sent[k];
    if (Object.is(value ?? null, held[k] ?? null)) continue;
    if (k !== "catalog_item_id") return "changed";
    relinked = true;
  }
  return relinked ? "relinked" : "same";
}

// The rows the database holds for the open estimate, by line key, as the last load or save
// replied them; and, per line object, the row it was found equal to (each pair compared once).
let storedRows: { estimateId: number; rows: Map<string, EstimateLine> } | null = null;
let verified = new WeakMap<EditorLine, EstimateLine>();

// `lines` were stored as `rows`, in order, over the rows `before` held. A line is compared with
// its row when a save next looks at it, not here: a load or a whole save need not compare every
// line at once.
function noteStoredRows(
  estimateId: number,
  lines: readonly EditorLine[],
  rows: readonly EstimateLine[],
  before: Map<string, EstimateLine> = new Map(),
): void {
  if (lines.length !== rows.length) {
    storedRows = null;
    return;
  }
  lines.forEach((line, i) => {
    if (line.key) before.set(line.key, rows[i]);
  });
  storedRows = { estimateId, rows: before };
}

/**
 * Stores the lines and gives the reply of a whole save. A long estimate sends only the lines
 * that differ from their stored rows; the native side leaves the others' rows, stores the same
 * rows and ids as a whole save and replies only the rows that differ from those held here, so
 * the whole reply is the held rows, each at its new place, with those put in theirs. Anything
 * it refuses is saved whole.
 */
async function storeLines(data: EditorData, sent: EditorLine[]): Promise<EstimateData> {
  const stored = storedRows?.estimateId === data.estimate.id ? storedRows.rows : null;
  // Until this write is answered nobody knows which rows the database holds: a save meanwhile
  // goes whole, and so does every save after a write that failed (it may have been stored before
  // it failed). The stamp the native side checks has whole seconds, too coarse to tell.
  storedRows = null;
  if (stored && sent.length >= CHANGES_FROM) {
    const kept: KeptLine[] = [];
    const changed: EditorLine[] = [];
    const held: (EstimateLine | null)[] = [];
    for (const line of sent) {
      const row = line.key ? stored.get(line.key) : undefined;
      const standing =
        row && line.id != null && line.id === row.id
          ? verified.get(line) === row
            ? "same"
            : storedAs(line, row)
          : "changed";
      if (standing === "same") {
        verified.set(line, row!);
        kept.push([line.id!, line.sort_order]);
        held.push(row!);
      } else if (standing === "relinked") {
        // The memory linked the line and nothing else changed: its row stays, with the new link.
        const link = line.catalog_item_id ?? null;
        kept.push([line.id!, line.sort_order, link]);
        held.push({ ...row!, catalog_item_id: link });
      } else {
        changed.push(line);
        held.push(null);
      }
    }
    if (kept.length > 0) {
      try {
        const reply = await CommandApi.saveEstimateChanges(savePayload(data, changed), kept);
        const lines = held.map((row, i) => (row && row.sort_order !== i ? { ...row, sort_order: i } : row));
        for (const row of reply.lines) {
          if (row.sort_order < 0 || row.sort_order >= lines.length) continue;
          lines[row.sort_order] = row;
          held[row.sort_order] = row;
        }
        if (lines.every((row) => row !== null)) {
          noteStoredRows(data.estimate.id, sent, held as EstimateLine[], stored);
          return { ...reply, lines: lines as EstimateLine[] };
        }
      } catch {
        // The whole save below stores the same, or fails with its own text.
      }
    }
  }
  const reply = await CommandApi.saveEstimate(savePayload(data, sent));
  noteStoredRows(data.estimate.id, sent, reply.lines);
  return reply;
}

// Fields equal when both are unset (absent or null) or the same value.
function sameFields(a: object, b: object): boolean {
  const x = a as Record<string, unknown>;
  const y = b as Record<string, unknown>;
  for (const k of Object.keys(x)) if ((x[k] ?? null) !== (y[k] ?? null)) return false;
  for (const k of Object.keys(y)) if (!(k in x) && y[k] != null) return false;
  return true;
}

/**
 * A restored state with the objects of the state being left wherever nothing changed, so the
 * grid redraws only the rows an undo or redo really touches.
 */
function sharingUnchanged(restored: EditorData, current: EditorData): EditorData {
  // The line of the same key, looked up by place first: an undo mostly leaves the order as it is.
  let byKey: Map<string | undefined, EditorLine> | null = null;
  const currentOf = (line: EditorLine, at: number) => {
    if (!line.key) return undefined;
    if (current.lines[at]?.key === line.key) return current.lines[at];
    byKey ??= new Map(current.lines.map((l) => [l.key, l]));
    return byKey.get(line.key);
  };
  const lines = restored.lines.map((line, at) => {
    const same = currentOf(line, at);
    return same && (same === line || sameFields(line, same)) ? same : line;
  });
  return {
    estimate: sameFields(restored.estimate, current.estimate) ? current.estimate : restored.estimate,
    footer: sameFields(restored.footer, current.footer) ? current.footer : restored.footer,
    lines,
  };
}

// A task of its own, after what the page has to do first (drawing a frame that is due).
function nextTask(): Promise<void> {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}

/**
 * The estimate of a `get_estimate_rows` reply, as `get_estimate` gives it, but each line already
 * carries its key: the line objects are new, so the key is put in as they are made, not by a
 * copy of every line of a long estimate.
 */
export function estimateOfRows({ estimate, footer, fields, rows }: EstimateRows): EstimateData {
  const lines = sameNames(fields, LINE_FIELDS) ? rows.map(lineOfRow) : rows.map((row) => lineOfValues(fields, row));
  return { estimate, lines, footer };
}

const sameNames = (a: readonly string[], b: readonly string[]) =>
  a.length === b.length && a.every((f, i) => f === b[i]);

// Any fields: each value under its name, in order.
function lineOfValues(fields: readonly string[], row: readonly unknown[]): EstimateLine {
  const line: Record<string, unknown> = {};
  for (let k = 0; k < fields.length; k++) if (row[k] !== undefined) line[fields[k]] = row[k];
  line.key = newLineKey();
  return line as unknown as EstimateLine;
}

// The native side's fields: one object of one shape, several times quicker to make for 20,000 lines.
function lineOfRow(r: readonly unknown[]): EstimateLine {
  if (r.length !== LINE_FIELDS.length) return lineOfValues(LINE_FIELDS, r);
  return {
    id: r[0],
    estimate_id: r[1],
    sort_order: r[2],
    line_type: r[3],
    name: r[4],
    unit: r[5],
    quantity: r[6],
    unit_price: r[7],
    fixed_total: r[8],
    catalog_item_id: r[9],
    name_bold: r[10],
    category: r[11],
    format_json: r[12],
    sku: r[13],
    cost_price: r[14],
    formula: r[15],
    key: newLineKey(),
  } as EditorLine as EstimateLine;
}

/** The lines as a load shows them: keyed, with one blank line to type into. */
export function prepareLoaded(data: EstimateData): EditorData {
  const id = data.estimate.id;
  let lines: EditorLine[] = data.lines.map(withKey);
  if (lines.length === 0) lines = [blankLine(id, 0)];
  else if (!lines.some((l) => l.name.trim() === "")) lines = [...lines, blankLine(id, lines.length)];
  return { ...data, lines };
}

/** True while the open estimate has changes that no save has stored yet. */
export function hasUnsavedChanges(): boolean {
  return editCount !== storedCount;
}

const recordText = (line: EditorLine): string | null => {
  const record = lineToMemoryRecord(line);
  return record ? JSON.stringify(record) : null;
};

function noteRemembered(line: EditorLine, id: number): void {
  const record = recordText(line);
  if (line.key && record) remembered.set(line.key, { record, id });
}

const rememberedText = (record: string | EditorLine): string | null =>
  typeof record === "string" ? record : (memoryRecordOf(record)?.text ?? null);

// A line's memory record and its text, worked out once per line object (a save looks at every
// line, and most are the same objects as at the save before).
const memoryRecords = new WeakMap<EditorLine, { record: MemoryRecord; text: string } | null>();
function memoryRecordOf(line: EditorLine): { record: MemoryRecord; text: string } | null {
  let memo = memoryRecords.get(line);
  if (memo === undefined) {
    const record = lineToMemoryRecord(line);
    memo = record ? { record, text: JSON.stringify(record) } : null;
    memoryRecords.set(line, memo);
  }
  return memo;
}

/** What one save may still wait for pauses in the editing, in ms. */
interface SaveWaits {
  left: number;
}

// Resolves once nothing has been edited for TYPING_PAUSE_MS, or when the save's waiting is used up.
async function editingPause(waits: SaveWaits): Promise<void> {
  for (;;) {
    const quiet = Date.now() - lastEditAt;
    if (quiet >= TYPING_PAUSE_MS || waits.left <= 0) return;
    const wait = Math.min(TYPING_PAUSE_MS - quiet, waits.left);
    waits.left -= wait;
    await new Promise((resolve) => setTimeout(resolve, wait));
  }
}

// Only lines changed since they were last remembered go to the memory, in a few calls, and never
// the line that has the focus (it is remembered once it is left); the others keep (or regain) the
// link they already got.
async function rememberChanged(lines: EditorLine[], waits: SaveWaits): Promise<EditorLine[]> {
  const result = lines.slice();
  const asked: { at: number; key: string; record: string }[] = [];
  const records: MemoryRecord[] = [];
  lines.forEach((line, at) => {
    const memo = memoryRecordOf(line);
    if (!memo || !line.key) return;
    const { record, text } = memo;
    const known = remembered.get(line.key);
    if (known && rememberedText(known.record) === text) {
      // The item remembered for this text is the line's link, also over a link the line brought
      // along (a copied row keeps its source's until the memory names the copy).
      if (line.catalog_item_id !== known.id) result[at] = { ...line, catalog_item_id: known.id };
      return;
    }
    if (line.key === focusedKey) {
      leftOutFocused.add(line.key);
      return;
    }
    asked.push({ at, key: line.key, record: text });
    records.push(record);
  });
  // In parts, each a short native call, so a first save of thousands of lines never holds the
  // window for long; what a part stored stays noted when a later part fails.
  for (let from = 0; from < records.length; from += MEMORY_PART) {
    if (from > 0) await editingPause(waits);
    const items = await rememberRecords(records.slice(from, from + MEMORY_PART));
    asked.slice(from, from + MEMORY_PART).forEach(({ at, key, record }, i) => {
      const id = items[i]?.id;
      if (!id) return;
      remembered.set(key, { record, id });
      leftOutFocused.delete(key);
      result[at] = { ...lines[at], catalog_item_id: id };
    });
  }
  return result;
}

export const useEstimateEditorStore = create<EstimateEditorStore>((set, get) => {
  const restartTimer = () => {
    if (saveTimer) clearTimeout(saveTimer);
    saveTimer = setTimeout(() => {
      saveTimer = null;
      void get().flushSave();
    }, SAVE_DELAY_MS);
  };

  const showHistory = () => set({ canUndo: history.past.length > 0, canRedo: history.future.length > 0 });
  // Every change of the open estimate's data: counted for the autosave, timed for its pauses.
  const applyEdit = (next: EditorData) => {
    editCount += 1;
    lastEditAt = Date.now();
    set({ data: next });
    showHistory();
    restartTimer();
  };

  const runSave = async (): Promise<boolean> => {
    const saved = get().data;
    if (!saved) return true;
    const estimateId = saved.estimate.id;
    const count = editCount;
    try {
      const waits: SaveWaits = { left: SAVE_WAIT_LIMIT_MS };
      const sent = linesToSave(await rememberChanged(saved.lines, waits));
      if (sent.length >= CHANGES_FROM) await editingPause(waits);
      const reply = await storeLines(saved, sent);
      // A long estimate's window may draw first: the command held it, and the merge takes long.
      if (sent.length >= CHANGES_FROM) await nextTask();
      const current = get().data;
      // A reply belongs to the estimate it was taken from, never to one opened since.
      if (current && current.estimate.id === estimateId) {
        set({
          data: {
            estimate: { ...current.estimate, updated_at: reply.estimate.updated_at },
            footer: current.footer,
            lines: mergeSavedLines(reply.lines, sent, current.lines, reply.estimate.id),
          },
          error: "",
        });
        if (current !== saved) restartTimer();
      }
      // A save of the estimate left behind may end after another was opened: it stores nothing newer.
      storedCount = Math.max(storedCount, count);
      return true;
    } catch (error) {
      set({ error: errorText(error) });
      return false;
    }
  };

  const flushSave = (): Promise<boolean> => {
    // Nothing unsaved: nothing to do (an export must not stamp the estimate as changed).
    if (!hasUnsavedChanges()) return Promise.resolve(true);
    // One save at a time; a save already covering every change is shared, and calls made after
    // later changes share the one save that follows it.
    if (inFlight) {
      if (inFlightCount === editCount) return inFlight;
      if (!queued) {
        savesRunning += 1;
        set({ saving: true });
        queued = inFlight.then(() => {
          queued = null;
          savesRunning -= 1;
          const next = flushSave();
          set({ saving: savesRunning > 0 });
          return next;
        });
      }
      return queued;
    }
    savesRunning += 1;
    set({ saving: true });
    inFlightCount = editCount;
    savesStarted += 1;
    inFlight = runSave().finally(() => {
      inFlight = null;
      savesRunning -= 1;
      set({ saving: savesRunning > 0 });
    });
    return inFlight;
  };

  return {
    data: null,
    saving: false,
    error: "",
    canUndo: false,
    canRedo: false,

    load: async (id) => {
      const ticket = ++loadCounter;
      // Edits to the estimate being left are stored before another replaces it, and a save still
      // running is waited for: the estimate read while it runs could miss what it stores.
      const settleSaves = async () => {
        for (;;) {
          if (saveTimer) {
            clearTimeout(saveTimer);
            saveTimer = null;
            await flushSave();
          } else if (queued || inFlight) {
            await (queued ?? inFlight);
          } else {
            return;
          }
        }
      };
      let reply: EstimateData;
      for (;;) {
        await settleSaves();
        const started = savesStarted;
        try {
          reply = estimateOfRows(await CommandApi.getEstimateRows(id));
        } catch (error) {
          throw errorText(error);
        }
        // A save that began while the estimate was being read: read it again after that save.
        if (savesStarted === started && !saveTimer) break;
      }
      if (ticket !== loadCounter) return;
      const data = prepareLoaded(reply);
      history = emptyHistory();
      noteStoredRows(id, data.lines.slice(0, reply.lines.length), reply.lines);
      remembered = new Map();
      leftOutFocused = new Set();
      storedCount = editCount;
      // Lines stored with a link were remembered when they were saved.
      for (const line of data.lines)
        if (line.catalog_item_id && line.key) remembered.set(line.key, { record: line, id: line.catalog_item_id });
      set({ data, error: "", canUndo: false, canRedo: false });
    },

    update: (change, options) => {
      const data = get().data;
      if (!data) return;
      if (!options?.joinLastStep) recordHistory(history, data, Date.now());
      let next = typeof change === "function" ? change(data) : { ...data, ...change };
      if (options?.recalculate) {
        next = { ...next, lines: recalculation(next.lines, next.estimate.calc_params_json) };
      }
      applyEdit(next);
    },

    undo: () => {
      const data = get().data;
      if (!data) return;
      const state = stepBack(history, data);
      if (!state) return;
      applyEdit(sharingUnchanged(state, data));
    },

    redo: () => {
      const data = get().data;
      if (!data) return;
      const state = stepForward(history, data);
      if (!state) return;
      applyEdit(sharingUnchanged(state, data));
    },

    flushSave,

    setError: (text) => set({ error: text }),

    setFocusedLine: (key) => {
      const left = focusedKey;
      focusedKey = key;
      // A line filled in and left without another edit still reaches the memory.
      if (left !== null && left !== key && leftOutFocused.delete(left)) {
        editCount += 1;
        restartTimer();
      }
    },

    leaveEditor: () => {
      get().setFocusedLine(null);
      return flushSave();
    },

    rememberNow: async (line, updatePrice = false) => {
      const item = await rememberLine(line, updatePrice);
      if (!item || !item.id) return null;
      noteRemembered(line, item.id);
      // The item belongs to the name that was sent: a line renamed meanwhile gets no link.
      const now = line.key ? get().data?.lines.find((l) => l.key === line.key) : undefined;
      if (now && now.name.trim() !== line.name.trim()) return null;
      return item.id;
    },
  };
});

provideEditedEstimate(() => useEstimateEditorStore.getState());

/** For tests: forgets the open estimate, the history and every pending save. */
export function resetEditorStore(): void {
  if (saveTimer) clearTimeout(saveTimer);
  saveTimer = null;
  inFlight = null;
  queued = null;
  savesRunning = 0;
  focusedKey = null;
  leftOutFocused = new Set();
  editCount = 0;
  storedCount = 0;
  inFlightCount = 0;
  lastEditAt = 0;
  history = emptyHistory();
  storedRows = null;
  verified = new WeakMap();
  remembered = new Map();
  recalculation = formulaRecalculation;
  resetMemoryQueue();
  useEstimateEditorStore.setState({ data: null, saving: false, error: "", canUndo: false, canRedo: false });
}
