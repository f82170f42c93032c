import { listen } from "./bridge";

export type DropPosition = { x: number; y: number };

export type FileDropEvent =
  | { type: "enter"; paths: string[]; position: DropPosition }
  | { type: "over"; position: DropPosition }
  | { type: "drop"; paths: string[]; position: DropPosition }
  | { type: "leave" };

/** Subscribes to an app-wide native event; resolves to the function that ends it. */
export function listenEvent(event: string, handler: (payload: unknown) => void): Promise<() => void> {
  return listen(event, handler);
}

interface DragPayload {
  paths?: unknown;
  position?: { x?: unknown; y?: unknown };
}

function paths(payload: DragPayload | null): string[] {
  const list = payload?.paths;
  return Array.isArray(list) ? list.filter((p): p is string => typeof p === "string") : [];
}

function position(payload: DragPayload | null): DropPosition {
  const p = payload?.position;
  return { x: Number(p?.x) || 0, y: Number(p?.y) || 0 };
}

const mainWindow = { kind: "Window", label: "main" } as const;

/** Subscribes to the window's drag-and-drop events; resolves to one function ending all four. */
export async function onFileDrop(handler: (event: FileDropEvent) => void): Promise<() => void> {
  const as = (payload: unknown) => payload as DragPayload | null;
  const ends = await Promise.all([
    listen("vornex://drag-enter", (p) => handler({ type: "enter", paths: paths(as(p)), position: position(as(p)) }), mainWindow),
    listen("vornex://drag-over", (p) => handler({ type: "over", position: position(as(p)) }), mainWindow),
    listen("vornex://drag-drop", (p) => handler({ type: "drop", paths: paths(as(p)), position: position(as(p)) }), mainWindow),
    listen("vornex://drag-leave", () => handler({ type: "leave" }), mainWindow),
  ]);
  return () => ends.forEach((end) => end());
}
