import type { MouseEvent } from "react";

/**
 * The mouse-down handler of a number field: a field that the pointer gives the focus selects its
 * text, as the keyboard's focus does, so the figure typed next replaces the one shown instead of
 * joining it wherever the click put the caret ("0" and a typed 450 made 4500). A click in the
 * field that already has the focus places the caret as usual, for editing inside a number.
 */
export function selectOnPointerFocus(event: MouseEvent<HTMLInputElement>): void {
  const field = event.currentTarget;
  if (event.button !== 0 || field.disabled || document.activeElement === field) return;
  event.preventDefault();
  field.focus();
  field.select();
}
