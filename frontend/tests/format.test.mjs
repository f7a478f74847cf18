import { test } from 'node:test';
import assert from 'node:assert/strict';

import {
  countdownSeconds,
  formatClock,
  formatDuration,
  formatRelative,
  parseTime,
} from '../dist/assets/format.js';

// The tests run in Asia/Shanghai (UTC+8, no daylight saving), whatever zone the machine has: Node
// reads TZ again when it changes.
process.env.TZ = 'Asia/Shanghai';
assert.equal(new Date(0).getTimezoneOffset(), -480, 'the zone is Asia/Shanghai');

const NOW = Date.UTC(2026, 0, 15, 12, 0, 0);  // 2026-01-15 20:00 in Shanghai
const ago = (seconds) => new Date(NOW - seconds * 1000).toISOString();

test('times are read from RFC 3339 texts; missing ones are null', () => {
  const cases = [
    ['2026-01-15T12:00:00Z', NOW],
    ['2026-01-15T20:00:00+08:00', NOW],
    ['2026-01-15T07:30:00-04:30', NOW],
    ['2026-01-15T12:00:00.5Z', NOW + 500],
    ['2026-01-15T12:00:00.123456789Z', NOW + 123],
    ['0001-01-01T00:00:00Z', null],
    ['', null],
    ['yesterday', null],
    ['2026-13-01T00:00:00Z', null],
    ['2026-01-15 12:00', null],
    [undefined, null],
    [null, null],
    [12345, null],
  ];
  for (const [text, expected] of cases) assert.equal(parseTime(text), expected, String(text));
  // Years below 100 are not moved into the 1900s.
  assert.equal(new Date(parseTime('0001-01-01T00:00:01Z')).getUTCFullYear(), 1);
});

test('durations', () => {
  const cases = [
    [45, '45s'],
    [1, '1s'],
    [59, '59s'],
    [60, '1m'],
    [125, '2m5s'],
    [180, '3m'],
    [3599, '59m59s'],
    [3600, '1h0m'],
    [3900, '1h5m'],
    [3959, '1h5m'],
    [90061, '25h1m'],
    [0, ''],
    [-5, ''],
    [undefined, ''],
    [null, ''],
    ['45', ''],
  ];
  for (const [seconds, text] of cases) assert.equal(formatDuration(seconds), text, `${seconds}`);
});

test('relative start times', () => {
  const cases = [
    [ago(0), '刚刚'],
    [ago(30), '刚刚'],
    [ago(59), '刚刚'],
    [ago(60), '1 分钟前'],
    [ago(90), '1 分钟前'],
    [ago(3599), '59 分钟前'],
    [ago(2 * 3600), '2 小时前'],
    [ago(86399), '23 小时前'],
    [ago(3 * 86400), '3 天前'],
    [ago(30 * 86400 - 1), '29 天前'],
    [ago(-120), '刚刚'],  // a clock a little ahead of ours
    ['0001-01-01T00:00:00Z', ''],
    ['', ''],
    [undefined, ''],
  ];
  for (const [startedAt, text] of cases) {
    assert.equal(formatRelative(startedAt, NOW), text, String(startedAt));
  }
});

test('from 30 days on, the local date of the start', () => {
  // 40 days before NOW is 2025-12-06 12:00 UTC; started at 20:00 UTC it is already the 7th in
  // Shanghai.
  const text = formatRelative('2025-12-06T20:00:00Z', NOW);
  assert.equal(text, new Date(2025, 11, 7).toLocaleDateString());
  assert.match(text, /2025/);
  assert.match(text, /\b7\b/);
  assert.equal(formatRelative(ago(30 * 86400), NOW), new Date(NOW - 30 * 86400000).toLocaleDateString());
});

test('clock time of the last refresh, "—" when there was none', () => {
  assert.match(formatClock('2026-01-15T04:05:06Z'), /12:05:06/);
  assert.match(formatClock('2026-01-15T12:05:06+08:00'), /12:05:06/);
  assert.equal(formatClock('0001-01-01T00:00:00Z'), '—');
  assert.equal(formatClock(undefined), '—');
  assert.equal(formatClock('garbage'), '—');
});

test('countdown: whole seconds rounded up, never below 0', () => {
  const at = (ms) => new Date(NOW + ms).toISOString();
  const cases = [
    [at(30000), 30],
    [at(29001), 30],
    [at(1), 1],
    [at(0), 0],
    [at(-5000), 0],
    ['0001-01-01T00:00:00Z', 0],
    [undefined, 0],
  ];
  for (const [next, seconds] of cases) assert.equal(countdownSeconds(next, NOW), seconds, String(next));
});
