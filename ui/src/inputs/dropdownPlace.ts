// Where a suggestion list opens beside its input, kept inside the window.

export interface Place {
  left: number;
  top: number;
  width: number;
}

// An entry of the name list is 2.25rem high (.autocomplete-item), the list at most 18rem with its border.
const NAME_ENTRY_HEIGHT = 36;
const NAME_LIST_MAX = 288;

/** Under the input, or above it when the entries would pass the window's bottom edge. */
export function nameListPlace(
  rect: DOMRect,
  windowWidth: number,
  windowHeight: number,
  entries: number,
): Place & { maxHeight: number } {
  const width = Math.min(Math.max(rect.width, 420), 560, windowWidth - 24);
  let left = rect.left;
  if (left + width > windowWidth - 12) left = Math.max(12, windowWidth - 12 - width);
  const height = Math.min(NAME_ENTRY_HEIGHT * entries + 2, NAME_LIST_MAX);
  const below = windowHeight - 8 - (rect.bottom + 2);
  const above = rect.top - 2 - 8;
  // At least one entry shows whatever room there is; the rest scroll inside the list.
  const least = NAME_ENTRY_HEIGHT + 2;
  if (height <= below || below >= above)
    return { left, top: rect.bottom + 2, width, maxHeight: Math.max(Math.min(height, below), least) };
  const shown = Math.max(Math.min(height, above), least);
  return { left, top: rect.top - 2 - shown, width, maxHeight: shown };
}

export function unitListPlace(
  rect: DOMRect,
  full: boolean,
  entries: number,
  windowWidth: number,
  windowHeight: number,
): Place & { maxHeight: number } {
  const width = Math.max(rect.width, full ? 220 : 120);
  let left = rect.left;
  if (left + width > windowWidth - 8) left = Math.max(8, windowWidth - 8 - width);
  const height = Math.min(32 * entries + 40, 280);
  let top = rect.bottom + 2;
  if (top + height > windowHeight - 8) top = Math.max(8, rect.top - 2 - height);
  return { left, top, width, maxHeight: height };
}
