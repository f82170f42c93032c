import { vi } from "vitest";
import type { FileDropEvent, HostEvent, VornexHost } from "../api/bridge";
import type { EstimateData, EstimateRows } from "../api/types";

// What the native side answers `get_estimate_rows` with for the estimate `get_estimate` gives.
function rowsOf(data: EstimateData): EstimateRows {
  const fields = [...new Set(data.lines.flatMap((line) => Object.keys(line)))];
  const rows = data.lines.map((line) => fields.map((f) => (line as unknown as Record<string, unknown>)[f]));
  return { estimate: data.estimate, footer: data.footer, fields, rows };
}

type Reply = (args: Record<string, unknown>) => unknown;

/** A stand-in for the desktop host: records calls, answers from a table, delivers events. */
export function installFakeHost(replies: Record<string, Reply> = {}) {
  const listeners = new Map<number, { event: string; handler: (e: HostEvent) => void }>();
  let nextId = 1;
  const invoke = vi.fn(async (name: string, args: Record<string, unknown> = {}) => {
    if (name === "plugin:event|unlisten") {
      listeners.delete(args.eventId as number);
      return null;
    }
    const reply = replies[name];
    if (!reply && name === "get_estimate_rows" && replies.get_estimate)
      return rowsOf((await replies.get_estimate(args)) as EstimateData);
    if (!reply) throw `Command ${name} not found`;
    return reply(args);
  });
  const listen = async (event: string, handler: (e: HostEvent) => void) => {
    const id = nextId++;
    listeners.set(id, { event, handler });
    return () => void invoke("plugin:event|unlisten", { event, eventId: id });
  };
  const print = vi.fn(async () => undefined);
  let closing: (() => unknown) | null = null;
  const fake: VornexHost = {
    invoke,
    listen,
    onDragDropEvent: (handler) => listen("drag", (e) => handler(e.payload as FileDropEvent)),
    dialog: {
      open: (options) => invoke("plugin:dialog|open", { options }) as Promise<string | null>,
      save: (options) => invoke("plugin:dialog|save", { options }) as Promise<string | null>,
    },
    print,
    beforeClose: (handler) => void (closing = handler),
  };
  window.vornexHost = fake;
  return {
    invoke,
    print,
    /** What the host does on Ctrl+Q or the close button: waits for the page's work. */
    close: async () => {
      await closing?.();
    },
    /** Delivers an event to every current subscriber, as native code would. */
    emit(event: string, payload: unknown = null) {
      for (const [id, l] of [...listeners.entries()]) {
        if (l.event === event) l.handler({ event, id, payload });
      }
    },
    /** Delivers one drag-and-drop event of the window. */
    drag(e: FileDropEvent) {
      this.emit("drag", e);
    },
    listenerCount: (event: string) => [...listeners.values()].filter((l) => l.event === event).length,
    /** Calls of one command, by argument object. */
    callsOf: (name: string) => invoke.mock.calls.filter(([n]) => n === name).map(([, a]) => a),
  };
}
