import { PageFrame } from "../shell/PageFrame";

/** The frame and heading of a page whose content is not here yet. */
export function PendingPage({ heading }: { heading: string }) {
  return (
    <PageFrame
      toolbar={
        <div className="panel flex items-center gap-3 px-3 py-2">
          <h1 className="text-base font-semibold text-[var(--text)]">{heading}</h1>
        </div>
      }
    />
  );
}
