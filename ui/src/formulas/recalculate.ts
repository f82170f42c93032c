// Recalculation of the quantities of formula lines. Lines refer to each other by id, so the
// references form a graph; every walk over it keeps its own stack, as an estimate may chain
// thousands of lines one after another.

import type { EstimateLine } from "../api/types";
import { calculatorVariables, parseCalcParams, type CalculatorVariables } from "./calcParams";
import {
  lineReferenceNodes,
  lineReferenceText,
  parsedFormula,
  readFormula,
  type LineField,
  type LineFormulaNode,
  type LineReferenceNode,
} from "./lineFormula";

/** What the formulas read of a line; the editor's lines may leave any of it unset. */
export type FormulaLine = Partial<Pick<EstimateLine, "id" | "formula" | "quantity" | "unit_price">>;

export type FormulaEnvironment = Map<string, number>;

const hasId = <T extends { id?: number | null }>(line: T): line is T & { id: number } => line.id != null;

/** The lines by id, each id once (its first line counts), with their formulas parsed once. */
interface FormulaGraph {
  ids: number[];
  index: Map<number, number>;
  nodes: (LineFormulaNode | null)[];
  references: (readonly LineReferenceNode[])[];
}

const noReferences: readonly LineReferenceNode[] = [];

function formulaGraph(lines: readonly FormulaLine[]): FormulaGraph {
  const graph: FormulaGraph = { ids: [], index: new Map(), nodes: [], references: [] };
  for (const line of lines) {
    if (!hasId(line) || graph.index.has(line.id)) continue;
    const parsed = readFormula(line.formula);
    graph.index.set(line.id, graph.ids.length);
    graph.ids.push(line.id);
    graph.nodes.push(parsed?.node ?? null);
    graph.references.push(parsed?.references ?? noReferences);
  }
  return graph;
}

/**
 * The ids of the lines on a reference cycle or leading into one (price references count like
 * quantity ones), in list order.
 */
export function findFormulaCycles(lines: readonly FormulaLine[]): number[] {
  const graph = formulaGraph(lines);
  const marked = cycleMarks(graph);
  return graph.ids.filter((_, i) => marked[i] === 1);
}

// Lines that lead into no cycle are peeled off from the ends of their chains: a line whose
// references are all peeled is peeled itself. What is never peeled is on or leads into a cycle.
function cycleMarks({ ids, index, references }: FormulaGraph): Uint8Array {
  const count = ids.length;
  // The distinct targets of every line (ids no line has left out), as indexes.
  const targets: number[] = [];
  const targetsStart = new Int32Array(count + 1);
  const lastSeenBy = new Int32Array(count).fill(-1);
  for (let i = 0; i < count; i++) {
    for (const ref of references[i]) {
      const t = index.get(ref.id);
      if (t === undefined || lastSeenBy[t] === i) continue;
      lastSeenBy[t] = i;
      targets.push(t);
    }
    targetsStart[i + 1] = targets.length;
  }
  // The referrers of every line, grouped by the line they refer to.
  const referrersStart = new Int32Array(count + 1);
  for (const t of targets) referrersStart[t + 1] += 1;
  for (let i = 0; i < count; i++) referrersStart[i + 1] += referrersStart[i];
  const referrers = new Int32Array(targets.length);
  const fill = referrersStart.slice(0, count);
  for (let i = 0; i < count; i++) {
    for (let k = targetsStart[i]; k < targetsStart[i + 1]; k++) referrers[fill[targets[k]]++] = i;
  }

  // How many targets of each line are not peeled yet.
  const unpeeled = new Int32Array(count);
  const ready: number[] = [];
  for (let i = 0; i < count; i++) {
    unpeeled[i] = targetsStart[i + 1] - targetsStart[i];
    if (unpeeled[i] === 0) ready.push(i);
  }
  const marked = new Uint8Array(count).fill(1);
  while (ready.length > 0) {
    const i = ready.pop()!;
    marked[i] = 0;
    for (let k = referrersStart[i]; k < referrersStart[i + 1]; k++) {
      const r = referrers[k];
      if (--unpeeled[r] === 0) ready.push(r);
    }
  }
  return marked;
}

/** The calculator values plus the current quantity and price of every line the formula names. */
export function formulaEnvironment(
  line: Pick<FormulaLine, "formula">,
  variables: CalculatorVariables,
  quantities: ReadonlyMap<number, number>,
  prices: ReadonlyMap<number, number>,
): FormulaEnvironment {
  const env: FormulaEnvironment = new Map(variables);
  const node = parsedFormula(line.formula);
  for (const { id } of node ? lineReferenceNodes(node) : []) {
    env.set(lineReferenceText(id, "qty"), quantities.get(id) ?? 0);
    env.set(lineReferenceText(id, "price"), prices.get(id) ?? 0);
  }
  return env;
}

/** Names the environment lacks read 0; a division by zero gives 0. */
export function evaluateFormulaNode(node: LineFormulaNode, env: ReadonlyMap<string, number>): number {
  return evaluateWith(
    node,
    (name) => env.get(name),
    (id, field) => env.get(lineReferenceText(id, field)),
  );
}

