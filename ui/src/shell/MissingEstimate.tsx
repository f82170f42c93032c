import { useEffect, useState } from "react";
import { Link } from "react-router";
import { forgetRecentEstimate, readRecentFiles } from "../storage/recentFiles";

const noRowsText = "Query returned no rows";

/** Whether a failed load of an estimate means that it is no longer in the database. */
export function isMissingEstimateError(error: string): boolean {
  return error.includes(noRowsText);
}

/**
 * Shown in place of an estimate that is gone (deleted, or a backup restored without it): says
 * so, drops the recent entries that led here and tells how to bring the file back.
 */
export function MissingEstimate({ estimateId }: { estimateId: number }) {
  // Read when shown, so their files can still be named once the list has dropped them.
  const [gone] = useState(() => readRecentFiles().filter((e) => e.estimateId === estimateId));
  useEffect(() => void forgetRecentEstimate(estimateId), [estimateId]);
  return (
    <div className="missing-estimate panel m-4 flex max-w-[40rem] flex-col gap-2 p-4 text-sm" role="alert">
      <h1 className="text-base font-semibold text-[var(--text)]">Этой сметы больше нет</h1>
      <p className="text-[var(--text-muted)]">
        Смета удалена из программы, поэтому ссылка на неё убрана из «Недавних». Если у вас есть её файл, откройте его
        снова кнопкой «Открыть свой Excel» в списке смет.
      </p>
      {gone.map((entry) => (
        <p key={entry.path} className="break-all text-[var(--text-muted)]">
          Файл: {entry.path}
        </p>
      ))}
      <Link to="/" className="btn-primary self-start rounded px-3 py-1">
        К списку смет
      </Link>
    </div>
  );
}
