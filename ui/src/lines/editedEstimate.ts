import type { EditorData } from "./lineModel";

/** What parts below the editor read of the estimate open in it. */
export interface EditedEstimate {
  data: EditorData | null;
  flushSave: () => Promise<boolean>;
  /** The editor is left or closed: the line in hand counts as left, and everything is stored. */
  leaveEditor: () => Promise<boolean>;
}

let edited: (() => EditedEstimate) | null = null;

/**
 * The editor's store names itself here as it loads, so that the save shortcut and the proposal
 * panel reach the open estimate without importing the editor.
 */
export function provideEditedEstimate(read: () => EditedEstimate): void {
  edited = read;
}

/** Saves the edits still waiting; with no editor loaded there are none. */
export function flushEditedEstimate(): Promise<boolean> {
  return edited ? edited().flushSave() : Promise.resolve(true);
}

/** Stores everything before the window closes, the line in hand remembered as left. */
export function leaveEditedEstimate(): Promise<boolean> {
  return edited ? edited().leaveEditor() : Promise.resolve(true);
}

/** The open estimate as the editor holds it now; null with none open. */
export function editedEstimateData(): EditorData | null {
  return edited?.().data ?? null;
}
