// The helpers every window test file uses to call commands and to wait on the page, bound to the
// file's driver.
import { callOk, timeout } from "./app.mjs";

/**
 * `ok(name, args)` calls a command that must succeed and gives its reply; `waitFor(what, check)`
 * waits up to the tests' timeout until `check` gives a true value, naming `what` when it does not.
 * A check that throws counts as "not yet" (the driver's element search fails on a node React is
 * replacing); with `throwing: true` its first error ends the wait instead.
 *
 * `driver` is the driver itself or a function giving it, for files that start it in `before` or
 * start another one later.
 */
export function windowHelpers(driver, { throwing = false } = {}) {
  const current = typeof driver === "function" ? driver : () => driver;
  const ok = (name, args = {}) => callOk(current(), name, args);
  const waitFor = (what, check) =>
    current().wait(throwing ? check : async () => {
      try {
        return await check();
      } catch {
        return false;
      }
    }, timeout, what);
  return { ok, waitFor };
}
