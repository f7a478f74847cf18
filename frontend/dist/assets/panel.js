// The panel page: renders the state kept by PanelController. Cards are keyed by item key; a
// new snapshot refills only the cards whose data changed and moves cards only when the order
// changed; the filter shows and hides cards without rebuilding them.

import { call, on } from './bridge.js';
import { clock } from './clock.js';
import { el } from './dom.js';
import { parseFilter, haystack } from './filter.js';
import { formatClock, formatDuration, formatRelative } from './format.js';
import { PanelController, itemsOf } from './panel_state.js';
import { buildStatus, itemStatus } from './status.js';

const $ = (id) => document.getElementById(id);
const view = {
  account: $('account'),
  refresh: $('refresh'),
  settings: $('settings'),
  loading: $('loading'),
  signin: $('signin'),
  empty: $('empty'),
  list: $('list'),
  warnings: $('warnings'),
  filter: $('filter'),
  nomatch: $('nomatch'),
  cards: $('cards'),
  lastRefresh: $('last-refresh'),
  nextRefresh: $('next-refresh'),
};

// Relative times age: they are brought up to date this often.
const AGE_EVERY_TICKS = 30;

const cards = new Map();  // item key -> Card
let filter = null;  // the parsed filter text
let warningsShown = '';
let ticks = 0;

const controller = new PanelController({ call, listen: on, clock, onChange });
window.addEventListener('pagehide', () => controller.close());

function onChange(kind, key) {
  switch (kind) {
    case 'snapshot':
      renderSnapshot();
      break;
    case 'refresh':
      renderRefreshButton();
      break;
    case 'item': {
      const card = cards.get(key);
      if (card) card.renderControls();
      break;
    }
    case 'countdown':
      renderNextRefresh();
      break;
    case 'tick':
      if (++ticks % AGE_EVERY_TICKS === 0) {
        const now = clock.now();
        for (const card of cards.values()) card.renderTimes(now);
      }
      break;
  }
}

// ---- A card ----

function sameBuild(a, b) {
  if (a === b) return true;
  if (!a || !b) return false;
  return (
    a.id === b.id &&
    a.buildNumber === b.buildNumber &&
    a.status === b.status &&
    a.startedAt === b.startedAt &&
    a.durationSec === b.durationSec &&
    a.commitMessage === b.commitMessage
  );
}

function sameItem(a, b) {
  return (
    a.owner === b.owner &&
    a.repo === b.repo &&
    a.fileName === b.fileName &&
    a.ref === b.ref &&
    a.state === b.state &&
    a.err === b.err &&
    a.stagesSummary === b.stagesSummary &&
    Boolean(a.refreshing) === Boolean(b.refreshing) &&
    sameBuild(a.lastBuild, b.lastBuild)
  );
}

function setText(node, text) {
  if (node.textContent !== text) node.textContent = text;
}

class Card {
  constructor(item) {
    this.key = item.key;
    this.item = null;
    this.shown = true;
    this.hay = null;
    this.hayWithOwner = null;
    this.spinning = null;
    this.historyShown = null;

    this.dot = el('span', { class: 'dot' });
    this.name = el('span', { class: 'name' });
    this.badge = el('span', { class: 'badge' });
    this.file = el('span', { class: 'file' });
    this.number = el('span', { class: 'number' });
    this.duration = el('span', { class: 'duration' });
    this.stages = el('span', { class: 'stages' });
    this.message = el('span', { class: 'message' });
    this.when = el('span', { class: 'when' });
    this.err = el('span', { class: 'err' });
    this.toggle = el('button', { type: 'button', class: 'toggle', 'data-act': 'history' });
    this.refreshGlyph = el('span', { class: 'glyph', text: '⟳' });
    this.refresh = el(
      'button',
      { type: 'button', class: 'btn ghost icon', 'data-act': 'refresh' },
      this.refreshGlyph,
    );
    this.history = el('div', { class: 'history', hidden: true });
    this.root = el(
      'div',
      { class: 'card', tabindex: '0', 'data-key': item.key },
      el('div', { class: 'row head' }, this.dot, this.name, this.badge),
      el('div', { class: 'row meta' }, this.file, this.number, this.duration, this.stages),
      el('div', { class: 'row detail' }, this.message, this.when, this.err),
      el('div', { class: 'foot' }, this.toggle, this.refresh),
      this.history,
    );
  }

