import { vi } from "vitest";
import type { EventHandler } from "../api/bridge";

type Reply = (args: Record<string, unknown>) => unknown;

/** A stand-in for the desktop host: records calls, answers from a table, delivers events. */
export function installFakeHost(replies: Record<string, Reply> = {}) {
  const callbacks = new Map<number, EventHandler>();
  const listeners = new Map<number, { event: string; handler: number }>();
  let nextId = 1;
  const invoke = vi.fn(async (name: string, args: Record<string, unknown>) => {
    if (name === "plugin:event|listen") {
      const id = nextId++;
      listeners.set(id, { event: args.event as string, handler: args.handler as number });
      return id;
    }
    if (name === "plugin:event|unlisten") {
      listeners.delete(args.eventId as number);
      return null;
    }
    const reply = replies[name];
    if (!reply) throw `Command ${name} not found`;
    return reply(args);
  });
  window.vornexHost = {
    invoke,
    transformCallback: (callback) => {
      const id = nextId++;
      callbacks.set(id, callback);
      return id;
    },
  };
  return {
    invoke,
    /** Delivers an event to every current subscriber, as native code would. */
    emit(event: string, payload: unknown = null) {
      for (const l of [...listeners.values()]) {
        if (l.event === event) callbacks.get(l.handler)?.({ event, payload });
      }
    },
    listenerCount: (event: string) => [...listeners.values()].filter((l) => l.event === event).length,
    /** Calls of one command, by argument object. */
    callsOf: (name: string) => invoke.mock.calls.filter(([n]) => n === name).map(([, a]) => a),
  };
}
