// The pages' clock: the time and the timers. A test puts a clock of its own in
// globalThis.__vantrelClock before a page's scripts run (frontend/testing/manual_clock.js), so
// no test waits for a timer.
const systemClock = {
  now: () => Date.now(),
  setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
  clearTimeout: (id) => globalThis.clearTimeout(id),
  setInterval: (fn, ms) => globalThis.setInterval(fn, ms),
  clearInterval: (id) => globalThis.clearInterval(id),
};

export const clock = globalThis.__vantrelClock || systemClock;