  // Shows the item; false when nothing had changed.
  update(item) {
    if (this.item !== null && sameItem(this.item, item)) {
      this.item = item;
      this.renderControls();
      return false;
    }
    this.item = item;
    this.hay = null;
    this.hayWithOwner = null;
    const status = itemStatus(item);
    const build = item.lastBuild || null;
    this.dot.className = `dot ${status.cls}`;
    setText(this.name, `${item.repo}/${item.ref}`);
    this.name.title = `${item.owner}/${item.repo}/${item.ref}`;
    this.badge.className = `badge ${status.cls}`;
    setText(this.badge, status.label);

    setText(this.file, item.fileName);
    setText(this.number, build ? `#${build.buildNumber}` : '');
    setText(this.duration, build ? formatDuration(build.durationSec) : '');
    setText(this.stages, item.state === 'running' && item.stagesSummary ? item.stagesSummary : '');
    this.number.hidden = !build;
    this.duration.hidden = this.duration.textContent === '';
    this.stages.hidden = this.stages.textContent === '';

    if (build) {
      const message = build.commitMessage || '—';
      setText(this.message, message);
      this.message.title = message;
      this.message.hidden = false;
      this.err.hidden = true;
      setText(this.err, '');
    } else {
      setText(this.message, '');
      this.message.removeAttribute('title');
      this.message.hidden = true;
      setText(this.err, item.err || '');
      this.err.hidden = !item.err;
    }
    this.renderTimes(clock.now());
    const label = `刷新 ${item.fileName}@${item.ref}`;
    this.refresh.title = label;
    this.refresh.setAttribute('aria-label', label);
    this.renderControls();
    return true;
  }

  renderTimes(now) {
    const build = this.item && this.item.lastBuild;
    const text = build ? formatRelative(build.startedAt, now) : '';
    setText(this.when, text);
    this.when.hidden = text === '';
  }

  // The refresh button's spin and the history fold-out.
  renderControls() {
    const spinning = controller.itemSpinning(this.item);
    if (spinning !== this.spinning) {
      this.spinning = spinning;
      this.refresh.classList.toggle('spin', spinning);
      this.refresh.setAttribute('aria-busy', String(spinning));
    }
    const history = controller.history(this.key);
    if (
      this.historyShown !== null &&
      this.historyShown.open === history.open &&
      this.historyShown.loading === history.loading &&
      this.historyShown.builds === history.builds
    ) {
      return;
    }
    this.historyShown = history;
    setText(this.toggle, history.open ? '收起历史 ▴' : '最近构建 ▾');
    this.toggle.setAttribute('aria-expanded', String(history.open));
    this.history.hidden = !history.open;
    if (history.open) this.history.replaceChildren(...historyRows(history, clock.now()));
    else this.history.replaceChildren();
  }

  passes(parsed) {
    if (parsed === null) return true;
    let text;
    if (parsed.withOwner) text = this.hayWithOwner ??= haystack(this.item, true);
    else text = this.hay ??= haystack(this.item, false);
    return parsed.words.every((word) => text.includes(word));
  }

  show(shown) {
    if (shown === this.shown) return;
    this.shown = shown;
    this.root.hidden = !shown;
  }
}

function historyRows(history, now) {
  if (history.loading) return [el('p', { text: '加载中…' })];
  const builds = history.builds || [];
  if (builds.length === 0) return [el('p', { text: '暂无历史' })];
  return builds.map((build) => {
    const status = buildStatus(build.status);
    return el(
      'div',
      { class: 'build' },
      el('span', { class: `dot small ${status.cls}` }),
      el('span', { class: 'number', text: `#${build.buildNumber}` }),
      el('span', { class: `badge ${status.cls}`, text: status.label }),
      el('span', { class: 'when', text: formatRelative(build.startedAt, now) }),
      el('span', { class: 'duration', text: formatDuration(build.durationSec) }),
    );
  });
}

// ---- The page ----

