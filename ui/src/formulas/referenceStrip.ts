// The formula bar's row of line references is one button row high and may hold thousands of
// buttons in wrapped rows. The wheel moves it by whole rows (a wheel notch is taller than the
// strip, so a free scroll steps over rows), and the arrow keys, Home and End move between the
// buttons, so every line can be reached.
import { useEffect, type KeyboardEvent, type RefObject } from "react";

/** One reference button: the line it names, its row number and its name. */
export interface ReferenceLine {
  id: number;
  row: number;
  name: string;
}

/** What a button in the strip shows, and the line it names. */
interface ShownReference {
  id: number;
  text: string;
  title: string;
}

const shown = new WeakMap<Element, ShownReference>();

/** The line id of a reference button of the strip, or null for anything else. */
export function referenceIdOf(strip: HTMLElement, target: EventTarget | null): number | null {
  const button = target instanceof Element ? target.closest("button") : null;
  if (!button || button.parentElement !== strip) return null;
  return shown.get(button)?.id ?? null;
}

/**
 * Makes the strip's buttons those of `lines`, in order: one per line, labelled "строка" and its
 * row, titled with its name. A long estimate offers thousands: buttons of lines still offered are
 * kept and only what differs is touched, so a keystroke or a move to another row costs what
 * changed, not a button per line.
 */
export function syncReferenceButtons(strip: HTMLElement, lines: readonly ReferenceLine[], className: string): void {
  const children = strip.children;
  const shows = (child: Element | undefined, line: ReferenceLine) => {
    const was = child && shown.get(child);
    return (
      !!was &&
      was.id === line.id &&
      was.text === `строка${line.row}` &&
      was.title === (line.name || `строка ${line.row}`)
    );
  };
  // The buttons that already stand right at both ends stay untouched: a move to another row or
  // an edit changes a few buttons in between.
  let head = 0;
  while (head < lines.length && head < children.length && shows(children[head], lines[head])) head++;
  let tail = 0;
  while (
    tail < lines.length - head &&
    tail < children.length - head &&
    shows(children[children.length - 1 - tail], lines[lines.length - 1 - tail])
  )
    tail++;
  const middle = lines.slice(head, lines.length - tail);
  const end = children.length - tail;

  const wanted = new Map<number, number>();
  for (const line of middle) wanted.set(line.id, (wanted.get(line.id) ?? 0) + 1);
  // The buttons to keep, by line id in their order; the rest go first, so the kept ones need
  // no moving when lines were only taken away.
  const kept = new Map<number, HTMLElement[]>();
  for (const child of Array.from({ length: end - head }, (_, i) => children[head + i])) {
    const id = shown.get(child)?.id;
    const left = id === undefined ? 0 : (wanted.get(id) ?? 0);
    if (id === undefined || left === 0) {
      child.remove();
      continue;
    }
    wanted.set(id, left - 1);
    const list = kept.get(id);
    if (list) list.push(child as HTMLElement);
    else kept.set(id, [child as HTMLElement]);
  }
  // An empty strip is filled off the page and put in at once, as one change to lay out.
  const into = children.length === 0 ? document.createDocumentFragment() : strip;
  let at: Element | null = children[head] ?? null;
  for (const line of middle) {
    const text = `строка${line.row}`;
    const title = line.name || `строка ${line.row}`;
    let button = kept.get(line.id)?.shift();
    if (!button) {
      const made = document.createElement("button");
      made.type = "button";
      button = made;
      button.className = className;
      button.title = title;
      button.textContent = text;
      shown.set(button, { id: line.id, text, title });
    } else {
      const was = shown.get(button)!;
      if (was.text !== text) button.textContent = text;
      if (was.title !== title) button.title = title;
      if (was.text !== text || was.title !== title) shown.set(button, { id: line.id, text, title });
    }
    if (button === at) at = at.nextElementSibling;
    else into.insertBefore(button, at);
  }
  if (into !== strip) strip.append(into);
}

export interface ButtonBox {
  top: number;
  left: number;
  width: number;
}

