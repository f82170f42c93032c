import { describe, expect, it, vi } from "vitest";
import { openFileDialog } from "./dialogs";
import { askConfirm } from "./bridge";
import { onFileDrop, type FileDropEvent } from "./events";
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
  it("passes the window's drag events on and ends the subscription", async () => {
    const host = installFakeHost();
    const seen: FileDropEvent[] = [];
    const end = await onFileDrop((e) => seen.push(e));
    const drop: FileDropEvent = { type: "drop", paths: ["/a.vrnx"], position: { x: 9, y: 10 } };
    host.drag(drop);
    host.drag({ type: "leave" });
    expect(seen).toEqual([drop, { type: "leave" }]);
    end();
    await Promise.resolve();
    expect(host.listenerCount("drag")).toBe(0);
  });
});
