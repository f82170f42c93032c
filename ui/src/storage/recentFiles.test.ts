import { afterEach, describe, expect, it, vi } from "vitest";
import { addRecentFile, readRecentFiles } from "./recentFiles";

const entry = (n: number) => ({ path: `/f/${n}.vrnx`, name: `Объект ${n}`, estimateId: n });

describe("recent files", () => {
  afterEach(() => vi.useRealTimers());

  it("reads damaged storage as an empty list", () => {
    for (const text of ["{oops", '{"path":"x"}', "null", "7"]) {
      localStorage.setItem("kalvora.recent", text);
      expect(readRecentFiles()).toEqual([]);
    }
    localStorage.setItem(
      "kalvora.recent",
      JSON.stringify([
        null,
        { path: 3 },
        { path: "/n.vrnx", name: { a: 1 } },
        { path: "/ok.vrnx", name: "ok", estimateId: 1 },
      ]),
    );
    expect(readRecentFiles().map((e) => e.path)).toEqual(["/ok.vrnx"]);
  });

  it("puts a known path first with a new time and keeps eight entries", () => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date("2024-03-01T09:05:07.123Z"));
    for (let n = 1; n <= 8; n++) addRecentFile(entry(n));
    expect(readRecentFiles()[0]).toEqual({ ...entry(8), openedAt: "2024-03-01T09:05:07.123Z" });

    vi.setSystemTime(new Date("2024-03-02T10:00:00.000Z"));
    addRecentFile(entry(3));
    const list = readRecentFiles();
    expect(list.map((e) => e.estimateId)).toEqual([3, 8, 7, 6, 5, 4, 2, 1]);
    expect(list[0].openedAt).toBe("2024-03-02T10:00:00.000Z");

    addRecentFile(entry(9));
    expect(readRecentFiles().map((e) => e.estimateId)).toEqual([9, 3, 8, 7, 6, 5, 4, 2]);
  });

  it("replaces an unreadable list on the next addition", () => {
    localStorage.setItem("kalvora.recent", "garbage");
    addRecentFile(entry(1));
    expect(readRecentFiles().map((e) => e.path)).toEqual(["/f/1.vrnx"]);
  });
});
