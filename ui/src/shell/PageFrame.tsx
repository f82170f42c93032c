import type { ReactNode, Ref } from "react";
import { OpeningFileStatus } from "./openingFile";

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
      {/* A file opened from anywhere (the list, the shortcut) is named here while its import runs. */}
      <OpeningFileStatus className="px-3" />
      <div ref={bodyRef} className="page-body min-h-0 flex-1 overflow-y-auto overscroll-contain">
        {children}
      </div>
    </div>
  );
}
