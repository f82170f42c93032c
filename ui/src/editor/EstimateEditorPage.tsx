import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useNavigate, useParams } from "react-router";
import { CommandApi, errorText } from "../api/commands";
import { onFileDrop } from "../api/events";
import { exportEstimate, printEstimate, type ExportKindId } from "../exports/exports";
import { fileExtension, isExchangeFile } from "../api/files";
import { addRecentFile } from "../storage/recentFiles";
import { readStoredText, tryWriteStoredText } from "../storage/storage";
import type { EstimateFooter } from "../api/types";
import { CalculatorsPanel, FormulaBar, formulaBarInput } from "../formulas";
import { effectiveModeMask, serializeModeMask } from "../modes/modes";
import { useEstimateEditorStore } from "./editorStore";
import { EditorRibbon, StatusBar } from "./EditorRibbon";
import { EstimateGrid, type EstimateGridHandle, type LinesChange } from "./EstimateGrid";
import { duplicateLine, findLines, insertLineAbove, insertLineBelow, rowAsTsv } from "./lineOps";
import {
  lineMatchesCategory,
  newLineKey,
  type CategoryFilter,
  type EditorData,
  type EditorLine,
} from "../lines/lineModel";
import { parseRowFormat, serializeRowFormat, toggleRowBold, type RowFormat } from "./rowFormat";
import { ProposalPanel } from "../proposal/ProposalPanel";
import { isMissingEstimateError, MissingEstimate } from "../shell/MissingEstimate";
import { OpeningFileStatus, whileOpening } from "../shell/openingFile";
import { TotalsPanel } from "./TotalsPanel";
import { useFocusOnItsLine } from "./grid/useFocusOnItsLine";
import { useMarkup } from "../lines/useMarkup";
import { clampZoom, readStoredZoom, storeZoom } from "./zoom";

const FOOTER_KEY = "kalvora.footer";

function readCollapsed(): boolean {
  return readStoredText(FOOTER_KEY) === "1";
}

/** The find label: empty without a query, "0" without hits, else the current hit of all. */
export function findLabel(query: string, hits: number, index: number): string {
  if (!query.trim()) return "";
  if (hits === 0) return "0";
  return `${(index % hits) + 1}/${hits}`;
}

// Shortcuts by physical key too, so they work with the Russian layout.
const KEY_CODES: Record<string, string> = {
  s: "KeyS",
  z: "KeyZ",
  y: "KeyY",
  f: "KeyF",
  d: "KeyD",
  c: "KeyC",
  b: "KeyB",
  p: "KeyP",
};
const pressed = (event: KeyboardEvent, key: string) => event.key.toLowerCase() === key || event.code === KEY_CODES[key];

function hasSelectedText(): boolean {
  const active = document.activeElement;
  if (active instanceof HTMLInputElement || active instanceof HTMLTextAreaElement) {
    try {
      if (active.selectionStart !== null && active.selectionStart !== active.selectionEnd) return true;
    } catch {
      // Inputs without a text selection (checkboxes) have none to copy.
    }
  }
  return (window.getSelection()?.toString() ?? "") !== "";
}

