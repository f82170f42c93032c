import { create } from "zustand";
import { fileName } from "../api/files";

/** The files whose import runs now, by name, the latest last: every way of opening a file shares it. */
const useOpeningFiles = create<{ names: string[] }>(() => ({ names: [] }));

/** Runs an import of the file and names the file on the page while it runs, whatever becomes of it. */
export async function whileOpening<T>(path: string, run: () => Promise<T>): Promise<T> {
  const entry = fileName(path);
  useOpeningFiles.setState(({ names }) => ({ names: [...names, entry] }));
  try {
    return await run();
  } finally {
    useOpeningFiles.setState(({ names }) => {
      const at = names.lastIndexOf(entry);
      return { names: names.filter((_, i) => i !== at) };
    });
  }
}

/** The name of the file being opened (the latest when several are), or null. */
export function useOpeningFile(): string | null {
  return useOpeningFiles((s) => s.names.at(-1) ?? null);
}

/** "Открывается «…»…" while a file is opened; nothing otherwise. */
export function OpeningFileStatus({ className = "" }: { className?: string }) {
  const name = useOpeningFile();
  if (name === null) return null;
  return (
    <p className={`opening-file-status text-sm text-[var(--text)] ${className}`} role="status" aria-busy="true">
      Открывается «{name}»…
    </p>
  );
}
