import { listen, listenFileDrop, type FileDropEvent } from "./bridge";

export type { FileDropEvent, DropPosition } from "./bridge";

/** Subscribes to an app-wide native event; resolves to the function that ends it. */
export function listenEvent(event: string, handler: (payload: unknown) => void): Promise<() => void> {
  return listen(event, handler);
}

/** Subscribes to the window's drag-and-drop events; resolves to one function ending all four. */
export function onFileDrop(handler: (event: FileDropEvent) => void): Promise<() => void> {
  return listenFileDrop(handler);
}