function evaluateWith(
  root: LineFormulaNode,
  readName: (name: string) => number | undefined,
  readLine: (id: number, field: LineField) => number | undefined,
): number {
  // Post-order with an explicit stack: an operation is met once to push its operands (left on
  // top) and once more, marked, to combine their values.
  const values: number[] = [];
  const nodes: LineFormulaNode[] = [root];
  const combine: boolean[] = [false];
  while (nodes.length > 0) {
    const n = nodes.pop()!;
    const ready = combine.pop()!;
    if (n.kind === "num") values.push(n.value);
    else if (n.kind === "var") values.push(readName(n.name) ?? 0);
    else if (n.kind === "line") values.push(readLine(n.id, n.field) ?? 0);
    else if (!ready) {
      nodes.push(n, n.right, n.left);
      combine.push(true, false, false);
    } else {
      const right = values.pop()!;
      const left = values.pop()!;
      values.push(applyOperator(n.op, left, right));
    }
  }
  return values[0];
}

function applyOperator(op: string, left: number, right: number): number {
  switch (op) {
    case "+":
      return left + right;
    case "-":
      return left - right;
    case "*":
      return left * right;
    default:
      return right === 0 ? 0 : left / right;
  }
}

/** 15 significant digits, so that 0.1 + 0.2 shows as 0.3; a value that is not finite is 0. */
export function roundFormulaResult(value: number): number {
  if (!Number.isFinite(value)) return 0;
  return Number(value.toPrecision(15));
}

/**
 * The lines with the quantity of every working formula recomputed; a line on or leading into a
 * reference cycle gets 0. Lines whose quantity does not change are handed back as they came, and
 * without any formula the list itself.
 */
export function recalculateLineFormulas<L extends FormulaLine>(
  lines: readonly L[],
  calcParamsJson: string | null | undefined,
): L[] {
  const read = formulaReadLines(lines);
  if (read === null) return lines as L[];
  const { index, marked, quantities } = computedQuantities(read, calculatorVariables(parseCalcParams(calcParamsJson)));
  return lines.map((line) => {
    if (!hasId(line) || line.formula == null || line.formula.trim() === "") return line;
    const i = index.get(line.id)!;
    const quantity = marked[i] ? 0 : quantities[i];
    return line.quantity === quantity ? line : { ...line, quantity };
  });
}

const hasFormula = (line: FormulaLine): boolean => line.formula != null && line.formula.trim() !== "";

/**
 * The lines a recalculation has to look at, in list order: every line whose id is the id of a
 * line with a formula or is named by one. Only lines with a formula change, and what they read
 * is the lines they name, so the rest of a long estimate is left out. Null when no line has a
 * formula.
 */
function formulaReadLines<L extends FormulaLine>(lines: readonly L[]): readonly L[] | null {
  let ids: Set<number> | null = null;
  for (const line of lines) {
    if (!hasId(line) || !hasFormula(line)) continue;
    ids ??= new Set();
    ids.add(line.id);
    for (const ref of readFormula(line.formula)?.references ?? noReferences) ids.add(ref.id);
  }
  if (ids === null) return null;
  const read = lines.filter((line) => hasId(line) && ids.has(line.id));
  return read.length === lines.length ? lines : read;
}

/** The quantities of the lines' graph with every working formula computed, and the cycle marks. */
function computedQuantities(lines: readonly FormulaLine[], variables: CalculatorVariables) {
  const graph = formulaGraph(lines);
  const { index, nodes, references } = graph;
  const count = graph.ids.length;
  const marked = cycleMarks(graph);

  const quantities = new Float64Array(count);
  const prices = new Float64Array(count);
  const filled = new Uint8Array(count);
  for (const line of lines) {
    if (!hasId(line)) continue;
    const i = index.get(line.id)!;
    if (filled[i]) continue;
    filled[i] = 1;
    quantities[i] = line.quantity ?? 0;
    prices[i] = line.unit_price ?? 0;
  }
  const readName = (name: string) => variables.get(name);
  const readLine = (id: number, field: LineField) => {
    const i = index.get(id);
    return i === undefined ? 0 : field === "qty" ? quantities[i] : prices[i];
  };

  // Depth-first over quantity references, each line computed once after the lines it reads.
  // The stack holds i to look at line i and ~i to compute it once the lines it reads are done.
  // Unmarked lines lead into no cycle, so the walk always ends.
  const finished = new Uint8Array(count);
  const stack: number[] = [];
  for (let start = 0; start < count; start++) {
    if (marked[start] || finished[start]) continue;
    stack.push(start);
    while (stack.length > 0) {
      const top = stack.pop()!;
      const i = top < 0 ? ~top : top;
      const node = nodes[i];
      if (finished[i]) continue;
      if (!node) {
        finished[i] = 1;
      } else if (top >= 0) {
        stack.push(~i);
        for (const ref of references[i]) {
          if (ref.field !== "qty") continue;
          const t = index.get(ref.id);
          if (t !== undefined && !marked[t] && !finished[t]) stack.push(t);
        }
      } else {
        quantities[i] = roundFormulaResult(evaluateWith(node, readName, readLine));
        finished[i] = 1;
      }
    }
  }

  return { index, marked, quantities };
}
