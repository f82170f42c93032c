import { describe, expect, it, vi } from "vitest";
import { loadSettings, saveSettings, applySettings, defaultSettings } from "./settings";
import { clampFontSize, knownFontOr } from "./fonts";
import { isDarkTheme } from "./theme";

const store = (value: unknown) =>
  localStorage.setItem("kalvora.settings", typeof value === "string" ? value : JSON.stringify(value));

describe("loadSettings", () => {
  it("gives the defaults when nothing or something unreadable is stored", () => {
    expect(loadSettings()).toEqual(defaultSettings());
    for (const damaged of ["{not json", "null", "[1,2]", "42"]) {
      store(damaged);
      expect(loadSettings()).toEqual(defaultSettings());
    }
  });

  it.each([
    [{ compact: false }, "regular"],
    [{ compact: true, uiSize: "huge" }, "compact"],
    [{ uiSize: "comfortable", compact: true }, "comfortable"],
    [{ uiSize: 3 }, "compact"],
  ])("reads the interface size of %j as %s", (stored, size) => {
    store(stored);
    expect(loadSettings().uiSize).toBe(size);
  });

  it.each([
    [9.6, 10],
    [30, 24],
    ["14", 13],
    [14.4, 14],
    [null, 13],
  ])("reads the grid font size %j as %d", (stored, size) => {
    store({ defaultFontSize: stored });
    expect(loadSettings().defaultFontSize).toBe(size);
  });

  it("validates every other field on its own", () => {
    store({
      theme: "blue",
      defaultMode: "custom",
      defaultTemplate: "finishing",
      defaultFont: "Comic Sans",
      printFont: "PT Serif",
      columns: "wide",
    });
    expect(loadSettings()).toEqual({
      ...defaultSettings(),
      defaultTemplate: "finishing",
      printFont: "PT Serif",
    });
    store({ theme: "dark", defaultMode: "government", defaultTemplate: null, defaultFont: "Menlo" });
    const s = loadSettings();
    expect([s.theme, s.defaultMode, s.defaultTemplate, s.defaultFont]).toEqual([
      "dark",
      "government",
      "default",
      "Menlo",
    ]);
  });

  it("passes a stored column list through the column rules", () => {
    store({ columns: [{ id: "price", title: "Стоимость", visible: false, width: 104 }, { id: "zzz" }] });
    const columns = loadSettings().columns;
    expect(columns[0]).toEqual({ id: "price", title: "Цена", visible: false, width: 88 });
    expect(columns).toHaveLength(10);
  });
});

describe("saveSettings", () => {
  it("merges the patch over the stored settings, drops the legacy flag and applies the result", () => {
    store({ compact: false, theme: "light", defaultFontSize: 15 });
    const saved = saveSettings({ printFont: "Georgia" });
    expect(saved).toMatchObject({ uiSize: "regular", theme: "light", defaultFontSize: 15, printFont: "Georgia" });
    const stored = JSON.parse(localStorage.getItem("kalvora.settings")!);
    expect(stored).not.toHaveProperty("compact");
    expect(stored.uiSize).toBe("regular");
    expect(document.documentElement).toHaveClass("ui-regular");
    expect(document.documentElement.style.getPropertyValue("--print-font")).toBe("Georgia");
  });

  it("lets a quota failure reach the caller", () => {
    const spy = vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    expect(() => saveSettings({ theme: "dark" })).toThrow("full");
    spy.mockRestore();
  });
});

describe("applySettings", () => {
  it("replaces the size classes, sets the font variables and the theme", () => {
    const html = document.documentElement;
    html.classList.add("ui-compact", "compact", "keep-me");
    applySettings({
      ...defaultSettings(),
      uiSize: "comfortable",
      theme: "dark",
      defaultFont: "Arial",
      defaultFontSize: 16,
    });
    expect([...html.classList].sort()).toEqual(["dark", "keep-me", "ui-comfortable"]);
    expect(html.style.getPropertyValue("--estimate-font")).toBe("Arial");
    expect(html.style.getPropertyValue("--estimate-font-size")).toBe("16px");
    expect(html.style.getPropertyValue("--print-font")).toBe("Times New Roman");
    applySettings({ ...defaultSettings(), theme: "light" });
    expect(html).not.toHaveClass("dark");
  });

  it("reads the stored settings when given none, following the system for the system theme", () => {
    const matchMedia = vi.fn(() => ({ matches: true }) as MediaQueryList);
    vi.stubGlobal("matchMedia", matchMedia);
    store({ uiSize: "regular" });
    applySettings();
    expect(document.documentElement).toHaveClass("ui-regular", "dark");
    expect(matchMedia).toHaveBeenCalledWith("(prefers-color-scheme: dark)");
    vi.unstubAllGlobals();
  });
});

describe("font and theme helpers", () => {
  it.each([
    [12.5, 13],
    [-3, 10],
    [Infinity, 13],
    [NaN, 13],
    [undefined, 13],
  ])("clampFontSize(%j) is %d", (value, size) => expect(clampFontSize(value)).toBe(size));

  it("knownFontOr keeps known fonts only", () => {
    expect(knownFontOr("PT Sans")).toBe("PT Sans");
    expect(knownFontOr("pt sans")).toBe("system-ui");
    expect(knownFontOr(undefined, "Times")).toBe("Times");
  });

  it.each([
    ["dark", false, true],
    ["light", true, false],
    ["system", true, true],
    ["system", false, false],
    ["other", true, false],
  ])("isDarkTheme(%s, system dark %s) is %s", (theme, systemDark, dark) =>
    expect(isDarkTheme(theme, systemDark)).toBe(dark),
  );
});
