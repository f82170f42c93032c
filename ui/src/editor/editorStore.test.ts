import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { EstimateData, EstimateLine } from "../api/types";
import { installFakeHost } from "../test/fakeHost";
import { testEstimate, testLine } from "../test/estimates";
import {
  CHANGES_FROM,
  estimateOfRows,
  MEMORY_PART,
  resetEditorStore,
  SAVE_WAIT_LIMIT_MS,
  TYPING_PAUSE_MS,
  setLineRecalculation,
  useEstimateEditorStore,
} from "./editorStore";
import type { EditorLine } from "../lines/lineModel";
import { duplicateLine } from "./lineOps";

const store = () => useEstimateEditorStore.getState();

const stamp = "2026-01-01T00:00:00Z";
const estimate = (id: number, lines: Partial<EstimateLine>[]): EstimateData =>
  testEstimate(id, lines, { created_at: stamp, updated_at: stamp });

interface Deferred<T> {
  promise: Promise<T>;
  resolve: (v: T) => void;
  reject: (e: unknown) => void;
}
function deferred<T>(): Deferred<T> {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

// A native side that stores estimates in memory and gives new lines ids from 100 up.
function nativeSide(estimates: EstimateData[]) {
  const db = new Map(estimates.map((e) => [e.estimate.id, structuredClone(e)]));
  let nextLineId = 100;
  let nextItemId = 500;
  const replies = {
    get_estimate: ({ id }: Record<string, unknown>) => {
      const found = db.get(id as number);
      if (!found) throw "Смета не найдена";
      return structuredClone(found);
    },
    save_estimate: ({ payload }: Record<string, unknown>) => {
      const p = payload as EstimateData;
      const lines = p.lines.map((l) => ({ ...l, id: l.id ?? nextLineId++ }));
      const saved = { ...p, estimate: { ...p.estimate, updated_at: "2026-02-02T00:00:00Z" }, lines };
      db.set(p.estimate.id, structuredClone(saved));
      return saved;
    },
    save_to_global_memory: (args: Record<string, unknown>) => ({ id: nextItemId++, name: args.name }),
    save_lines_to_global_memory: ({ lines }: Record<string, unknown>) =>
      (lines as { name: string }[]).map((l) => ({ id: nextItemId++, name: l.name })),
  } satisfies Record<string, (args: Record<string, unknown>) => unknown>;
  return { db, replies };
}

const payloadOf = (host: ReturnType<typeof installFakeHost>, i: number) =>
  (host.callsOf("save_estimate")[i] as { payload: EstimateData }).payload;

// The names sent to the memory, over every batch call.
const memoryNames = (host: ReturnType<typeof installFakeHost>) =>
  host.callsOf("save_lines_to_global_memory").flatMap((a) => (a!.lines as { name: string }[]).map((l) => l.name));
const editFooter = (delivery: number) => store().update((d) => ({ ...d, footer: { ...d.footer, delivery } }));

const named = (lines: EditorLine[]) => lines.filter((l) => l.name.trim() !== "");

beforeEach(() => {
  vi.useFakeTimers();
  resetEditorStore();
});
afterEach(() => {
  vi.useRealTimers();
});

describe("load", () => {
  it.each([
    ["no lines: one blank line", [], [""]],
    ["all named: a blank line appended", [{ name: "А" }, { name: "Б" }], ["А", "Б", ""]],
    [
      "an unnamed line already there: nothing added",
      [{ name: "А" }, { name: "", line_type: "section" as const }],
      ["А", ""],
    ],
  ])("%s", async (_, lines, names) => {
    const { replies } = nativeSide([estimate(1, lines)]);
    installFakeHost(replies);
    await store().load(1);
    expect(store().data!.lines.map((l) => l.name)).toEqual(names);
    expect(store().data!.lines.map((l) => l.sort_order)).toEqual(names.map((_, i) => i));
    expect(new Set(store().data!.lines.map((l) => l.key)).size).toBe(names.length);
  });

  it("rejects with the command's text and leaves the open estimate as it was", async () => {
    const { replies } = nativeSide([estimate(1, [{ name: "А" }])]);
    installFakeHost(replies);
    await store().load(1);
    store().update({ footer: { ...store().data!.footer, delivery: 5 } });
    await expect(store().load(2)).rejects.toBe("Смета не найдена");
    expect(store().data!.estimate.id).toBe(1);
    expect(store().canUndo).toBe(true);
  });
});

describe("estimateOfRows", () => {
  it("gives each row's values under the field names in their order, then a key of its own", () => {
    const fields = ["id", "name", "quantity", "fixed_total", "name_bold", "formula"];
    const header = estimate(3, []);
    const data = estimateOfRows({
      estimate: header.estimate,
      footer: header.footer,
      fields,
      rows: [
        [7, 'Кладка "в ½"', 12.5, null, true, "line:8.qty * 2"],
        [8, "", 0, 15000, false, null],
      ],
    });
    expect(Object.keys(data)).toEqual(["estimate", "lines", "footer"]);
    expect(data.estimate).toBe(header.estimate);
    expect(data.lines.map((l) => Object.keys(l))).toEqual([
      [...fields, "key"],
      [...fields, "key"],
    ]);
    const [a, b] = data.lines as EditorLine[];
    expect({ ...a, key: undefined }).toEqual({
      id: 7,
      name: 'Кладка "в ½"',
      quantity: 12.5,
      fixed_total: null,
      name_bold: true,
      formula: "line:8.qty * 2",
      key: undefined,
    });
    expect(b).toMatchObject({ id: 8, name: "", quantity: 0, fixed_total: 15000, name_bold: false, formula: null });
    expect(a.key).toBeTruthy();
    expect(a.key).not.toBe(b.key);

    // The native side's own fields, in its order, give the same lines.
    const line = testLine({ id: 9, name: "Пол", quantity: 2.5, name_bold: true, formula: "line:7.qty" });
    const whole = Object.keys(line);
    const [made] = estimateOfRows({
      estimate: header.estimate,
      footer: header.footer,
      fields: whole,
      rows: [whole.map((f) => line[f as keyof typeof line])],
    }).lines as EditorLine[];
    expect(Object.keys(made)).toEqual([...whole, "key"]);
    expect({ ...made, key: undefined }).toEqual({ ...line, key: undefined });
  });
});

describe("undo history", () => {
  async function opened() {
    installFakeHost(nativeSide([estimate(1, [{ name: "А" }])]).replies);
    await store().load(1);
  }
  const setName = (name: string) =>
    store().update((d) => ({ ...d, lines: d.lines.map((l, i) => (i === 0 ? { ...l, name } : l)) }));

  it.each([
    [399, 1],
    [400, 2],
  ])("two changes %i ms apart make %i undo step(s); the first change is always recorded", async (gap, steps) => {
    await opened();
    setName("Б");
    vi.advanceTimersByTime(gap);
    setName("В");
    let undone = 0;
    while (store().canUndo) {
      store().undo();
      undone += 1;
    }
    expect(undone).toBe(steps);
    expect(store().data!.lines[0].name).toBe("А");
  });

  it("keeps the last 50 of 51 steps; a change after an undo empties the redo list", async () => {
    await opened();
    for (let i = 1; i <= 51; i++) {
      setName(`v${i}`);
      vi.advanceTimersByTime(400);
    }
    let undone = 0;
    while (store().canUndo) {
      store().undo();
      undone += 1;
    }
    expect(undone).toBe(50);
    expect(store().data!.lines[0].name).toBe("v1");
    store().redo();
    expect(store().data!.lines[0].name).toBe("v2");
    expect(store().canRedo).toBe(true);
    setName("new");
    expect(store().canRedo).toBe(false);
  });

  it("keeps line keys through undo and copies states, so a later edit does not reach the history", async () => {
    await opened();
    const key = store().data!.lines[0].key;
    setName("Б");
    vi.advanceTimersByTime(500);
    setName("В");
    store().undo();
    expect(store().data!.lines[0]).toMatchObject({ name: "Б", key });
    store().undo();
    expect(store().data!.lines[0]).toMatchObject({ name: "А", key });
  });

  it("undo keeps the objects of lines it does not change, so only touched rows redraw", async () => {
    installFakeHost(nativeSide([estimate(1, [{ name: "А" }, { name: "Б" }])]).replies);
    await store().load(1);
    const [, second, blank] = store().data!.lines;
    setName("В");
    store().undo();
    const lines = store().data!.lines;
    expect(lines[0].name).toBe("А");
    expect(lines[1]).toBe(second);
    expect(lines[2]).toBe(blank);
  });

  it("undo with an empty past schedules no save; undo and redo restart the save timer", async () => {
    const host = installFakeHost(nativeSide([estimate(1, [{ name: "А" }])]).replies);
    await store().load(1);
    store().undo();
    await vi.advanceTimersByTimeAsync(1000);
    expect(host.callsOf("save_estimate")).toHaveLength(0);
    setName("Б");
    await vi.advanceTimersByTimeAsync(250);
    store().undo();
    await vi.advanceTimersByTimeAsync(250);
    expect(host.callsOf("save_estimate")).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(50);
    expect(host.callsOf("save_estimate")).toHaveLength(1);
    expect(payloadOf(host, 0).lines[0].name).toBe("А");
  });

  it("runs the line recalculation only when the change asks for it", async () => {
    await opened();
    setLineRecalculation((lines) => lines.map((l) => (l.name ? { ...l, quantity: 7 } : l)));
    setName("Б");
    expect(store().data!.lines[0].quantity).toBe(1);
    store().update((d) => d, { recalculate: true });
    expect(store().data!.lines[0].quantity).toBe(7);
    store().undo();
    expect(store().data!.lines[0].quantity).toBe(1);
  });
});

describe("autosave", () => {
  it("saves 300 ms after the last change: unnamed lines left out, ids and catalogue links merged", async () => {
    const native = nativeSide([estimate(1, [])]);
    const host = installFakeHost(native.replies);
    await store().load(1);
    store().update((d) => ({
      ...d,
      lines: [
        { ...d.lines[0], name: "A" },
        { ...d.lines[0], key: "mid", name: "" },
        { ...d.lines[0], key: "b", name: "B" },
      ],
    }));
    await vi.advanceTimersByTimeAsync(299);
    expect(host.callsOf("save_estimate")).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    const sent = payloadOf(host, 0).lines;
    expect(sent.map((l) => [l.name, l.sort_order])).toEqual([
      ["A", 0],
      ["B", 1],
    ]);
    expect(sent.some((l) => "key" in l)).toBe(false);
    expect(store().data!.lines.map((l) => [l.name, l.id ?? null, l.catalog_item_id ?? null])).toEqual([
      ["A", 100, 500],
      ["", null, null],
      ["B", 101, 501],
    ]);
    expect(store().saving).toBe(false);
    expect(store().canUndo).toBe(true);
  });

  it("pairs the reply with the lines that were sent, even when a row is inserted while the save runs", async () => {
    const native = nativeSide([estimate(1, [{ name: "A" }, { name: "B" }])]);
    const saving = deferred<unknown>();
    let calls = 0;
    const host = installFakeHost({
      ...native.replies,
      save_estimate: (args) => (++calls === 1 ? saving.promise : native.replies.save_estimate(args)),
    });
    await store().load(1);
    store().update((d) => ({ ...d, lines: d.lines.map((l) => ({ ...l, quantity: 2 })) }));
    await vi.advanceTimersByTimeAsync(300);
    expect(host.callsOf("save_estimate")).toHaveLength(1);
    // A new named row above A while the save is away.
    store().update((d) => ({ ...d, lines: [{ ...d.lines[2], key: "new", name: "N", id: null }, ...d.lines] }));
    const payload = payloadOf(host, 0) as EstimateData;
    saving.resolve(native.replies.save_estimate({ payload }));
    await vi.advanceTimersByTimeAsync(0);
    const lines = store().data!.lines;
    expect(lines.map((l) => [l.name, l.id ?? null])).toEqual([
      ["N", null],
      ["A", 100],
      ["B", 101],
      ["", null],
    ]);
    // The changed state is saved again, and N gets an id of its own.
    await vi.advanceTimersByTimeAsync(300);
    expect(named(store().data!.lines).map((l) => l.id)).toEqual([102, 100, 101]);
  });

  it("adopts an id the native store replaced and carries formula references to it", async () => {
    const native = nativeSide([
      estimate(1, [
        { name: "A", id: 7 },
        { name: "B", id: 8, formula: "line:7.qty * 2 + line:70.qty" },
      ]),
    ]);
    const host = installFakeHost({
      ...native.replies,
      // Id 7 belongs to another estimate: the native side stores A under 40.
      save_estimate: ({ payload }) => {
        const p = payload as EstimateData;
        return {
          ...p,
          lines: p.lines.map((l) =>
            l.id === 7 ? { ...l, id: 40 } : { ...l, formula: l.formula?.replace("line:7.", "line:40.") ?? null },
          ),
        };
      },
    });
    await store().load(1);
    store().update((d) => ({ ...d, footer: { ...d.footer, delivery: 1 } }));
    await vi.advanceTimersByTimeAsync(300);
    const [a, b] = store().data!.lines;
    expect(a.id).toBe(40);
    expect(b.formula).toBe("line:40.qty * 2 + line:70.qty");
    vi.advanceTimersByTime(400);
    // The next save sends the adopted id: nothing is renumbered again.
    store().update((d) => ({ ...d, footer: { ...d.footer, delivery: 2 } }));
    await vi.advanceTimersByTimeAsync(300);
    expect(payloadOf(host, 1).lines[0].id).toBe(40);
    // Adoption is no undo step.
    store().undo();
    expect(store().data!.footer.delivery).toBe(1);
  });

  it("opening another estimate within 300 ms of an edit stores the edit first and merges nothing into it", async () => {
    const native = nativeSide([estimate(1, [{ name: "A" }]), estimate(2, [{ name: "Z", id: 9 }])]);
    installFakeHost(native.replies);
    await store().load(1);
    store().update((d) => ({ ...d, lines: d.lines.map((l, i) => (i === 0 ? { ...l, quantity: 5 } : l)) }));
    await vi.advanceTimersByTimeAsync(100);
    await store().load(2);
    expect(native.db.get(1)!.lines[0].quantity).toBe(5);
    expect(store().data!.estimate.id).toBe(2);
    expect(store().data!.lines.map((l) => [l.name, l.id ?? null])).toEqual([
      ["Z", 9],
      ["", null],
    ]);
    expect(store().canUndo).toBe(false);
  });

  it("opening waits for a save still running, so it never shows the estimate from before that save", async () => {
    const native = nativeSide([estimate(1, [{ name: "A", unit_price: 650 }])]);
    const memory = deferred<unknown>();
    const host = installFakeHost({ ...native.replies, save_lines_to_global_memory: () => memory.promise });
    await store().load(1);
    store().update((d) => ({ ...d, lines: d.lines.map((l, i) => (i === 0 ? { ...l, unit_price: 700 } : l)) }));
    await vi.advanceTimersByTimeAsync(300);
    // The save is away at the memory step when the same estimate is opened again.
    const opening = store().load(1);
    await vi.advanceTimersByTimeAsync(0);
    expect(host.callsOf("get_estimate_rows")).toHaveLength(1);
    memory.resolve([{ id: 9, name: "A" }]);
    await opening;
    const order = host.invoke.mock.calls.map(([name]) => name).filter((n) => n !== "save_lines_to_global_memory");
    expect(order).toEqual(["get_estimate_rows", "save_estimate", "get_estimate_rows"]);
    expect(store().data!.lines[0]).toMatchObject({ unit_price: 700, catalog_item_id: 9 });
  });

  it("a row's memory reply gives no link to the line renamed while it was on its way", async () => {
    const native = nativeSide([estimate(1, [{ name: "Кладка" }, { name: "Стяжка" }])]);
    const answers: Deferred<unknown>[] = [];
    installFakeHost({
      ...native.replies,
      save_to_global_memory: () => {
        answers.push(deferred());
        return answers.at(-1)!.promise;
      },
    });
    await store().load(1);
    const [first, second] = store().data!.lines;
    const renamed = store().rememberNow(first);
    const kept = store().rememberNow(second);
    await vi.advanceTimersByTimeAsync(0);
    store().update((d) => ({
      ...d,
      lines: d.lines.map((l) => (l.key === first.key ? { ...l, name: "Кладка стен" } : l)),
    }));
    answers[0].resolve({ id: 31, name: "Кладка" });
    await vi.advanceTimersByTimeAsync(0);
    answers[1].resolve({ id: 32, name: "Стяжка" });
    await expect(renamed).resolves.toBeNull();
    await expect(kept).resolves.toBe(32);
  });

  it("opening another estimate while a save of the first is away waits for it and merges nothing into the second", async () => {
    const native = nativeSide([estimate(1, [{ name: "A" }]), estimate(2, [{ name: "Z" }])]);
    const saving = deferred<unknown>();
    const host = installFakeHost({ ...native.replies, save_estimate: () => saving.promise });
    await store().load(1);
    editFooter(1);
    await vi.advanceTimersByTimeAsync(300);
    // The save the timer started, still waiting for its reply.
    const pending = store().flushSave();
    const opening = store().load(2);
    await vi.advanceTimersByTimeAsync(0);
    expect(host.callsOf("get_estimate_rows")).toHaveLength(1);
    saving.resolve(native.replies.save_estimate({ payload: payloadOf(host, 0) }));
    await pending;
    await opening;
    expect(native.db.get(1)!.footer.delivery).toBe(1);
    expect(store().data!.estimate.id).toBe(2);
    expect(store().data!.lines[0].id ?? null).toBeNull();
  });

  it("runs one save at a time and shows saving until the last one ends", async () => {
    const native = nativeSide([estimate(1, [{ name: "A" }])]);
    const first = deferred<unknown>();
    let calls = 0;
    const host = installFakeHost({
      ...native.replies,
      save_estimate: (args) => (++calls === 1 ? first.promise : native.replies.save_estimate(args)),
    });
    await store().load(1);
    const shown: boolean[] = [];
    const stop = useEstimateEditorStore.subscribe((s, before) => {
      if (s.saving !== before.saving) shown.push(s.saving);
    });
    editFooter(1);
    const a = store().flushSave();
    await vi.advanceTimersByTimeAsync(0);
    // Nothing changed since a started: b shares it. After a change, c and d share one more.
    const b = store().flushSave();
    editFooter(2);
    const c = store().flushSave();
    const d = store().flushSave();
    expect(host.callsOf("save_estimate")).toHaveLength(1);
    first.resolve(native.replies.save_estimate({ payload: payloadOf(host, 0) }));
    await expect(Promise.all([a, b, c, d])).resolves.toEqual([true, true, true, true]);
    stop();
    expect(host.callsOf("save_estimate")).toHaveLength(2);
    expect(payloadOf(host, 1).footer.delivery).toBe(2);
    expect(shown).toEqual([true, false]);
  });

  it("remembers only lines changed since the last save, all in one call, never the line that has the focus", async () => {
    const native = nativeSide([
      estimate(1, [{ name: "Кабель", catalog_item_id: 3 }, { name: "Щит" }, { name: "Лоток" }]),
    ]);
    const host = installFakeHost(native.replies);
    await store().load(1);
    const [, shield, , blank] = store().data!.lines;
    editFooter(1);
    await store().flushSave();
    expect(host.callsOf("save_lines_to_global_memory")).toHaveLength(1);
    expect(memoryNames(host)).toEqual(["Щит", "Лоток"]);
    expect(host.callsOf("save_to_global_memory")).toHaveLength(0);
    store().setFocusedLine(blank.key!);
    store().update((d) => ({ ...d, lines: d.lines.map((l) => (l.key === blank.key ? { ...l, name: "Каб" } : l)) }));
    await vi.advanceTimersByTimeAsync(300);
    expect(memoryNames(host)).toEqual(["Щит", "Лоток"]);
    expect(native.db.get(1)!.lines.map((l) => l.name)).toEqual(["Кабель", "Щит", "Лоток", "Каб"]);
    store().setFocusedLine(null);
    store().update((d) => ({ ...d, lines: d.lines.map((l) => (l.key === shield.key ? { ...l, unit_price: 10 } : l)) }));
    await vi.advanceTimersByTimeAsync(300);
    expect(memoryNames(host)).toEqual(["Щит", "Лоток", "Щит", "Каб"]);
  });

  it("keeps storing the link the memory gave a copied line, not the one it was copied with", async () => {
    const native = nativeSide([estimate(1, [{ name: "Розетка", catalog_item_id: 3 }])]);
    installFakeHost(native.replies);
    await store().load(1);
    store().update((d) => ({ ...d, lines: duplicateLine(d.lines, 0) }));
    await vi.advanceTimersByTimeAsync(300);
    const stored = () => native.db.get(1)!.lines.map((l) => [l.name, l.catalog_item_id]);
    expect(stored()).toEqual([
      ["Розетка", 3],
      ["Розетка (копия)", 500],
    ]);
    // Later saves of anything else store the same links.
    for (const delivery of [1, 2]) {
      editFooter(delivery);
      await vi.advanceTimersByTimeAsync(300);
      expect(stored()).toEqual([
        ["Розетка", 3],
        ["Розетка (копия)", 500],
      ]);
    }
  });

  it("remembers a line filled in and left without another edit once it loses the focus", async () => {
    const native = nativeSide([estimate(1, [])]);
    const host = installFakeHost(native.replies);
    await store().load(1);
    const [line] = store().data!.lines;
    store().setFocusedLine(line.key!);
    store().update((d) => ({ ...d, lines: [{ ...d.lines[0], name: "Штукатурка стен" }] }));
    await vi.advanceTimersByTimeAsync(300);
    expect(native.db.get(1)!.lines[0].name).toBe("Штукатурка стен");
    expect(native.db.get(1)!.lines[0].catalog_item_id ?? null).toBeNull();
    expect(memoryNames(host)).toEqual([]);
    // Focus moves on inside the same line: nothing yet.
    store().setFocusedLine(line.key!);
    await vi.advanceTimersByTimeAsync(1000);
    expect(memoryNames(host)).toEqual([]);
    store().setFocusedLine(null);
    await vi.advanceTimersByTimeAsync(300);
    expect(memoryNames(host)).toEqual(["Штукатурка стен"]);
    expect(native.db.get(1)!.lines[0].catalog_item_id).toBe(500);
    expect(store().data!.lines[0].catalog_item_id).toBe(500);
    // Remembered once: leaving it again asks nothing more.
    store().setFocusedLine(line.key!);
    store().setFocusedLine(null);
    await vi.advanceTimersByTimeAsync(1000);
    expect(host.callsOf("save_estimate")).toHaveLength(2);
  });

  it("saves only when something is unsaved, so an export does not stamp an unchanged estimate", async () => {
    const native = nativeSide([estimate(1, [{ name: "А", catalog_item_id: 3 }])]);
    let fail = false;
    const host = installFakeHost({
      ...native.replies,
      save_estimate: (args) => {
        if (fail) throw "disk full";
        return native.replies.save_estimate(args);
      },
    });
    await store().load(1);
    await expect(store().flushSave()).resolves.toBe(true);
    expect(host.callsOf("save_estimate")).toHaveLength(0);
    editFooter(5);
    await expect(store().flushSave()).resolves.toBe(true);
    await expect(store().flushSave()).resolves.toBe(true);
    await vi.advanceTimersByTimeAsync(1000);
    expect(host.callsOf("save_estimate")).toHaveLength(1);
    // A failed save leaves the change unsaved: the next flush tries again.
    fail = true;
    editFooter(6);
    await expect(store().flushSave()).resolves.toBe(false);
    fail = false;
    await expect(store().flushSave()).resolves.toBe(true);
    expect(host.callsOf("save_estimate")).toHaveLength(3);
    expect(native.db.get(1)!.footer.delivery).toBe(6);
    // An undo is a change too.
    store().undo();
    await expect(store().flushSave()).resolves.toBe(true);
    expect(native.db.get(1)!.footer.delivery).toBe(5);
    expect(store().saving).toBe(false);
  });

  it("stores a non-finite number as 0, so the next save does not fail", async () => {
    const native = nativeSide([estimate(1, [{ name: "A" }])]);
    const host = installFakeHost(native.replies);
    await store().load(1);
    store().update((d) => ({
      ...d,
      footer: { ...d.footer, delivery: Number.NaN },
      lines: d.lines.map((l, i) => (i === 0 ? { ...l, quantity: Infinity } : l)),
    }));
    await vi.advanceTimersByTimeAsync(300);
    const payload = JSON.parse(JSON.stringify(payloadOf(host, 0))) as EstimateData;
    expect(payload.footer.delivery).toBe(0);
    expect(payload.lines[0].quantity).toBe(0);
  });

  it("stops at a failed memory call: no save sent, the error shown, flushSave resolves false", async () => {
    const native = nativeSide([estimate(1, [{ name: "A" }])]);
    const host = installFakeHost({
      ...native.replies,
      save_lines_to_global_memory: () => {
        throw "Память недоступна";
      },
    });
    await store().load(1);
    editFooter(1);
    await expect(store().flushSave()).resolves.toBe(false);
    expect(host.callsOf("save_estimate")).toHaveLength(0);
    expect(store().error).toBe("Память недоступна");
    expect(store().saving).toBe(false);
  });
});

describe("the save of a long estimate", () => {
  // The native side of the changed-lines save: the kept lines stay as stored, the changed ones are
  // stored as a whole save stores them, and only their rows come back.
  function withChanges(native: ReturnType<typeof nativeSide>, refuse = false) {
    let nextLineId = 1000;
    return {
      ...native.replies,
      save_estimate_changes: ({ payload, kept }: Record<string, unknown>) => {
        const p = payload as EstimateData;
        const held = native.db.get(p.estimate.id)!;
        const byId = new Map(held.lines.map((l) => [l.id, l]));
        if (refuse || !(kept as [number, number][]).every(([id]) => byId.has(id)))
          throw "строки сметы в базе не совпадают с правкой";
        const changed = p.lines.map((l) => ({ ...l, id: l.id ?? nextLineId++, estimate_id: p.estimate.id }));
        const lines = [
          ...(kept as number[][]).map(([id, sort_order, ...link]) => ({
            ...byId.get(id)!,
            sort_order,
            ...(link.length > 0 ? { catalog_item_id: link[0] } : {}),
          })),
          ...changed,
        ].sort((a, b) => a.sort_order - b.sort_order);
        const estimate = { ...p.estimate, updated_at: "2026-03-03T00:00:00Z" };
        native.db.set(p.estimate.id, structuredClone({ estimate, lines, footer: p.footer }));
        return { estimate, lines: changed, footer: p.footer };
      },
    };
  }
  const long = (n: number) =>
    estimate(
      1,
      Array.from({ length: n }, (_, i) => ({ id: i + 1, name: `Строка ${i}`, catalog_item_id: 7, quantity: 1 })),
    );
  const changesOf = (host: ReturnType<typeof installFakeHost>, i: number) =>
    host.callsOf("save_estimate_changes")[i] as { payload: EstimateData; kept: number[][] };
  const stored = (native: ReturnType<typeof nativeSide>) =>
    native.db.get(1)!.lines.map((l) => [l.id, l.sort_order, l.name, l.quantity]);

  it("sends only the edited and the new lines, and ends as a whole save would", async () => {
    const native = nativeSide([long(CHANGES_FROM)]);
    const host = installFakeHost(withChanges(native));
    await store().load(1);
    store().update((d) => ({ ...d, lines: d.lines.map((l, i) => (i === 5 ? { ...l, quantity: 3 } : l)) }));
    await vi.advanceTimersByTimeAsync(300);
    const first = changesOf(host, 0);
    expect(first.payload.lines.map((l) => [l.id, l.sort_order, l.quantity])).toEqual([[6, 5, 3]]);
    expect(first.kept).toHaveLength(CHANGES_FROM - 1);
    expect(first.kept[0]).toEqual([1, 0]);

    // A new line at the top: every kept line moves one place down, and the new one gets its id.
    store().update((d) => ({ ...d, lines: [{ ...d.lines[0], key: "top", id: null, name: "Новая" }, ...d.lines] }));
    await vi.advanceTimersByTimeAsync(300);
    const second = changesOf(host, 1);
    expect(second.payload.lines.map((l) => [l.id ?? null, l.sort_order, l.name])).toEqual([[null, 0, "Новая"]]);
    expect(second.kept[0]).toEqual([1, 1]);
    expect(host.callsOf("save_estimate")).toHaveLength(0);
    const lines = named(store().data!.lines);
    expect(lines[0]).toMatchObject({ id: 1000, name: "Новая" });
    expect(lines.map((l) => [l.id, l.sort_order, l.name, l.quantity])).toEqual(stored(native));
    expect(store().data!.estimate.updated_at).toBe("2026-03-03T00:00:00Z");
  });

  it("sends a line again that undo brings back once its row has changed", async () => {
    const native = nativeSide([long(CHANGES_FROM)]);
    installFakeHost(withChanges(native));
    await store().load(1);
    const edit = async (row: number, quantity: number) => {
      store().update((d) => ({ ...d, lines: d.lines.map((l, i) => (i === row ? { ...l, quantity } : l)) }));
      await vi.advanceTimersByTimeAsync(450);
    };
    const undo = async () => {
      store().undo();
      await vi.advanceTimersByTimeAsync(450);
    };
    const screen = () => named(store().data!.lines).map((l) => [l.id, l.sort_order, l.name, l.quantity]);
    await edit(2, 5);
    await edit(2, 6);
    await undo();
    // Line 3 as undo gave it back is stored (with 5), and stays so through a save of another edit.
    await edit(0, 8);
    await edit(2, 6);
    await undo();
    await undo();
    expect(store().data!.lines[2].quantity).toBe(5);
    expect(stored(native)).toEqual(screen());
  });

  // Line 3 is edited to 5 and undone back to 1 while the database may hold either: the save after
  // the undo must store 1, whatever happened to the write before it. (Two writes in the same second
  // carry the same stamp, so the stamp alone cannot tell the native side that a write came between.)
  it.each([
    ["the undo comes while the save of the edit is away", "away"],
    ["the save of the edit failed after its rows were written", "failedAfterWrite"],
  ])("stores a line undone back to its stored value: %s", async (_case, how) => {
    const native = nativeSide([long(CHANGES_FROM)]);
    const replies = withChanges(native);
    const held = deferred<void>();
    let first = true;
    installFakeHost({
      ...replies,
      save_estimate_changes: async (args) => {
        if (how === "away" && first) await held.promise;
        const reply = replies.save_estimate_changes(args);
        if (how === "failedAfterWrite" && first) throw "disk I/O error";
        first = false;
        return reply;
      },
      save_estimate: (args) => {
        if (first) {
          first = false;
          throw "disk I/O error";
        }
        return replies.save_estimate(args);
      },
    });
    await store().load(1);
    store().update((d) => ({ ...d, lines: d.lines.map((l, i) => (i === 2 ? { ...l, quantity: 5 } : l)) }));
    await vi.advanceTimersByTimeAsync(300);
    expect(stored(native)[2][3]).toBe(how === "away" ? 1 : 5);
    store().undo();
    await vi.advanceTimersByTimeAsync(300);
    held.resolve();
    await vi.advanceTimersByTimeAsync(300);
    expect(store().data!.lines[2].quantity).toBe(1);
    expect(stored(native)[2][3]).toBe(1);
    expect(store().error).toBe("");
  });

  it("links the lines the memory remembered without sending them, in parts of the memory's size", async () => {
    const count = 2 * MEMORY_PART + 1;
    const unlinked = estimate(
      1,
      Array.from({ length: count }, (_, i) => ({ id: i + 1, name: `Строка ${i}`, quantity: 1 })),
    );
    const native = nativeSide([unlinked]);
    let parts = 0;
    const host = installFakeHost({
      ...withChanges(native),
      save_lines_to_global_memory: (args) => {
        parts += 1;
        if (parts === 2) throw "database is locked";
        return native.replies.save_lines_to_global_memory(args);
      },
    });
    await store().load(1);
    store().update((d) => ({ ...d, lines: d.lines.map((l, i) => (i === 0 ? { ...l, quantity: 2 } : l)) }));
    await vi.advanceTimersByTimeAsync(300);
    // The second part failed: nothing saved, the first part's lines stay remembered.
    expect(store().error).toBe("database is locked");
    expect(host.callsOf("save_estimate_changes")).toHaveLength(0);
    await store().flushSave();
    const sizes = host.callsOf("save_lines_to_global_memory").map((a) => (a!.lines as unknown[]).length);
    expect(sizes).toEqual([MEMORY_PART, MEMORY_PART, MEMORY_PART, 1]);
    const sent = changesOf(host, 0);
    expect(sent.payload.lines.map((l) => l.id)).toEqual([1]);
    expect(sent.kept.filter((k) => k.length === 3)).toHaveLength(count - 1);
    const links = native.db.get(1)!.lines.map((l) => l.catalog_item_id);
    expect(new Set(links).size).toBe(count);
    expect(links.every((id) => typeof id === "number")).toBe(true);
    expect(named(store().data!.lines).map((l) => l.catalog_item_id)).toEqual(links);
    expect(store().error).toBe("");
  });

  it("holds its later native calls while the crew types, up to a limit, and stores the same in the end", async () => {
    const unlinked = () =>
      estimate(
        1,
        Array.from({ length: 2 * MEMORY_PART + 1 }, (_, i) => ({ id: i + 1, name: `Строка ${i}`, quantity: 1 })),
      );
    const qty = (q: number) =>
      store().update((d) => ({ ...d, lines: d.lines.map((l, i) => (i === 0 ? { ...l, quantity: q } : l)) }));
    const typeFor = async (ms: number) => {
      for (let t = 0; t < ms; t += 100) {
        store().update((d) => ({ ...d, estimate: { ...d.estimate, object_name: `Объект ${t}` } }));
        await vi.advanceTimersByTimeAsync(100);
      }
    };
    const calls = (host: ReturnType<typeof installFakeHost>) => [
      host.callsOf("save_lines_to_global_memory").length,
      host.callsOf("save_estimate_changes").length,
    ];

    // A save of a new quantity whose first memory part comes back once the crew has begun typing.
    const saveWhileTyping = async (q: number) => {
      const native = nativeSide([unlinked()]);
      const firstPart = deferred<void>();
      const host = installFakeHost({
        ...withChanges(native),
        save_lines_to_global_memory: async (args) => {
          await firstPart.promise;
          return native.replies.save_lines_to_global_memory(args);
        },
      });
      await store().load(1);
      qty(q);
      await vi.advanceTimersByTimeAsync(300);
      store().update((d) => ({ ...d, estimate: { ...d.estimate, object_name: "Объект" } }));
      firstPart.resolve();
      return { native, host };
    };

    // Typing begins while the first part is away: the rest waits for the pause, then goes.
    let { native, host } = await saveWhileTyping(2);
    await typeFor(1000);
    expect(calls(host)).toEqual([1, 0]);
    await vi.advanceTimersByTimeAsync(TYPING_PAUSE_MS);
    expect(calls(host)).toEqual([3, 1]);
    expect(stored(native)[0][3]).toBe(2);
    expect(new Set(native.db.get(1)!.lines.map((l) => l.catalog_item_id)).size).toBe(2 * MEMORY_PART + 1);

    // Typing that goes on: the save waits no longer than its limit.
    resetEditorStore();
    ({ native, host } = await saveWhileTyping(3));
    await typeFor(SAVE_WAIT_LIMIT_MS + 300);
    expect(calls(host)).toEqual([3, 1]);
    expect(stored(native)[0][3]).toBe(3);
  });

  it("saves whole what the native side refuses, and shows the whole save's error when that fails too", async () => {
    const native = nativeSide([long(CHANGES_FROM)]);
    const host = installFakeHost(withChanges(native, true));
    await store().load(1);
    store().update((d) => ({ ...d, lines: d.lines.map((l, i) => (i === 0 ? { ...l, quantity: 9 } : l)) }));
    await vi.advanceTimersByTimeAsync(300);
    expect(host.callsOf("save_estimate_changes")).toHaveLength(1);
    expect(payloadOf(host, 0).lines).toHaveLength(CHANGES_FROM);
    expect(stored(native)[0][3]).toBe(9);
    expect(store().error).toBe("");

    const failing = installFakeHost({
      ...withChanges(native, true),
      save_estimate: () => {
        throw "FOREIGN KEY constraint failed";
      },
    });
    store().update((d) => ({ ...d, lines: d.lines.map((l, i) => (i === 0 ? { ...l, quantity: 10 } : l)) }));
    await vi.advanceTimersByTimeAsync(300);
    expect(failing.callsOf("save_estimate")).toHaveLength(1);
    expect(store().error).toBe("FOREIGN KEY constraint failed");
  });
});
