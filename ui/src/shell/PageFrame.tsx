import type { ReactNode, Ref } from "react";

interface PageFrameProps {
  toolbar?: ReactNode;
  children?: ReactNode;
  /** The scrolling body, for pages that keep their scroll place. */
  bodyRef?: Ref<HTMLDivElement>;
}

export function PageFrame({ toolbar, children, bodyRef }: PageFrameProps) {
  return (
    <div className="page-frame flex h-full min-h-0 flex-col gap-3">
      {toolbar}
      <div ref={bodyRef} className="page-body min-h-0 flex-1 overflow-y-auto overscroll-contain">
        {children}
      </div>
    </div>
  );
}
