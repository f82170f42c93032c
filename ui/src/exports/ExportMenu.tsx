import { useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { useEscapeClose } from "../shell/useEscapeClose";
import { exportKinds, type ExportKindId } from "./exports";

const MENU_WIDTH = 240;
const MENU_HEIGHT = 196;
const GAP = 6;
const EDGE = 8;

interface ExportMenuProps {
  /** The trigger button's class and content. */
  className?: string;
  children: ReactNode;
  title?: string;
  onSelect: (kind: ExportKindId) => void;
}

export interface MenuPlace {
  left: number;
  top: number;
}

/** Right-aligned under the trigger, flipped above it when it would run past the window's bottom. */
export function exportMenuPlace(trigger: Pick<DOMRect, "top" | "bottom" | "right">, windowHeight: number): MenuPlace {
  const left = Math.max(EDGE, trigger.right - MENU_WIDTH);
  const below = trigger.bottom + GAP;
  const top = below + MENU_HEIGHT > windowHeight ? Math.max(EDGE, trigger.top - MENU_HEIGHT - GAP) : below;
  return { left, top };
}

export function ExportMenu({ className, children, title, onSelect }: ExportMenuProps) {
  const [place, setPlace] = useState<MenuPlace | null>(null);
  const triggerRef = useRef<HTMLButtonElement>(null);
  const menuRef = useRef<HTMLDivElement>(null);
  const open = place !== null;
  useEscapeClose(
    open,
    () => setPlace(null),
    () => triggerRef.current,
  );

  const toggle = () => {
    if (open || !triggerRef.current) return setPlace(null);
    setPlace(exportMenuPlace(triggerRef.current.getBoundingClientRect(), window.innerHeight));
  };

  useLayoutEffect(() => {
    if (!open) return;
    const onPress = (event: PointerEvent) => {
      const target = event.target as Node;
      if (triggerRef.current?.contains(target) || menuRef.current?.contains(target)) return;
      setPlace(null);
    };
    document.addEventListener("pointerdown", onPress);
    return () => document.removeEventListener("pointerdown", onPress);
  }, [open]);

  return (
    <>
      <button
        ref={triggerRef}
        type="button"
        className={className}
        title={title}
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={toggle}
      >
        {children}
      </button>
      {place &&
        createPortal(
          <div
            ref={menuRef}
            role="menu"
            className="export-menu panel fixed z-[1000] flex flex-col py-1 shadow-lg"
            style={{ left: place.left, top: place.top, width: MENU_WIDTH }}
          >
            {exportKinds.map((kind) => (
              <button
                key={kind.kind}
                type="button"
                role="menuitem"
                className="flex flex-col items-start rounded-none border-0 bg-transparent px-3 py-1.5 text-left hover:bg-[var(--accent-soft)]"
                onClick={() => {
                  setPlace(null);
                  onSelect(kind.kind);
                }}
              >
                <span className="text-[var(--text)]">{kind.label}</span>
                <span className="text-xs text-[var(--text-muted)]">{kind.hint}</span>
              </button>
            ))}
          </div>,
          document.body,
        )}
    </>
  );
}