export function EstimateEditorPage() {
  const { id } = useParams();
  const estimateId = Number(id);
  const data = useEstimateEditorStore((s) => s.data);
  const error = useEstimateEditorStore((s) => s.error);
  const load = useEstimateEditorStore((s) => s.load);
  const setError = useEstimateEditorStore((s) => s.setError);
  const navigate = useNavigate();

  // The id whose load found no estimate; the store's error may still be another route's.
  const [missingId, setMissingId] = useState<number | null>(null);
  useEffect(() => {
    load(estimateId).catch((e: unknown) => {
      const text = errorText(e);
      if (isMissingEstimateError(text)) setMissingId(estimateId);
      setError(text);
    });
  }, [estimateId, load, setError]);

  // Dropped files: an exchange file or a workbook becomes a new estimate and is opened.
  useEffect(() => {
    let end: (() => void) | null = null;
    let active = true;
    onFileDrop((event) => {
      if (event.type !== "drop") return;
      const path = event.paths[0];
      if (!path) return;
      const opened = async () => {
        if (isExchangeFile(path)) {
          const imported = await whileOpening(path, () => CommandApi.importEstimateVrnx(path));
          addRecentFile({ path, name: imported.estimate.object_name, estimateId: imported.estimate.id });
          navigate(`/editor/${imported.estimate.id}`);
        } else if (fileExtension(path) === "xlsx") {
          navigate(`/editor/${await whileOpening(path, () => CommandApi.importEstimateXlsx(path))}`);
        }
      };
      opened().catch((e: unknown) => setError(errorText(e)));
    }).then(
      (stop) => (active ? (end = stop) : stop()),
      () => undefined,
    );
    return () => {
      active = false;
      end?.();
    };
  }, [navigate, setError]);

  // Only the estimate of this route is drawn; another one still in the store is not this one.
  if (!data || data.estimate.id !== estimateId) {
    return (
      <>
        <OpeningFileStatus className="px-4 pt-4" />
        {missingId === estimateId ? (
          <MissingEstimate key={estimateId} estimateId={estimateId} />
        ) : (
          <p className="p-4 text-sm text-[var(--text-muted)]">{error || "Загрузка…"}</p>
        )}
      </>
    );
  }
  return <EstimateEditor data={data} />;
}

