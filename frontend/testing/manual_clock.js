// A clock that moves only when a test moves it: the same methods as the pages' clock
// (assets/clock.js), with timers that fire, in order of their due time, inside advance(ms).
// A classic script, so that it can be injected into a page before its modules run; it defines
// globalThis.VantrelManualClock. Node tests load it with `await import(...)`.
(function () {
  class ManualClock {
    constructor(startMs = Date.UTC(2026, 0, 1)) {
      this.nowMs = startMs;
      this.timers = new Map();  // id -> {due, fn, every}
      this.nextId = 1;
    }
    now() {
      return this.nowMs;
    }
    setTimeout(fn, ms = 0) {
      return this.add(fn, ms, 0);
    }
    setInterval(fn, ms = 0) {
      return this.add(fn, ms, Math.max(1, ms));
    }
    clearTimeout(id) {
      this.timers.delete(id);
    }
    clearInterval(id) {
      this.timers.delete(id);
    }
    // How many timers are waiting.
    pending() {
      return this.timers.size;
    }
    // Moves the time forward by ms, running each timer that falls due on the way at its time.
    advance(ms) {
      const end = this.nowMs + ms;
      for (;;) {
        let nextId = 0;
        let next = null;
        for (const [id, timer] of this.timers) {
          if (timer.due <= end && (next === null || timer.due < next.due)) {
            nextId = id;
            next = timer;
          }
        }
        if (next === null) break;
        this.nowMs = Math.max(this.nowMs, next.due);
        if (next.every) next.due += next.every;
        else this.timers.delete(nextId);
        next.fn();
      }
      this.nowMs = end;
    }
    add(fn, ms, every) {
      const id = this.nextId++;
      this.timers.set(id, { due: this.nowMs + Math.max(0, Number(ms) || 0), fn, every });
      return id;
    }
  }
  globalThis.VantrelManualClock = ManualClock;
})();
