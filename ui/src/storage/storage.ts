// The one way the interface reads and writes localStorage. Reads never throw: storage that is
// unavailable or holds damaged text reads as nothing. Writes let a full or refused storage fail,
// except the best-effort one for choices that may just hold for the session.

/** The text stored under `key`; null when there is none or storage cannot be read. */
export function readStoredText(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

/** The JSON value stored under `key`: `absent` when there is none, undefined when it cannot be read. */
export function readStoredJson(key: string, absent: unknown): unknown {
  try {
    const text = localStorage.getItem(key);
    return text === null ? absent : (JSON.parse(text) as unknown);
  } catch {
    return undefined;
  }
}

export function writeStoredText(key: string, text: string): void {
  localStorage.setItem(key, text);
}

/** Stores the text if storage takes it; false when it does not (the caller carries on). */
export function tryWriteStoredText(key: string, text: string): boolean {
  try {
    localStorage.setItem(key, text);
    return true;
  } catch {
    return false;
  }
}

export function writeStoredJson(key: string, value: unknown): void {
  writeStoredText(key, JSON.stringify(value));
}
