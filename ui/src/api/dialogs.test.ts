import { describe, expect, it, vi } from "vitest";
import { openFileDialog } from "./dialogs";
import { askConfirm } from "./bridge";
import { onFileDrop } from "./events";
import { installFakeHost } from "../test/fakeHost";

describe("openFileDialog", () => {
  it.each([
    ["/a/b.vrnx", "/a/b.vrnx"],
    [null, null],
    [["/a", "/b"], null],
  ])("answer %j gives %j", async (answer, result) => {
    const host = installFakeHost({ "plugin:dialog|open": () => answer });
    await expect(openFileDialog({ filters: [{ name: "Excel", extensions: ["xlsx"] }] })).resolves.toEqual(result);
    expect(host.callsOf("plugin:dialog|open")[0]).toEqual({
      options: { multiple: false, filters: [{ name: "Excel", extensions: ["xlsx"] }] },
    });
  });
});

describe("askConfirm", () => {
  it.each([
    [Promise.resolve(true), true],
    [Promise.resolve(false), false],
    [true, true],
    [undefined, false],
  ])("waits for the host's answer %#", async (answer, yes) => {
    const confirm = vi.spyOn(window, "confirm").mockImplementation(() => answer as boolean);
    await expect(askConfirm("Удалить?")).resolves.toBe(yes);
    expect(confirm).toHaveBeenCalledWith("Удалить?");
    confirm.mockRestore();
  });
});

describe("onFileDrop", () => {
  it("reports the four drag events and ends all subscriptions with one call", async () => {
    const host = installFakeHost();
    const seen: unknown[] = [];
    const end = await onFileDrop((e) => seen.push(e));
    host.emit("vornex://drag-enter", { paths: ["/a.vrnx"], position: { x: 5, y: 6 } });
    host.emit("vornex://drag-over", { position: { x: 7, y: 8 } });
    host.emit("vornex://drag-drop", { paths: ["/a.vrnx", 3], position: { x: 9, y: 10 } });
    host.emit("vornex://drag-leave");
    expect(seen).toEqual([
      { type: "enter", paths: ["/a.vrnx"], position: { x: 5, y: 6 } },
      { type: "over", position: { x: 7, y: 8 } },
      { type: "drop", paths: ["/a.vrnx"], position: { x: 9, y: 10 } },
      { type: "leave" },
    ]);
    end();
    await Promise.resolve();
    expect(host.listenerCount("vornex://drag-drop")).toBe(0);
  });
});
