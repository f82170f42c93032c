import { act, fireEvent, render } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { MemoryRouter, Route, Routes, useLocation } from "react-router";
import { useGlobalEvents } from "./globalEvents";
import { useEstimateEditorStore } from "../editor/editorStore";
import { testEstimate } from "../test/estimates";
import { installFakeHost } from "../test/fakeHost";

let currentPath = "";
function Probe() {
  useGlobalEvents();
  currentPath = useLocation().pathname;
  return null;
}

async function mountAt(path: string) {
  const utils = render(
    <MemoryRouter initialEntries={[path]}>
      <Routes>
        <Route path="*" element={<Probe />} />
      </Routes>
    </MemoryRouter>,
  );
  await act(async () => undefined);
  return utils;
}

const flush = () => act(async () => new Promise((r) => setTimeout(r, 0)));

describe("useGlobalEvents", () => {
  it("saves at once on an editor route and does nothing elsewhere", async () => {
    const flushSave = vi.fn(async () => true);
    useEstimateEditorStore.setState({ flushSave });
    const host = installFakeHost();
    const first = await mountAt("/");
    host.emit("global-save");
    expect(flushSave).not.toHaveBeenCalled();
    first.unmount();
    await mountAt("/editor/5");
    host.emit("global-save");
    expect(flushSave).toHaveBeenCalledOnce();
  });

  it("Ctrl+Q or the close button waits until the editor has stored what its fields show", async () => {
    const leaveEditor = vi.fn(async () => true);
    useEstimateEditorStore.setState({ leaveEditor });
    const host = installFakeHost();
    const view = await mountAt("/editor/5");
    await host.close();
    expect(leaveEditor).toHaveBeenCalledOnce();
    view.unmount();
    await host.close();
    expect(leaveEditor).toHaveBeenCalledOnce();
  });

  it("subscribes once per event and ends the subscriptions on unmount", async () => {
    const host = installFakeHost();
    const view = await mountAt("/");
    expect(host.listenerCount("global-save")).toBe(1);
    expect(host.listenerCount("global-open")).toBe(1);
    view.unmount();
    await flush();
    expect(host.listenerCount("global-save")).toBe(0);
  });

  it.each([
    ["/d/Дом.VRNX", "import_estimate_vrnx", "/editor/41"],
    ["/d/book.xlsx", "import_estimate_xlsx", "/editor/42"],
  ])("opens %s through %s and shows the new estimate", async (path, command, target) => {
    const host = installFakeHost({
      "plugin:dialog|open": () => path,
      import_estimate_vrnx: () => testEstimate(41, []),
      import_estimate_xlsx: () => 42,
    });
    await mountAt("/catalog");
    host.emit("global-open");
    await flush();
    expect(host.callsOf("plugin:dialog|open")[0]).toEqual({
      options: {
        multiple: false,
        // The dialog opens on its first filter: both kinds show there.
        filters: [
          { name: "Excel и Vornex", extensions: ["xlsx", "vrnx"] },
          { name: "Vornex", extensions: ["vrnx"] },
          { name: "Excel", extensions: ["xlsx"] },
        ],
      },
    });
    expect(host.callsOf(command)).toEqual([{ path }]);
    expect(currentPath).toBe(target);
    expect(localStorage.getItem("kalvora.recent")).toBeNull();
  });

  it.each([["/d/items.csv"], [null]])("does nothing for %j", async (answer) => {
    const host = installFakeHost({ "plugin:dialog|open": () => answer });
    await mountAt("/");
    host.emit("global-open");
    await flush();
    expect(host.invoke.mock.calls.map(([n]) => n).filter((n) => !n.startsWith("plugin:"))).toEqual([]);
    expect(currentPath).toBe("/");
  });

  it("stays silent when an import fails", async () => {
    const host = installFakeHost({
      "plugin:dialog|open": () => "/d/bad.vrnx",
      import_estimate_vrnx: () => {
        throw "broken";
      },
    });
    const alert = vi.spyOn(window, "alert").mockImplementation(() => undefined);
    await mountAt("/");
    host.emit("global-open");
    await flush();
    expect(alert).not.toHaveBeenCalled();
    expect(currentPath).toBe("/");
    alert.mockRestore();
  });

  it.each([
    ["Ctrl+O", { key: "o", code: "KeyO", ctrlKey: true }, 1],
    // The Russian layout gives another letter on the same key.
    ["Ctrl+Щ", { key: "щ", code: "KeyO", ctrlKey: true }, 1],
    ["Ctrl+Shift+O", { key: "O", code: "KeyO", ctrlKey: true, shiftKey: true }, 0],
    ["Super+O (the system-wide one comes as an event)", { key: "o", code: "KeyO", metaKey: true }, 0],
    ["O alone", { key: "o", code: "KeyO" }, 0],
  ])("%s in the window on the list page opens the dialog %d times", async (_name, keys, dialogs) => {
    const host = installFakeHost({
      "plugin:dialog|open": () => "/d/book.xlsx",
      import_estimate_xlsx: () => 42,
    });
    await mountAt("/");
    fireEvent.keyDown(window, keys);
    await flush();
    expect(host.callsOf("plugin:dialog|open")).toHaveLength(dialogs);
    expect(currentPath).toBe(dialogs ? "/editor/42" : "/");
  });

  it("opens one dialog at a time however often the keys come", async () => {
    let answer!: (path: string | null) => void;
    const host = installFakeHost({ "plugin:dialog|open": () => new Promise((r) => (answer = r)) });
    await mountAt("/templates");
    fireEvent.keyDown(window, { key: "o", code: "KeyO", ctrlKey: true });
    host.emit("global-open");
    fireEvent.keyDown(window, { key: "o", code: "KeyO", ctrlKey: true });
    await flush();
    expect(host.callsOf("plugin:dialog|open")).toHaveLength(1);
    await act(async () => answer(null));
    fireEvent.keyDown(window, { key: "o", code: "KeyO", ctrlKey: true });
    await flush();
    expect(host.callsOf("plugin:dialog|open")).toHaveLength(2);
  });
});
