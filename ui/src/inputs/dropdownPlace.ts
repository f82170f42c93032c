// Where a suggestion list opens beside its input, kept inside the window.

export interface Place {
  left: number;
  top: number;
  width: number;
}

export function nameListPlace(rect: DOMRect, windowWidth: number): Place {
  const width = Math.min(Math.max(rect.width, 420), 560, windowWidth - 24);
  let left = rect.left;
  if (left + width > windowWidth - 12) left = Math.max(12, windowWidth - 12 - width);
  return { left, top: rect.bottom + 2, width };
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