function EstimateEditor({ data }: { data: EditorData }) {
  const { saving, error, canUndo, canRedo, update, undo, redo, flushSave, setError } = useEstimateEditorStore();
  const lines = data.lines;
  const [focused, setFocused] = useState({ row: 0, col: 0 });
  // The focused row stays on its line when lines come or go, as the grid's focus does.
  useFocusOnItsLine(focused, setFocused, lines);
  const [filter, setFilter] = useState<CategoryFilter>("all");
  const [zoom, setZoom] = useState(readStoredZoom);
  const [collapsed, setCollapsed] = useState(readCollapsed);
  const [findText, setFindText] = useState("");
  const [findIndex, setFindIndex] = useState(0);
  const [proposalOpen, setProposalOpen] = useState(false);
  const findRef = useRef<HTMLInputElement>(null);
  const grid = useRef<EstimateGridHandle>(null);
  const mask = useMemo(
    () => effectiveModeMask(data.estimate.mode, data.estimate.mode_mask_json),
    [data.estimate.mode, data.estimate.mode_mask_json],
  );
  const { totals, markupError } = useMarkup(lines, data.footer);
  const hits = useMemo(() => findLines(lines, findText), [lines, findText]);
  const highlight = useMemo(() => new Set(hits), [hits]);
  const live = useRef({ data, focused });
  live.current = { data, focused };

  useEffect(() => {
    document.documentElement.style.setProperty("--table-zoom", String(zoom / 100));
  }, [zoom]);
  useEffect(() => () => void document.documentElement.style.removeProperty("--table-zoom"), []);
  // Going to another page stores what the fields show, the line in hand remembered as left.
  useEffect(() => () => void useEstimateEditorStore.getState().leaveEditor(), []);

  // Grid edits go through the line formulas (the store's recalculation) into one undo step.
  const changeLines = useCallback(
    (next: EditorLine[], how?: LinesChange) =>
      update({ lines: next }, { recalculate: true, joinLastStep: how?.joinLastStep }),
    [update],
  );
  const onFocusCell = useCallback((row: number, col: number) => setFocused({ row, col }), []);
  const toggleTotals = useCallback(() => {
    setCollapsed((was) => {
      // When storage refuses, the panel still follows the toggle for this session.
      tryWriteStoredText(FOOTER_KEY, was ? "0" : "1");
      return !was;
    });
  }, []);

  const rowActions = useMemo(
    () => ({
      duplicate: (row: number) => changeLines(duplicateLine(live.current.data.lines, row)),
      insertAbove: (row: number) =>
        changeLines(insertLineAbove(live.current.data.lines, row, live.current.data.estimate.id)),
      insertBelow: (row: number) =>
        changeLines(insertLineBelow(live.current.data.lines, row, live.current.data.estimate.id)),
      copy: (row: number) => {
        const line = live.current.data.lines[row];
        if (line) void navigator.clipboard?.writeText(rowAsTsv(line));
      },
    }),
    [changeLines],
  );

  // The editor's own shortcuts; Ctrl/Cmd+D without Shift and the grid's keys belong to the grid.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.isComposing || event.keyCode === 229 || !(event.ctrlKey || event.metaKey)) return;
      const state = useEstimateEditorStore.getState();
      const current = state.data;
      const line = current?.lines[live.current.focused.row];
      if (pressed(event, "s")) {
        event.preventDefault();
        void state.flushSave();
      } else if (pressed(event, "z")) {
        event.preventDefault();
        if (event.shiftKey) state.redo();
        else state.undo();
      } else if (pressed(event, "y")) {
        event.preventDefault();
        state.redo();
      } else if (pressed(event, "f")) {
        event.preventDefault();
        findRef.current?.focus();
        findRef.current?.select();
      } else if (pressed(event, "d") && event.shiftKey) {
        event.preventDefault();
        if (current)
          state.update({ lines: duplicateLine(current.lines, live.current.focused.row) }, { recalculate: true });
      } else if (pressed(event, "c")) {
        if (hasSelectedText() || !line || line.name.trim() === "") return;
        event.preventDefault();
        void navigator.clipboard?.writeText(rowAsTsv(line));
      } else if (pressed(event, "p")) {
        event.preventDefault();
        if (current) printEstimate(current.estimate.object_name || "Смета");
      } else if (pressed(event, "b")) {
        event.preventDefault();
        if (!current || !line) return;
        const row = live.current.focused.row;
        state.update({ lines: current.lines.map((l, i) => (i === row ? toggleRowBold(l) : l)) });
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  // Walks every line: only when the bar is shown, and again only when the lines or the row change.
  const barInput = useMemo(
    () => (mask.calculators ? formulaBarInput(lines, focused.row) : null),
    [mask.calculators, lines, focused.row],
  );

  const proposalShown = proposalOpen && mask.proposal;
  const sideOpen = proposalShown || mask.calculators || !collapsed;
  const focusedLine = lines[focused.row];
  const rowFormat = parseRowFormat(focusedLine?.format_json);
  const rowBold = !!(focusedLine?.name_bold || rowFormat.bold);

  const onFormat = (format: RowFormat) => {
    const row = focused.row;
    if (!lines[row]) return;
    const bold = !!format.bold;
    changeLines(
      lines.map((l, i) =>
        i === row ? { ...l, name_bold: bold, format_json: serializeRowFormat({ ...format, bold }) } : l,
      ),
    );
  };

  const findNext = () => {
    // The next hit the filter shows: a focus on a line it hides would let the ribbon, the formula
    // bar and the row keys change a line out of view. The label still counts every hit.
    for (let step = 1; step <= hits.length; step++) {
      const index = (findIndex + step) % hits.length;
      const row = hits[index];
      if (!lineMatchesCategory(lines[row], filter)) continue;
      setFindIndex(index);
      setFocused({ row, col: 0 });
      grid.current?.revealRow(row);
      return;
    }
  };

  const onExport = async (kind: ExportKindId) => {
    // The file is written from the stored estimate: what the screen shows is stored first.
    if (!(await flushSave())) return;
    try {
      const path = await exportEstimate(data.estimate.id, data.estimate.object_name, kind);
      if (path && isExchangeFile(path))
        addRecentFile({ path, name: data.estimate.object_name, estimateId: data.estimate.id });
    } catch (e) {
      setError(errorText(e));
    }
  };

  const rememberPrices = async () => {
    const remember = useEstimateEditorStore.getState().rememberNow;
    for (const line of live.current.data.lines) {
      await remember(line, true).catch(() => null);
    }
  };

  // The new section comes into view with its heading focused and selected, to be named at once.
  const addSection = () => {
    changeLines([
      ...lines,
      {
        key: newLineKey(),
        estimate_id: data.estimate.id,
        sort_order: lines.length,
        line_type: "section",
        category: "work",
        name: "Новый раздел",
        unit: "",
      },
    ]);
    grid.current?.focusCell(lines.length, 0);
  };

  return (
    <div className="editor-page flex h-full min-h-0 flex-col gap-2">
      <EditorRibbon
        data={data}
        saving={saving}
        canFormat={lines.length > 0}
        categoryFilter={filter}
        rowFormat={rowFormat}
        rowBold={rowBold}
        canUndo={canUndo}
        canRedo={canRedo}
        findText={findText}
        findLabel={findLabel(findText, hits.length, findIndex)}
        proposalLayer={mask.proposal}
        findRef={findRef}
        onCategoryFilter={setFilter}
        onObjectName={(object_name) => update((d) => ({ ...d, estimate: { ...d.estimate, object_name } }))}
        onAddSection={addSection}
        onExport={(kind) => void onExport(kind)}
        onPrint={() => printEstimate(data.estimate.object_name || "Смета")}
        onFormat={onFormat}
        onMode={(mode, modeMask) =>
          update((d) => ({ ...d, estimate: { ...d.estimate, mode, mode_mask_json: serializeModeMask(modeMask) } }))
        }
        onUndo={undo}
        onRedo={redo}
        onFindText={(text) => {
          setFindText(text);
          setFindIndex(0);
        }}
        onFindNext={findNext}
        onOpenProposal={() => setProposalOpen(true)}
      />
      <OpeningFileStatus className="no-print" />
      {error && <p className="editor-error no-print text-sm text-red-600">{error}</p>}
      <div className="editor-body flex min-h-0 flex-1 gap-2">
        <div className="editor-main flex min-h-0 min-w-0 flex-1 flex-col">
          <EstimateGrid
            ref={grid}
            lines={lines}
            onChange={changeLines}
            objectName={data.estimate.object_name}
            categoryFilter={filter}
            onFocusCell={onFocusCell}
            grandTotal={totals.grand}
            totalsCollapsed={collapsed}
            onShowTotals={toggleTotals}
            highlightRows={highlight}
            mask={mask}
            {...rowActions}
          />
          {barInput && (
            <FormulaBar
              {...barInput}
              onChange={(formula) => {
                const row = focused.row;
                const lines = (d: EditorData) => d.lines.map((l, i) => (i === row ? { ...l, formula } : l));
                update((d) => ({ ...d, lines: lines(d) }), { recalculate: true });
              }}
            />
          )}
        </div>
        {/* The panels share one column beside the grid, which scrolls as a whole, so the grid
            keeps its width and height whichever of them are open. */}
        <div
          className={
            sideOpen ? "editor-side flex min-h-0 w-72 shrink-0 flex-col gap-2 overflow-y-auto" : "editor-side contents"
          }
        >
          {proposalShown && (
            <ProposalPanel
              data={data}
              onClose={() => setProposalOpen(false)}
              onPersist={(kp_json) => update((d) => ({ ...d, estimate: { ...d.estimate, kp_json } }))}
            />
          )}
          {mask.calculators && (
            <CalculatorsPanel
              json={data.estimate.calc_params_json}
              onChange={(calc_params_json) =>
                update((d) => ({ ...d, estimate: { ...d.estimate, calc_params_json } }), { recalculate: true })
              }
            />
          )}
          <TotalsPanel
            footer={data.footer}
            totals={totals}
            markupError={markupError}
            onChange={(footer: EstimateFooter) => update({ footer })}
            collapsed={collapsed}
            onToggle={toggleTotals}
            onRememberPrices={() => void rememberPrices()}
          />
        </div>
      </div>
      <StatusBar
        saving={saving}
        zoom={zoom}
        onZoom={(value) => {
          const z = clampZoom(value);
          storeZoom(z);
          setZoom(z);
        }}
      />
    </div>
  );
}
