// The panel's state and the rules of its buttons, without the DOM: the snapshot, the full
// refresh and per-item refresh marks with their 30-second guards, the folded-out histories and
// their cache, the countdown to the next refresh. The page renders what it reads here and is
// told what changed through onChange(kind, key):
//   'snapshot'  a new snapshot (everything may have changed)
//   'refresh'   the title bar's refresh button starts or stops spinning
//   'item'      the refresh mark or the history of the item `key` changed
//   'countdown' the countdown changed
//   'tick'      a second passed (for texts that age, such as "3 分钟前")

import { countdownSeconds } from './format.js';

export const GUARD_MS = 30000;
export const HISTORY_COUNT = 5;
export const STATE_EVENT = 'monitor:state';

// The snapshot in a pushed payload (the snapshot itself or a list that starts with it); null
// when the payload is empty.
export function snapshotOf(payload) {
  const value = Array.isArray(payload) ? payload[0] : payload;
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return null;
  return Object.keys(value).length === 0 ? null : value;
}

// Whether a snapshot is older than the one shown: the engine numbers its snapshots ("seq"), and
// two pushes may overtake each other on their way to the page.
export function isOlder(snapshot, shown) {
  if (shown === null || !Number.isInteger(snapshot.seq) || !Number.isInteger(shown.seq)) {
    return false;
  }
  return snapshot.seq < shown.seq;
}

export class PanelController {
  // call(method, ...args) → Promise; listen(event, fn) → a function that stops listening;
  // clock: the pages' clock; onChange(kind, key): see above.
  constructor({ call, listen, clock, onChange = () => {} }) {
    this.call = call;
    this.listen = listen;
    this.clock = clock;
    this.onChange = onChange;

    this.snapshot = null;
    this.pendingRefresh = false;
    this.itemMarks = new Map();  // key -> boolean
    this.openHistories = new Set();
    this.historyCache = new Map();  // key -> list of builds
    this.historyLoading = false;
    this.countdown = 0;

    this.pushed = false;
    this.closed = false;
    this.refreshGuard = null;
    this.itemGuards = new Map();  // key -> timer id
    this.historyRequests = new Set();  // keys whose history is being fetched
    this.ticker = null;
    this.unlisten = null;
  }

  open() {
    this.call('GetSnapshot').then(
      (answer) => {
        // A push that came first is newer than this answer.
        const snapshot = snapshotOf(answer);
        if (this.closed || this.pushed || snapshot === null) return;
        if (isOlder(snapshot, this.snapshot)) return;
        this.setSnapshot(snapshot);
      },
      () => {},  // the first push will come
    );
    this.unlisten = this.listen(STATE_EVENT, (payload) => this.push(payload));
    this.ticker = this.clock.setInterval(() => this.tick(), 1000);
    this.updateCountdown();
  }

  close() {
    this.closed = true;
    if (this.unlisten) this.unlisten();
    this.unlisten = null;
    this.clock.clearInterval(this.ticker);
    this.clock.clearTimeout(this.refreshGuard);
    for (const id of this.itemGuards.values()) this.clock.clearTimeout(id);
    this.itemGuards.clear();
  }

  push(payload) {
    const snapshot = snapshotOf(payload);
    if (this.closed || snapshot === null || isOlder(snapshot, this.snapshot)) return;
    this.pushed = true;
    if (!snapshot.refreshing) this.setPendingRefresh(false);
    for (const item of itemsOf(snapshot)) this.itemMarks.set(item.key, Boolean(item.refreshing));
    this.setSnapshot(snapshot);
  }

  // Whether the title bar's refresh button spins.
  refreshSpinning() {
    return this.pendingRefresh || Boolean(this.snapshot && this.snapshot.refreshing);
  }

  refreshAll() {
    if (this.refreshSpinning()) return;
    this.setPendingRefresh(true);
    this.clock.clearTimeout(this.refreshGuard);
    this.refreshGuard = this.clock.setTimeout(() => this.setPendingRefresh(false), GUARD_MS);
    this.call('Refresh').catch(() => this.setPendingRefresh(false));
  }

  // Whether the refresh button of the item spins.
  itemSpinning(item) {
    return Boolean(item.refreshing) || this.itemMarks.get(item.key) === true;
  }

  refreshItem(key) {
    const item = this.item(key);
    if (item === null || this.itemSpinning(item)) return;
    this.setItemMark(key, true);
    this.clock.clearTimeout(this.itemGuards.get(key));
    this.itemGuards.set(
      key,
      this.clock.setTimeout(() => this.setItemMark(key, false), GUARD_MS),
    );
    this.call('RefreshItem', key).catch(() => this.setItemMark(key, false));
  }

  // The history part of a card: whether it is open, whether it shows "加载中…", and the cached
  // builds (null while none are cached).
  history(key) {
    const builds = this.historyCache.has(key) ? this.historyCache.get(key) : null;
    return {
      open: this.openHistories.has(key),
      loading: builds === null && (this.historyLoading || this.historyRequests.has(key)),
      builds,
    };
  }

  toggleHistory(key) {
    if (this.openHistories.has(key)) {
      this.openHistories.delete(key);
      this.onChange('item', key);
      return;
    }
    this.openHistories.add(key);
    if (!this.historyCache.has(key) && !this.historyRequests.has(key)) this.fetchHistory(key);
    this.onChange('item', key);
  }

  // The item of the current snapshot with this key, or null.
  item(key) {
    for (const item of itemsOf(this.snapshot)) {
      if (item.key === key) return item;
    }
    return null;
  }

  // --- internals ---

  fetchHistory(key) {
    this.historyRequests.add(key);
    this.historyLoading = true;
    const done = (builds) => {
      this.historyRequests.delete(key);
      this.historyCache.set(key, builds);
      this.historyLoading = false;
      if (this.closed) return;
      // The one loading flag covers every card that waits.
      for (const open of this.openHistories) this.onChange('item', open);
    };
    this.call('GetHistory', key, HISTORY_COUNT).then(
      (answer) => done(Array.isArray(answer) ? answer : []),
      () => done([]),
    );
  }

  setSnapshot(snapshot) {
    this.snapshot = snapshot;
    this.onChange('snapshot');
    this.updateCountdown();
  }

  setPendingRefresh(pending) {
    if (!pending) {
      this.clock.clearTimeout(this.refreshGuard);
      this.refreshGuard = null;
    }
    if (this.pendingRefresh === pending) return;
    this.pendingRefresh = pending;
    if (!this.closed) this.onChange('refresh');
  }

  setItemMark(key, marked) {
    if (!marked) {
      this.clock.clearTimeout(this.itemGuards.get(key));
      this.itemGuards.delete(key);
    }
    if ((this.itemMarks.get(key) === true) === marked) return;
    this.itemMarks.set(key, marked);
    if (!this.closed) this.onChange('item', key);
  }

  tick() {
    this.updateCountdown();
    this.onChange('tick');
  }

  updateCountdown() {
    const next = this.snapshot ? this.snapshot.nextRefreshAt : undefined;
    const countdown = countdownSeconds(next, this.clock.now());
    if (countdown === this.countdown) return;
    this.countdown = countdown;
    this.onChange('countdown');
  }
}

export function itemsOf(snapshot) {
  return snapshot && Array.isArray(snapshot.items) ? snapshot.items : [];
}
