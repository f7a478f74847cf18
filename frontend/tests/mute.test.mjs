import { test } from 'node:test';
import assert from 'node:assert/strict';

// Local times below are Shanghai's (no summer time); Date reads TZ again when it changes.
process.env.TZ = 'Asia/Shanghai';

const { MUTE_CHOICES, keyLabel, menuIndex, muteChoices, mutedMark, mutedRows, snoozeEnd } =
  await import('../dist/assets/mute.js');

const NOW = Date.parse('2026-12-18T10:00:00+08:00');

test('the card menu offers 取消静音 only while the pipeline is muted', () => {
  const labels = (item) => muteChoices(item).map((c) => c.label);
  assert.deepEqual(labels({ muted: false }), ['静音', '暂停通知 1 小时', '暂停通知到明天']);
  assert.deepEqual(labels({}), ['静音', '暂停通知 1 小时', '暂停通知到明天']);
  assert.deepEqual(labels({ muted: true }),
    ['静音', '暂停通知 1 小时', '暂停通知到明天', '取消静音']);
  assert.deepEqual(MUTE_CHOICES.map((c) => c.how), ['mute', 'hour', 'tomorrow', 'unmute']);
});

test('a snooze ends today, tomorrow or on a date', () => {
  const cases = [
    ['2026-12-18T11:00:00+08:00', '11:00'],
    ['2026-12-18T23:59:00+08:00', '23:59'],
    ['2026-12-19T09:00:00+08:00', '明天 09:00'],
    ['2026-12-19T01:00:00Z', '明天 09:00'],  // the same instant, written in UTC
    ['2026-12-20T09:00:00+08:00', '12月20日 09:00'],
    ['2027-01-05T18:30:00+08:00', '1月5日 18:30'],
    ['not a time', ''],
  ];
  for (const [until, want] of cases) assert.equal(snoozeEnd(until, NOW), want, until);
});

test('a muted card is marked, a snoozed one with its end, another not at all', () => {
  assert.equal(mutedMark({ muted: false }, NOW), null);
  assert.equal(mutedMark({}, NOW), null);
  assert.equal(mutedMark(null, NOW), null);
  assert.deepEqual(mutedMark({ muted: true }, NOW),
    { text: '已静音', title: '已静音：该流水线不再弹出通知' });
  assert.deepEqual(mutedMark({ muted: true, mutedUntil: '2026-12-19T09:00:00+08:00' }, NOW),
    { text: '暂停至 明天 09:00', title: '暂停通知至 明天 09:00' });
});

test('the arrow keys go round the menu, Home and End to its ends', () => {
  const cases = [
    ['ArrowDown', -1, 4, 0], ['ArrowDown', 0, 4, 1], ['ArrowDown', 3, 4, 0],
    ['ArrowUp', -1, 4, 3], ['ArrowUp', 0, 4, 3], ['ArrowUp', 2, 4, 1],
    ['Home', 2, 4, 0], ['End', 0, 4, 3], ['Enter', 1, 4, null], ['a', 1, 4, null],
    ['ArrowDown', -1, 0, null],
  ];
  for (const [key, index, count, want] of cases) {
    assert.equal(menuIndex(key, index, count), want, `${key} from ${index} of ${count}`);
  }
});

test('the settings list names each pipeline by its key, a ref with "|" whole', () => {
  assert.equal(keyLabel('acme/shop|.workflow/ci.yml|master'), 'acme/shop · .workflow/ci.yml@master');
  assert.equal(keyLabel('acme/shop|ci.yml|a|b'), 'acme/shop · ci.yml@a|b');
  assert.equal(keyLabel('odd'), 'odd');
  assert.deepEqual(mutedRows([
    { key: 'acme/shop|ci.yml|master' },
    { key: 'gone/repo|ci.yml|dev', until: '2026-12-18T11:00:00+08:00' },
  ], NOW), [
    { key: 'acme/shop|ci.yml|master', label: 'acme/shop · ci.yml@master', state: '已静音' },
    { key: 'gone/repo|ci.yml|dev', label: 'gone/repo · ci.yml@dev', state: '暂停至 11:00' },
  ]);
  assert.deepEqual(mutedRows(null, NOW), []);
});
