// Helpers for the end-to-end tests: start the program under the driver, call the page's host
// bridge, read what the program wrote to standard error.
//
// A new test is one more tests/e2e/NAME.test.mjs (node:test); the runner starts every such file
// in turn, inside the test display, with HOME and the XDG folders in one temporary folder that
// all of them share. A test that needs a home of its own starts `binary` itself with its own
// environment (see startup-failure.test.mjs).
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { Builder, until, By } from "selenium-webdriver";

export const binary = process.env.VORNEX_BINARY;
export const driverLog = process.env.VORNEX_DRIVER_LOG;

// Start-up is usually quick but can stall for seconds on a loaded machine.
export const timeout = 60_000;

/** Starts the program with --automation and waits until the page and its bridge are there. */
export async function launch(extraArgs = []) {
  const session = new Builder()
    .usingServer(process.env.VORNEX_DRIVER_URL)
    .withCapabilities({
      browserName: "Vornex",
      "webkitgtk:browserOptions": { binary, args: ["--automation", ...extraArgs] },
    })
    .build();
  // The driver waits for the program without end: a start that never reaches the driver fails
  // here, with the processes there were, instead of stopping the whole file.
  let timer;
  const stalled = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`no driver session after ${timeout} ms\n${processes()}`)), timeout);
  });
  let driver;
  try {
    driver = await Promise.race([session, stalled]);
  } finally {
    clearTimeout(timer);
  }
  await driver.manage().setTimeouts({ script: timeout, pageLoad: timeout });
  await driver.wait(
    async () => driver.executeScript("return document.readyState === 'complete' && !!window.vornexHost"),
    timeout,
  );
  return driver;
}

/**
 * Calls a command through the page's bridge: {ok: value} or {error: value}; {pending: true}
 * when no answer came within waitMs.
 */
export function call(driver, name, args = {}, waitMs = timeout - 5_000) {
  return driver.executeAsyncScript(
    // The fallback timer is cleared with the answer: a callback of a script that has finished,
    // fired while a later one runs, throws the driver's session off.
    `const [name, args, waitMs, done] = arguments;
     const timer = setTimeout(() => done({ pending: true }), waitMs);
     const finish = (result) => { clearTimeout(timer); done(result); };
     window.vornexHost.invoke(name, args).then((ok) => finish({ ok }), (error) => finish({ error }));`,
    name, args, waitMs,
  );
}

/** Calls a command that must succeed and gives its reply, parsed when it came as JSON text. */
export async function callOk(driver, name, args) {
  const reply = await call(driver, name, args);
  if (!("ok" in reply)) throw new Error(`${name}: ${JSON.stringify(reply)}`);
  return typeof reply.ok === "string" ? JSON.parse(reply.ok) : reply.ok;
}

function processes() {
  try {
    return execFileSync("ps", ["-eo", "pid,ppid,etime,stat,args"], { encoding: "utf8" })
      .split("\n").filter((line) => /kalvora|WebKit/.test(line)).join("\n");
  } catch {
    return "";
  }
}

/** The process id of the program this run's driver started (the one running now). */
export function programPid() {
  const port = new URL(process.env.VORNEX_DRIVER_URL).port;
  const rows = execFileSync("ps", ["-eo", "pid=,ppid=,args="], { encoding: "utf8" })
    .split("\n").map((line) => line.trim().match(/^(\d+)\s+(\d+)\s+(.*)$/)).filter(Boolean);
  const driver = rows.find((row) => row[3].startsWith("WebKitWebDriver") && row[3].includes(`--port=${port}`));
  const program = rows.filter((row) => driver && row[2] === driver[1] && row[3].startsWith(binary)).at(-1);
  if (!program) throw new Error(`no program under the driver\n${processes()}`);
  return Number(program[1]);
}

/** What the program (and the driver) wrote so far. */
export function programOutput() {
  return readFileSync(driverLog, "utf8");
}

export { By, until };
