// Helpers for the end-to-end tests: start the program under the driver, call the page's host
// bridge, read what the program wrote to standard error.
//
// A new test is one more tests/e2e/NAME.test.mjs (node:test); the runner starts every such file
// in turn, inside the test display, with HOME and the XDG folders in one temporary folder that
// all of them share. A test that needs a home of its own starts `binary` itself with its own
// environment (see startup-failure.test.mjs).
import { execFileSync, spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { Builder, until, By } from "selenium-webdriver";

export const binary = process.env.VORNEX_BINARY;
export const driverLog = process.env.VORNEX_DRIVER_LOG;

// Start-up is usually quick but can stall for seconds on a loaded machine.
export const timeout = 60_000;

/**
 * Starts the program with --automation and waits until the page and its bridge are there. The
 * driver's quit() ends the session and then makes sure the program has ended too.
 */
export async function launch(extraArgs = []) {
  const release = await holdStartLock();
  try {
    return await launchHeld(extraArgs);
  } finally {
    release();
  }
}

/**
 * The driver hands each program it starts the port of its session, one it found free and then let
 * go: two drivers starting programs at the same moment (test runs or benches side by side on one
 * machine) can be handed the same port, and then neither session starts (the second program says
 * "Failed to start remote inspector server ... Address already in use"). So a start holds a lock
 * that all of them share until its session is there. The lock is flock's: it goes with the holder
 * process, which ends when this one does.
 */
async function holdStartLock() {
  const holder = spawn("flock", [join(tmpdir(), "vornex-driver-start.lock"), "-c", "echo held && exec cat"], {
    stdio: ["pipe", "pipe", "inherit"],
  });
  await new Promise((resolve, reject) => {
    holder.stdout.once("data", resolve);
    holder.once("error", reject);
    holder.once("exit", (code) => reject(new Error(`flock ended (${code}) before it held the start lock`)));
  });
  return () => holder.stdin.end();
}

async function launchHeld(extraArgs) {
  const earlier = programs();
  const session = new Builder()
    .usingServer(process.env.VORNEX_DRIVER_URL)
    .withCapabilities({
      browserName: "Vornex",
      "webkitgtk:browserOptions": { binary, args: ["--automation", ...extraArgs] },
    })
    .build();
  const started = () => programs().filter((pid) => !earlier.includes(pid));
  // The driver waits for the program without end: a start that never reaches the driver fails
  // here, with the processes there were, instead of stopping the whole file.
  let timer;
  const stalled = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`no driver session after ${timeout} ms\n${processes()}`)), timeout);
  });
  let driver;
  try {
    driver = await Promise.race([session, stalled]);
  } catch (error) {
    // The program the driver started is no session's: nothing else would end it.
    await Promise.all(started().map((pid) => endProgram(pid, 0)));
    throw error;
  } finally {
    clearTimeout(timer);
  }
  const mine = started();
  const endSession = driver.quit.bind(driver);
  driver.quit = async () => {
    let failure = null;
    try {
      await endSession();
    } catch (error) {
      failure = error;
    }
    // The driver ends the program only while it still reaches it: one whose page has gone (its
    // web process crashed) outlives a session that was deleted, and keeps its window and global
    // shortcuts on the display for the tests after it.
    const forced = [];
    for (const pid of mine) if (!(await endProgram(pid, exitWait))) forced.push(pid);
    if (failure) throw failure;
    if (forced.length)
      throw new Error(`the program (pid ${forced.join(", ")}) still ran ${exitWait} ms after its session ended and was stopped`);
  };
  try {
    await driver.manage().setTimeouts({ script: timeout, pageLoad: timeout });
    await driver.wait(
      async () => driver.executeScript("return document.readyState === 'complete' && !!window.vornexHost"),
      timeout,
    );
  } catch (error) {
    await driver.quit().catch(() => undefined);
    throw error;
  }
  return driver;
}

// How long a program may take to end by itself once its session has ended (the driver's quit
// usually answers once it has).
const exitWait = 10_000;

/** The programs that the driver has started and that still run. */
export function programs() {
  const driverPid = process.env.VORNEX_DRIVER_PID;
  if (!driverPid) return [];
  let list;
  try {
    list = execFileSync("ps", ["-o", "pid=,args=", "--ppid", driverPid], { encoding: "utf8" });
  } catch {
    return []; // ps answers 1 when the driver has no children
  }
  return list.split("\n").map((line) => line.trim().split(/\s+/))
    .filter(([pid, program]) => pid && program === binary && running(Number(pid)))
    .map(([pid]) => Number(pid));
}

/** Whether a process runs (one that has ended but is not yet reaped does not). */
function running(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    return stat[stat.lastIndexOf(")") + 2] !== "Z";
  } catch {
    return false;
  }
}

/** Waits up to waitMs for a program to end by itself, else stops it: whether it ended by itself. */
async function endProgram(pid, waitMs) {
  const ended = async (ms) => {
    const deadline = Date.now() + ms;
    while (running(pid) && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
    return !running(pid);
  };
  if (await ended(waitMs)) return true;
  for (const signal of ["SIGTERM", "SIGKILL"]) {
    try {
      process.kill(pid, signal);
    } catch {
      break; // gone meanwhile
    }
    if (await ended(5_000)) break;
  }
  return false;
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
  const program = programs().at(-1);
  if (!program) throw new Error(`no program under the driver\n${processes()}`);
  return program;
}

/** What the program (and the driver) wrote so far. */
export function programOutput() {
  return readFileSync(driverLog, "utf8");
}

export { By, until };
