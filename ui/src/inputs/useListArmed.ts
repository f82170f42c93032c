import { useEffect, useState } from "react";

/**
 * How long a list that has just appeared lets presses through to what lies beneath it. A press
 * that soon was aimed at the cell the list now covers, not at an entry: the focus reached the
 * field by Enter and its list opened while the pointer was on its way to another row.
 */
export const LIST_ARM_MS = 500;

/**
 * Whether a suggestion list's entries take presses yet, for the list that calls it: false until
 * it has been on screen for LIST_ARM_MS. While false, the list lets presses through
 * (`pointer-events: none`) and an entry pressed takes nothing; keys work at once.
 */
export function useListArmed(): boolean {
  const [armed, setArmed] = useState(false);
  useEffect(() => {
    const arm = setTimeout(() => setArmed(true), LIST_ARM_MS);
    return () => clearTimeout(arm);
  }, []);
  return armed;
}
