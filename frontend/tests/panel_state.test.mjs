import { test } from 'node:test';
import assert from 'node:assert/strict';

import { PanelController, isOlder, snapshotOf } from '../dist/assets/panel_state.js';

await import('../testing/manual_clock.js');
const ManualClock = globalThis.VantrelManualClock;

const START = Date.UTC(2026, 0, 15, 12, 0, 0);
const ZERO = '0001-01-01T00:00:00Z';
const at = (ms) => new Date(START + ms).toISOString();
const settle = () => new Promise((resolve) => setImmediate(resolve));

// The service: every call is recorded and waits until the test answers or fails it.
class FakeService {
  constructor() {
    this.calls = [];
  }
  call = (method, ...args) =>
    new Promise((resolve, reject) => this.calls.push({ method, args, resolve, reject }));
  named(method) {
    return this.calls.filter((c) => c.method === method);
  }
  last(method) {
    const found = this.named(method);
    return found[found.length - 1];
  }
}

function item(key, extra = {}) {
  const [repoKey, fileName, ref] = key.split('|');
  const [owner, repo] = repoKey.split('/');
  return { key, owner, repo, fileName, ref, state: 'idle', ...extra };
}

function snapshot(extra = {}) {
  return {
    account: 'alice',
    tokenSet: true,
    items: [item('acme/shop|ci.yml|master'), item('acme/web|ci.yml|main')],
    lastRefreshAt: ZERO,
    nextRefreshAt: ZERO,
    refreshing: false,
    ...extra,
  };
}

// A controller on a manual clock and a fake service, with the pushes sent by hand.
function setup() {
  const clock = new ManualClock(START);
  const service = new FakeService();
  const listeners = new Map();
  const changes = [];
  const controller = new PanelController({
    call: service.call,
    clock,
    listen: (event, fn) => {
      listeners.set(event, fn);
      return () => listeners.delete(event);
    },
    onChange: (kind, key) => changes.push(key === undefined ? kind : `${kind}:${key}`),
  });
  const push = (payload) => listeners.get('monitor:state')(payload);
  return { clock, service, controller, listeners, changes, push };
}

test('the payload of a push is the snapshot or a list that starts with it', () => {
  const s = snapshot();
  const cases = [
    [s, s],
    [[s], s],
    [[s, 'more'], s],
    [null, null],
    [undefined, null],
    [[], null],
    [{}, null],
    [[{}], null],
    ['text', null],
  ];
  for (const [payload, expected] of cases) assert.equal(snapshotOf(payload), expected);
});

test('opening asks for the snapshot, listens to pushes and counts down every second', async () => {
  const { clock, service, controller, listeners, push } = setup();
  controller.open();
  assert.equal(service.named('GetSnapshot').length, 1);
  assert.ok(listeners.has('monitor:state'));
  assert.equal(controller.snapshot, null);
  assert.equal(controller.countdown, 0);

  service.last('GetSnapshot').resolve(snapshot({ nextRefreshAt: at(10500) }));
  await settle();
  assert.equal(controller.snapshot.account, 'alice');
  assert.equal(controller.countdown, 11);
  clock.advance(1000);
  assert.equal(controller.countdown, 10);
  clock.advance(9000);
  assert.equal(controller.countdown, 1);
  clock.advance(1000);
  assert.equal(controller.countdown, 0);
  clock.advance(5000);
  assert.equal(controller.countdown, 0);

  push(snapshot({ nextRefreshAt: ZERO }));
  assert.equal(controller.countdown, 0);

  controller.close();
  assert.equal(listeners.size, 0);
  assert.equal(clock.pending(), 0);
});

test('a failed or empty first answer leaves the page waiting for a push', async () => {
  for (const answer of [null, {}, []]) {
    const { service, controller, push } = setup();
    controller.open();
    service.last('GetSnapshot').resolve(answer);
    await settle();
    assert.equal(controller.snapshot, null);
    push(snapshot());
    assert.equal(controller.snapshot.account, 'alice');
  }
  const { service, controller } = setup();
  controller.open();
  service.last('GetSnapshot').reject(new Error('no bridge'));
  await settle();
  assert.equal(controller.snapshot, null);
});

test('an answer to GetSnapshot that comes after a push does not replace the newer push', async () => {
  const { service, controller, push } = setup();
  controller.open();
  push(snapshot({ account: 'newer' }));
  service.last('GetSnapshot').resolve(snapshot({ account: 'older' }));
  await settle();
  assert.equal(controller.snapshot.account, 'newer');
});

