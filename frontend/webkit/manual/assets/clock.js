// The pages' clock in page tests: a manual clock the test moves with
// window.vantrelClock.advance(ms), starting at 2026-01-15 12:00:00 UTC.
import '../manual_clock.js';

export const clock = new globalThis.VantrelManualClock(Date.UTC(2026, 0, 15, 12, 0, 0));
window.vantrelClock = clock;
