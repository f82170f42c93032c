export { listenEvent, onFileDrop } from "./bridge";
export type { FileDropEvent, DropPosition } from "./bridge";