test('a push numbered lower than the snapshot shown is dropped', () => {
  const { controller, push, changes } = setup();
  controller.open();
  push(snapshot({ account: 'third', seq: 3 }));
  changes.length = 0;
  push(snapshot({ account: 'second', seq: 2 }));
  assert.equal(controller.snapshot.account, 'third');
  assert.deepEqual(changes, []);
  push(snapshot({ account: 'fourth', seq: 4 }));
  assert.equal(controller.snapshot.account, 'fourth');
});

test('older: only two numbered snapshots compare', () => {
  const cases = [
    [{ seq: 2 }, { seq: 3 }, true],
    [{ seq: 3 }, { seq: 3 }, false],
    [{ seq: 4 }, { seq: 3 }, false],
    [{ seq: 2 }, null, false],
    [{}, { seq: 3 }, false],
    [{ seq: 2 }, {}, false],
  ];
  for (const [candidate, shown, want] of cases) {
    assert.equal(isOlder(candidate, shown), want, JSON.stringify([candidate, shown]));
  }
});

test('empty pushes are ignored', () => {
  const { controller, push, changes } = setup();
  controller.open();
  push(snapshot());
  changes.length = 0;
  for (const payload of [null, [], {}, undefined]) push(payload);
  assert.equal(controller.snapshot.account, 'alice');
  assert.deepEqual(changes, []);
});

test('full refresh: spins until a push with refreshing false, ignores clicks meanwhile', async () => {
  const { service, controller, push, changes } = setup();
  controller.open();
  push(snapshot());
  assert.equal(controller.refreshSpinning(), false);

  controller.refreshAll();
  assert.equal(controller.refreshSpinning(), true);
  assert.ok(changes.includes('refresh'));
  controller.refreshAll();  // ignored while spinning
  assert.equal(service.named('Refresh').length, 1);
  service.last('Refresh').resolve(null);
  await settle();
  assert.equal(controller.refreshSpinning(), true);

  push(snapshot({ refreshing: true }));
  assert.equal(controller.refreshSpinning(), true);
  controller.refreshAll();
  assert.equal(service.named('Refresh').length, 1);

  push(snapshot({ refreshing: false }));
  assert.equal(controller.refreshSpinning(), false);
  controller.refreshAll();
  assert.equal(service.named('Refresh').length, 2);
});

test('full refresh: the 30-second guard stops the spinner when no push comes', () => {
  const { clock, service, controller, push } = setup();
  controller.open();
  push(snapshot());
  controller.refreshAll();
  clock.advance(29999);
  assert.equal(controller.refreshSpinning(), true);
  clock.advance(1);
  assert.equal(controller.refreshSpinning(), false);
  controller.refreshAll();
  assert.equal(service.named('Refresh').length, 2);

  // An older guard does not cut a later refresh short.
  push(snapshot());  // clears the second refresh after 10 s
  clock.advance(10000);
  controller.refreshAll();
  clock.advance(25000);
  assert.equal(controller.refreshSpinning(), true);
  clock.advance(5000);
  assert.equal(controller.refreshSpinning(), false);
});

test('full refresh: a failed call stops the spinner at once', async () => {
  const { service, controller, push } = setup();
  controller.open();
  push(snapshot());
  controller.refreshAll();
  service.last('Refresh').reject(new Error('down'));
  await settle();
  assert.equal(controller.refreshSpinning(), false);
});

test('the snapshot\'s own refreshing spins the title button', () => {
  const { controller, push } = setup();
  controller.open();
  push(snapshot({ refreshing: true }));
  assert.equal(controller.refreshSpinning(), true);
});

test('item refresh: marked until a push, the guard or a failure clears it', async () => {
  const { clock, service, controller, push, changes } = setup();
  const key = 'acme/shop|ci.yml|master';
  const other = 'acme/web|ci.yml|main';
  controller.open();
  push(snapshot());

  controller.refreshItem(key);
  assert.deepEqual(service.last('RefreshItem').args, [key]);
  assert.equal(controller.itemSpinning(controller.item(key)), true);
  assert.equal(controller.itemSpinning(controller.item(other)), false);
  assert.ok(changes.includes(`item:${key}`));
  controller.refreshItem(key);  // ignored while it spins
  assert.equal(service.named('RefreshItem').length, 1);

  // A push sets every mark to the item's own refreshing.
  push(snapshot({ items: [item(key, { refreshing: true }), item(other)] }));
  assert.equal(controller.itemSpinning(controller.item(key)), true);
  push(snapshot());
  assert.equal(controller.itemSpinning(controller.item(key)), false);

  // The guard.
  controller.refreshItem(key);
  clock.advance(29999);
  assert.equal(controller.itemSpinning(controller.item(key)), true);
  clock.advance(1);
  assert.equal(controller.itemSpinning(controller.item(key)), false);

  // A failed call.
  controller.refreshItem(other);
  assert.equal(controller.itemSpinning(controller.item(other)), true);
  service.last('RefreshItem').reject(new Error('down'));
  await settle();
  assert.equal(controller.itemSpinning(controller.item(other)), false);
});

