import { test } from 'node:test';
import assert from 'node:assert/strict';

await import('../testing/manual_clock.js');
const ManualClock = globalThis.VantrelManualClock;

test('timers fire in order of their due time, each at its own time', () => {
  const clock = new ManualClock(1000);
  const seen = [];
  clock.setTimeout(() => seen.push(['b', clock.now()]), 300);
  clock.setTimeout(() => seen.push(['a', clock.now()]), 100);
  const cancelled = clock.setTimeout(() => seen.push(['c', clock.now()]), 200);
  clock.clearTimeout(cancelled);
  clock.advance(250);
  assert.deepEqual(seen, [['a', 1100]]);
  assert.equal(clock.now(), 1250);
  clock.advance(50);
  assert.deepEqual(seen, [['a', 1100], ['b', 1300]]);
  assert.equal(clock.pending(), 0);
});

test('an interval repeats until cleared', () => {
  const clock = new ManualClock(0);
  let ticks = 0;
  const id = clock.setInterval(() => ticks++, 1000);
  clock.advance(3500);
  assert.equal(ticks, 3);
  clock.clearInterval(id);
  clock.advance(5000);
  assert.equal(ticks, 3);
});
