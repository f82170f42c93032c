// The only module that touches the desktop host (window.vornexHost, injected before this script
// runs). Everything else reaches native code, dialogs and events through the functions below.

export type DropPosition = { x: number; y: number };

export type FileDropEvent =
  | { type: "enter"; paths: string[]; position: DropPosition }
  | { type: "over"; position: DropPosition }
  | { type: "drop"; paths: string[]; position: DropPosition }
  | { type: "leave" };

export interface HostEvent {
  event: string;
  id: number;
  payload: unknown;
}

export interface FileFilter {
  name: string;
  extensions: string[];
}

export interface HostDialogOptions {
  filters?: FileFilter[];
  multiple?: boolean;
  defaultPath?: string;
}

export interface VornexHost {
  /** Resolves with the reply's JSON value; rejects with the error text. */
  invoke(name: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (event: HostEvent) => void): Promise<() => void>;
  onDragDropEvent(handler: (event: FileDropEvent) => void): Promise<() => void>;
  dialog: {
    open(options: HostDialogOptions): Promise<string | string[] | null>;
    save(options: HostDialogOptions): Promise<string | null>;
  };
  /** The page's print panel; with "print", the panel of the window the page opened to print. */
  print(window?: "print"): Promise<void>;
  /** The work the host waits for before the window closes (Ctrl+Q, the close button). */
  beforeClose(handler: (() => unknown) | null): void;
}

declare global {
  interface Window {
    vornexHost?: VornexHost;
  }
}

const MISSING = "Vornex host bridge is not available";

function host(): VornexHost {
  const h = window.vornexHost;
  if (!h) throw MISSING;
  return h;
}

/** Runs a host call, turning a missing host into a rejection rather than a throw. */
function withHost<T>(call: (h: VornexHost) => Promise<T>): Promise<T> {
  try {
    return call(host());
  } catch (error) {
    return Promise.reject(error);
  }
}

/** Calls a native or plugin command; the promise rejects with the host's error value. */
export function invoke<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  return withHost((h) => h.invoke(name, args) as Promise<T>);
}

/** Subscribes to an app-wide native event; resolves to the function that ends the subscription. */
export function listenEvent(event: string, handler: (payload: unknown) => void): Promise<() => void> {
  return withHost((h) => h.listen(event, (e) => handler(e.payload)));
}

/** Subscribes to the window's drag-and-drop events; resolves to one function ending all four. */
export function onFileDrop(handler: (event: FileDropEvent) => void): Promise<() => void> {
  return withHost((h) => h.onDragDropEvent(handler));
}

export function hostOpenDialog(options: HostDialogOptions): Promise<unknown> {
  return withHost((h) => h.dialog.open(options));
}

export function hostSaveDialog(options: HostDialogOptions): Promise<unknown> {
  return withHost((h) => h.dialog.save(options));
}

/** Opens the print panel; resolves once the host is done with it. */
export function printPage(): Promise<void> {
  const h = window.vornexHost;
  if (h) return h.print();
  window.print();
  return Promise.resolve();
}

/**
 * Opens the print panel over a window the page opened and filled itself; the host runs it,
 * since the page's own print() of such a window shows no panel in the window.
 */
export function printOpenedWindow(opened: Window): Promise<void> {
  const h = window.vornexHost;
  if (h) return h.print("print");
  opened.print();
  return Promise.resolve();
}

/**
 * Gives the host the work to finish before the window closes (Ctrl+Q, the close button): it
 * closes once the returned promise settles. Null takes it back.
 */
export function beforeWindowCloses(work: (() => Promise<unknown>) | null): void {
  window.vornexHost?.beforeClose(work);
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