test('item refresh: an item that refreshes by itself ignores the click', () => {
  const { service, controller, push } = setup();
  const key = 'acme/shop|ci.yml|master';
  controller.open();
  push(snapshot({ items: [item(key, { refreshing: true })] }));
  controller.refreshItem(key);
  assert.equal(service.named('RefreshItem').length, 0);
});

test('history: fetched once per item, then shown from the cache', async () => {
  const { service, controller, push } = setup();
  const key = 'acme/shop|ci.yml|master';
  controller.open();
  push(snapshot());

  assert.deepEqual(controller.history(key), { open: false, loading: false, builds: null });
  controller.toggleHistory(key);
  assert.deepEqual(service.last('GetHistory').args, [key, 5]);
  assert.deepEqual(controller.history(key), { open: true, loading: true, builds: null });
  assert.equal(controller.historyLoading, true);

  const builds = [{ id: 2, buildNumber: 2, status: 'SUCCESS' }];
  service.last('GetHistory').resolve(builds);
  await settle();
  assert.equal(controller.historyLoading, false);
  assert.deepEqual(controller.history(key), { open: true, loading: false, builds });

  controller.toggleHistory(key);
  assert.equal(controller.history(key).open, false);
  controller.toggleHistory(key);
  assert.deepEqual(controller.history(key), { open: true, loading: false, builds });
  assert.equal(service.named('GetHistory').length, 1);
});

test('history: closing and opening before the answer asks only once', async () => {
  const { service, controller, push } = setup();
  const key = 'acme/shop|ci.yml|master';
  controller.open();
  push(snapshot());
  controller.toggleHistory(key);
  controller.toggleHistory(key);
  controller.toggleHistory(key);
  assert.equal(service.named('GetHistory').length, 1);
  service.last('GetHistory').resolve([]);
  await settle();
  assert.deepEqual(controller.history(key), { open: true, loading: false, builds: [] });
});

test('history: a failed or empty answer caches an empty list', async () => {
  for (const settleCall of [(c) => c.reject(new Error('timeout')), (c) => c.resolve(null)]) {
    const { service, controller, push } = setup();
    const key = 'acme/shop|ci.yml|master';
    controller.open();
    push(snapshot());
    controller.toggleHistory(key);
    settleCall(service.last('GetHistory'));
    await settle();
    assert.deepEqual(controller.history(key), { open: true, loading: false, builds: [] });
    controller.toggleHistory(key);
    controller.toggleHistory(key);
    assert.equal(service.named('GetHistory').length, 1);
  }
});

test('history: two requests at once; each card waits for its own answer', async () => {
  const { service, controller, push, changes } = setup();
  const a = 'acme/shop|ci.yml|master';
  const b = 'acme/web|ci.yml|main';
  controller.open();
  push(snapshot());
  controller.toggleHistory(a);
  controller.toggleHistory(b);
  const [first, second] = service.named('GetHistory');
  changes.length = 0;
  second.resolve([{ id: 9, buildNumber: 9, status: 'FAILED' }]);
  await settle();
  // The one flag is cleared by the first answer; a's card still shows that it loads.
  assert.equal(controller.historyLoading, false);
  assert.equal(controller.history(a).loading, true);
  assert.equal(controller.history(b).builds.length, 1);
  assert.ok(changes.includes(`item:${a}`) && changes.includes(`item:${b}`));
  first.resolve([]);
  await settle();
  assert.deepEqual(controller.history(a), { open: true, loading: false, builds: [] });
});

test('after closing, late answers and timers change nothing', async () => {
  const { clock, service, controller, push, changes } = setup();
  controller.open();
  push(snapshot());
  controller.refreshAll();
  controller.toggleHistory('acme/shop|ci.yml|master');
  controller.close();
  changes.length = 0;
  service.last('GetHistory').resolve([]);
  service.last('Refresh').reject(new Error('late'));
  await settle();
  clock.advance(60000);
  assert.deepEqual(changes, []);
});
