// Helpers for the native windows a test has to answer (dialogs), through xdotool.
import { execFileSync } from "node:child_process";
import { timeout } from "./app.mjs";

export function xdotool(...args) {
  return execFileSync("xdotool", args, { encoding: "utf8" }).trim();
}

export function windowsNamed(title) {
  try {
    return xdotool("search", "--onlyvisible", "--name", `^${title}$`).split("\n").filter(Boolean);
  } catch {
    return [];
  }
}

/**
 * Waits for a new top-level window with this title (one not among `ignored`), focuses it and
 * types the keys into it: a key name, or {type: text}.
 */
export async function answerWindow(title, keys, ignored = []) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const ids = windowsNamed(title).filter((id) => !ignored.includes(id));
    if (ids.length) {
      const id = ids.pop();
      xdotool("windowfocus", "--sync", id);
      for (const k of keys) {
        if (k.type) xdotool("type", "--delay", "20", k.type);
        else xdotool("key", k);
        await new Promise((r) => setTimeout(r, 150));
      }
      return;
    }
    if (Date.now() > deadline) throw new Error(`no window "${title}"`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

/**
 * Where an element of the page lies on the screen, for real pointer clicks with xdotool: `dx`
 * pixels from its left edge (its middle when not given), halfway down. The web view fills the
 * window, so page pixels add to the window's position.
 */
export async function screenPoint(driver, selector, dx) {
  const box = await driver.executeScript(
    "const r = document.querySelector(arguments[0]).getBoundingClientRect(); return [r.left, r.top, r.width, r.height];",
    selector,
  );
  const [window] = windowsNamed("Vornex");
  const geometry = Object.fromEntries(
    xdotool("getwindowgeometry", "--shell", window).split("\n").map((line) => line.split("=")),
  );
  return [
    Math.round(Number(geometry.X) + box[0] + (dx ?? box[2] / 2)),
    Math.round(Number(geometry.Y) + box[1] + box[3] / 2),
  ];
}
