import { create } from "zustand";

/** The open estimate's store; the editor page fills it in when an estimate is shown. */
export interface EstimateEditorStore {
  /** Saves pending edits at once. */
  flushSave: () => Promise<void>;
}

export const useEstimateEditorStore = create<EstimateEditorStore>(() => ({
  flushSave: async () => undefined,
}));