/** The button a key moves to from button `from`, or null when the key is not ours or leads nowhere. */
export function referenceKeyTarget(boxes: readonly ButtonBox[], from: number, key: string): number | null {
  const last = boxes.length - 1;
  let to: number | null = null;
  if (key === "ArrowLeft") to = from - 1;
  else if (key === "ArrowRight") to = from + 1;
  else if (key === "Home") to = 0;
  else if (key === "End") to = last;
  else if (key === "ArrowDown" || key === "ArrowUp") {
    // The button of the next or previous row whose middle lies nearest above this one's middle.
    const down = key === "ArrowDown";
    const step = down ? 1 : -1;
    let i = from + step;
    while (i >= 0 && i <= last && boxes[i].top === boxes[from].top) i += step;
    if (i < 0 || i > last) return null;
    const row = boxes[i].top;
    const middle = boxes[from].left + boxes[from].width / 2;
    let best = i;
    for (let j = i; j >= 0 && j <= last && boxes[j].top === row; j += step) {
      const distance = (b: ButtonBox) => Math.abs(b.left + b.width / 2 - middle);
      if (distance(boxes[j]) < distance(boxes[best])) best = j;
    }
    to = best;
  }
  return to === null || to < 0 || to > last || to === from ? null : to;
}

const box = (el: HTMLElement): ButtonBox => ({ top: el.offsetTop, left: el.offsetLeft, width: el.offsetWidth });

/** Scrolls the strip so the row holding `button` stands at its top. */
function showRowOf(strip: HTMLElement, button: HTMLElement) {
  const first = strip.firstElementChild as HTMLElement | null;
  strip.scrollTop = button.offsetTop - (first?.offsetTop ?? 0);
}

/** Arrow keys, Home and End on a reference button move the focus to another one. */
export function onReferenceKey(event: KeyboardEvent<HTMLElement>) {
  const strip = event.currentTarget;
  const buttons = [...strip.children] as HTMLElement[];
  const from = buttons.indexOf(event.target as HTMLElement);
  if (from < 0) return;
  const to = referenceKeyTarget(buttons.map(box), from, event.key);
  if (to === null) {
    if (event.key.startsWith("Arrow") || event.key === "Home" || event.key === "End") event.preventDefault();
    return;
  }
  event.preventDefault();
  buttons[to].focus({ preventScroll: true });
  showRowOf(strip, buttons[to]);
}

// A touchpad sends many small movements: one row per this many pixels of them.
const WHEEL_ROW_PX = 30;

/** The wheel over the strip moves it one row of buttons per notch. */
export function useRowWheel(strip: RefObject<HTMLElement | null>, active: boolean) {
  useEffect(() => {
    const el = strip.current;
    if (!el || !active) return;
    let pending = 0;
    const onWheel = (event: WheelEvent) => {
      const first = el.firstElementChild as HTMLElement | null;
      if (!first || event.deltaY === 0) return;
      // The distance between rows: from the first button to the first one of the next row.
      let next = first.nextElementSibling as HTMLElement | null;
      while (next && next.offsetTop === first.offsetTop) next = next.nextElementSibling as HTMLElement | null;
      if (!next) return;
      const pitch = next.offsetTop - first.offsetTop;
      const end = el.scrollHeight - el.clientHeight;
      const down = event.deltaY > 0;
      if ((down && el.scrollTop >= end - 1) || (!down && el.scrollTop <= 0)) return;
      event.preventDefault();
      const delta = event.deltaY * (event.deltaMode === 1 ? 16 : event.deltaMode === 2 ? el.clientHeight : 1);
      if (Math.sign(pending) !== Math.sign(delta)) pending = 0;
      pending += delta;
      // A notch of a mouse wheel is worth one row, whatever distance it stands for.
      if (Math.abs(pending) < WHEEL_ROW_PX) return;
      pending = 0;
      const row = Math.round(el.scrollTop / pitch) + (down ? 1 : -1);
      el.scrollTop = Math.max(0, Math.min(end, row * pitch));
    };
    el.addEventListener("wheel", onWheel, { passive: false });
    return () => el.removeEventListener("wheel", onWheel);
  }, [strip, active]);
}
