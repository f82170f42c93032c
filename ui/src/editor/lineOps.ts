// Line-list operations of the grid and the editor page.
import { blankLine, newLineKey, renumberLines, type EditorLine } from "../lines/lineModel";

export function duplicateLine(lines: EditorLine[], position: number): EditorLine[] {
  const source = lines[position];
  if (!source) return lines;
  const { id: _id, ...rest } = source;
  void _id;
  const copy: EditorLine = { ...rest, key: newLineKey(), name: source.name ? `${source.name} (копия)` : source.name };
  return renumberLines([...lines.slice(0, position + 1), copy, ...lines.slice(position + 1)]);
}

function insertAt(lines: EditorLine[], at: number, estimateId: number): EditorLine[] {
  return renumberLines([...lines.slice(0, at), blankLine(estimateId, 0), ...lines.slice(at)]);
}

export function insertLineAbove(lines: EditorLine[], position: number, estimateId: number): EditorLine[] {
  return insertAt(lines, Math.max(0, position), estimateId);
}

export function insertLineBelow(lines: EditorLine[], position: number, estimateId: number): EditorLine[] {
  return insertAt(lines, Math.min(lines.length, position + 1), estimateId);
}

function tsvField(value: string | number | null | undefined): string {
  if (value === null || value === undefined) return "";
  const text = typeof value === "number" ? String(value) : value;
  return /[\t\n\r"]/.test(text) ? `"${text.replace(/"/g, '""')}"` : text;
}

export function rowAsTsv(line: EditorLine): string {
  return [line.name, line.unit, line.quantity, line.unit_price, line.fixed_total, line.category, line.line_type]
    .map(tsvField)
    .join("\t");
}

export function findLines(lines: EditorLine[], query: string): number[] {
  const q = query.trim().toLowerCase();
  if (!q) return [];
  const hits: number[] = [];
  lines.forEach((line, i) => {
    if (line.name.toLowerCase().includes(q)) hits.push(i);
  });
  return hits;
}

export function fillDownPatch(column: number, above: EditorLine): Partial<EditorLine> | null {
  switch (column) {
    case 0:
      return { name: above.name };
    case 1:
      return { unit: above.unit };
    case 2:
      return { quantity: above.quantity };
    case 3:
      return { unit_price: above.unit_price };
    case 4:
      return { fixed_total: above.fixed_total };
    default:
      return null;
  }
}

export function isTrailingBlankLine(lines: EditorLine[], position: number): boolean {
  const line = lines[position];
  return position === lines.length - 1 && !!line && line.name.trim() === "" && line.line_type !== "section";
}
