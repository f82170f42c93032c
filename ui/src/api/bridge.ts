// The only module that touches the desktop host. Everything else reaches native code, dialogs and
// events through the functions exported here, so a change in the host's page API stays local.

export type EventHandler = (payload: unknown) => void;

export interface VornexHost {
  /** Resolves with the parsed JSON reply; rejects with the error text. */
  invoke(name: string, args: Record<string, unknown>): Promise<unknown>;
  /** Registers a page callback that native code can call later; returns its id. */
  transformCallback(callback: EventHandler, once?: boolean): number;
}

declare global {
  interface Window {
    vornexHost?: VornexHost;
  }
}

function host(): VornexHost {
  const h = window.vornexHost;
  if (!h) throw new Error("Vornex host bridge is not available");
  return h;
}

/** Calls a native or plugin command; the promise rejects with the host's error value. */
export function invoke<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  try {
    return host().invoke(name, args) as Promise<T>;
  } catch (error) {
    return Promise.reject(error instanceof Error ? error.message : String(error));
  }
}

interface EventMessage {
  event: string;
  payload: unknown;
}

/** Subscribes to an app-wide event; resolves to the function that ends the subscription. */
export async function listen(
  event: string,
  handler: EventHandler,
  target: { kind: "Any" } | { kind: "Window"; label: string } = { kind: "Any" },
): Promise<() => void> {
  const callback = host().transformCallback((message) => {
    handler((message as EventMessage | null)?.payload ?? null);
  });
  const eventId = await invoke<number>("plugin:event|listen", { event, target, handler: callback });
  let ended = false;
  return () => {
    if (ended) return;
    ended = true;
    void invoke("plugin:event|unlisten", { event, eventId }).catch(() => undefined);
  };
}

/** The page's native message dialog; the caller does not wait for it to close. */
export function showMessage(text: string): void {
  window.alert(text);
}

/** A native yes/no question; true only for "yes". */
export async function askConfirm(text: string): Promise<boolean> {
  // The host replaces window.confirm with one that answers through a promise.
  const answer: unknown = await (window.confirm(text) as unknown);
  return answer === true;
}
