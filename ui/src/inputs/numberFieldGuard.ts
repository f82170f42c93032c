import { readNumberInput } from "./numberText";

/** Marks an input whose text must stay a number as typed (the grid's cells, the panel's fields). */
const NUMBER_FIELD = "data-number-field";

/** The text an insertion would leave in the field; null for an event that inserts no text. */
function textAfter(field: HTMLInputElement, event: InputEvent): string | null {
  // A composition's text cannot be refused before it ends; the field's own check takes it after.
  if (!event.inputType.startsWith("insert") || event.inputType === "insertCompositionText") return null;
  const data = event.data ?? event.dataTransfer?.getData("text/plain") ?? null;
  if (data === null) return null;
  const start = field.selectionStart ?? field.value.length;
  const end = field.selectionEnd ?? start;
  return field.value.slice(0, start) + data + field.value.slice(end);
}

const guarded = new WeakSet<Document>();

/**
 * A character a number field refuses is refused before it goes in, so the field keeps its text
 * and its selection. Put back after it went in, the text lost its selection: a figure clicked
 * (and so selected), a stray letter, then the figure meant got appended to the old one.
 * One listener for the document serves every number field, at no cost to a row that is drawn.
 */
export function guardNumberFields(doc: Document = document): void {
  if (guarded.has(doc)) return;
  guarded.add(doc);
  doc.addEventListener(
    "beforeinput",
    (event) => {
      const field = event.target;
      if (!(field instanceof HTMLInputElement) || !field.hasAttribute(NUMBER_FIELD)) return;
      const next = textAfter(field, event as InputEvent);
      if (next !== null && !readNumberInput(next).accepted) event.preventDefault();
    },
    true,
  );
}