function renderSnapshot() {
  const snapshot = controller.snapshot;
  const account = snapshot && snapshot.account ? String(snapshot.account) : '';
  setText(view.account, account);
  view.account.hidden = account === '';
  renderRefreshButton();
  setText(view.lastRefresh, `上次刷新 ${formatClock(snapshot && snapshot.lastRefreshAt)}`);
  renderNextRefresh();

  const items = itemsOf(snapshot);
  const repoErrors = snapshot && Array.isArray(snapshot.repoErrors) ? snapshot.repoErrors : [];
  let mode = 'list';
  if (!snapshot) mode = 'loading';
  else if (!snapshot.tokenSet) mode = 'signin';
  else if (items.length === 0 && repoErrors.length === 0) mode = 'empty';
  view.loading.hidden = mode !== 'loading';
  view.signin.hidden = mode !== 'signin';
  view.empty.hidden = mode !== 'empty';
  view.list.hidden = mode !== 'list';
  if (mode !== 'list') return;

  renderWarnings(snapshot.lastError, repoErrors);
  renderCards(items);
}

function renderWarnings(lastError, repoErrors) {
  const lines = [];
  if (lastError) lines.push(`⚠ ${lastError}`);
  for (const row of repoErrors) lines.push(`⚠ ${row.owner}/${row.repo}：${row.err}`);
  const joined = lines.join('\n');
  if (joined === warningsShown) return;
  warningsShown = joined;
  view.warnings.replaceChildren(...lines.map((line) => el('p', { class: 'warning', text: line })));
}

function renderCards(items) {
  const seen = new Set();
  let any = false;
  let next = view.cards.firstChild;
  for (const item of items) {
    if (seen.has(item.key)) continue;  // one card per key
    seen.add(item.key);
    let card = cards.get(item.key);
    if (!card) {
      card = new Card(item);
      cards.set(item.key, card);
    }
    card.update(item);
    const shown = card.passes(filter);
    card.show(shown);
    any ||= shown;
    // Keep the cards in the snapshot's order, moving only those out of place.
    if (card.root === next) next = next.nextSibling;
    else view.cards.insertBefore(card.root, next);
  }
  for (const [key, card] of cards) {
    if (!seen.has(key)) {
      card.root.remove();
      cards.delete(key);
    }
  }
  view.nomatch.hidden = any || cards.size === 0;
}

function applyFilter() {
  filter = parseFilter(view.filter.value);
  let any = false;
  for (const card of cards.values()) {
    const shown = card.passes(filter);
    card.show(shown);
    any ||= shown;
  }
  view.nomatch.hidden = any || cards.size === 0;
}

function renderRefreshButton() {
  const spinning = controller.refreshSpinning();
  view.refresh.classList.toggle('spin', spinning);
  view.refresh.setAttribute('aria-busy', String(spinning));
}

function renderNextRefresh() {
  const seconds = controller.countdown;
  setText(view.nextRefresh, seconds > 0 ? `下次刷新 ${seconds}s` : '空闲 · 无自动刷新');
}

// ---- Input ----

const openSettings = () => call('OpenSettings').catch(() => {});
view.settings.addEventListener('click', openSettings);
$('signin-button').addEventListener('click', openSettings);
$('setup-button').addEventListener('click', openSettings);
view.refresh.addEventListener('click', () => controller.refreshAll());

view.filter.addEventListener('input', applyFilter);
view.filter.addEventListener('keydown', (event) => {
  if (event.key !== 'Escape') return;
  event.preventDefault();
  if (view.filter.value === '') return;
  view.filter.value = '';
  applyFilter();
});

function cardOf(target) {
  const root = target.closest('.card');
  return root ? cards.get(root.dataset.key) : undefined;
}

view.cards.addEventListener('click', (event) => {
  const card = cardOf(event.target);
  if (!card) return;
  const action = event.target.closest('[data-act]');
  if (action) {
    if (action.dataset.act === 'history') controller.toggleHistory(card.key);
    else if (action.dataset.act === 'refresh') controller.refreshItem(card.key);
    return;
  }
  // The footer and the history are not part of the card's link.
  if (event.target.closest('.foot, .history')) return;
  call('OpenBuildPage', card.key).catch(() => {});
});

view.cards.addEventListener('keydown', (event) => {
  if (event.key !== 'Enter' && event.key !== ' ') return;
  if (!event.target.classList.contains('card')) return;
  event.preventDefault();
  const card = cardOf(event.target);
  if (card) call('OpenBuildPage', card.key).catch(() => {});
});

controller.open();
renderSnapshot();
