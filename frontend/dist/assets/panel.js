// The panel page: renders the state kept by PanelController. Cards are keyed by item key; a
// new snapshot refills only the cards whose data changed and moves cards only when the order
// changed; the filter shows and hides cards without rebuilding them.

import { call, on } from './bridge.js';
import { buildSubject, buildWho, failedWhere, pullRequestLabel, shortSha } from './build_lines.js';
import { CardMenu } from './card_menu.js';
import './titlebar.js';
import { clock } from './clock.js';
import { el } from './dom.js';
import { parseFilter, haystack } from './filter.js';
import { formatClock, formatDuration, formatRelative } from './format.js';
import { PanelController, itemsOf } from './panel_state.js';
import { buildStatus, itemStatus } from './status.js';

const $ = (id) => document.getElementById(id);
const view = {
  body: $('body'),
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
      if (card && card.filled) card.renderControls();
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
    a.commitMessage === b.commitMessage &&
    a.commitSha === b.commitSha &&
    a.trigger === b.trigger &&
    a.prIid === b.prIid &&
    a.prTitle === b.prTitle &&
    a.failedStage === b.failedStage &&
    a.failedJob === b.failedJob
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
    Boolean(a.muted) === Boolean(b.muted) &&
    a.mutedUntil === b.mutedUntil &&
    sameBuild(a.lastBuild, b.lastBuild)
  );
}

function setText(node, text) {
  if (node.textContent !== text) node.textContent = text;
}

// A card's content, cloned for each card the first time it comes into sight.
const CARD_CONTENT = el(
  'div',
  {},
  el('div', { class: 'row head' }, el('span', { class: 'dot' }), el('span', { class: 'name' }),
    el('span', { class: 'badge' })),
  el('div', { class: 'row meta' }, el('span', { class: 'file' }),
    el('span', { class: 'number', hidden: true }), el('span', { class: 'who', hidden: true }),
    el('span', { class: 'sha', hidden: true }), el('span', { class: 'duration', hidden: true }),
    el('span', { class: 'stages', hidden: true })),
  el('div', { class: 'row detail' }, el('span', { class: 'pr', hidden: true }),
    el('span', { class: 'message', hidden: true }), el('span', { class: 'when', hidden: true }),
    el('span', { class: 'err', hidden: true })),
  el('div', { class: 'row where', hidden: true }),
  el('div', { class: 'foot' },
    el('button', { type: 'button', class: 'toggle', 'data-act': 'history', 'aria-expanded': 'false' },
      '最近构建 ▾'),
    el('button', { type: 'button', class: 'btn ghost icon', 'data-act': 'refresh' },
      el('span', { class: 'glyph', text: '⟳' }))),
  el('div', { class: 'history', hidden: true }),
);
const CARD_SHELL = el('div', { class: 'card empty', tabindex: '0' });

// How many cards a render fills at once (more than the window shows); the others are filled
// when they come near the visible part of the list.
const FILL_AT_ONCE = 16;

class Card {
  constructor(item) {
    this.key = item.key;
    this.item = item;
    this.filled = false;
    this.shown = true;
    this.hay = null;
    this.hayWithOwner = null;
    this.spinning = null;
    this.historyShown = null;
    this.root = CARD_SHELL.cloneNode(false);
    this.root.setAttribute('data-key', item.key);
    sight.observe(this.root);
  }

  // Keeps the item and shows it if the card is filled.
  update(item) {
    if (sameItem(this.item, item)) {
      this.item = item;
      if (this.filled) this.renderControls();
      return;
    }
    this.item = item;
    this.hay = null;
    this.hayWithOwner = null;
    if (this.filled) this.render();
  }

  // Builds the card's content and shows the item in it.
  fill() {
    if (this.filled) return;
    this.filled = true;
    sight.unobserve(this.root);
    const content = CARD_CONTENT.cloneNode(true);
    const [head, meta, detail, where, foot, history] = content.children;
    [this.dot, this.name, this.badge] = head.children;
    [this.file, this.number, this.who, this.sha, this.duration, this.stages] = meta.children;
    [this.pr, this.message, this.when, this.err] = detail.children;
    this.where = where;
    [this.toggle, this.refresh] = foot.children;
    this.history = history;
    this.menu = new CardMenu(head, foot, { choose: (how) => call('SetMute', this.key, how) });
    this.root.append(...content.children);
    this.root.classList.remove('empty');
    this.render();
  }

  render() {
    const item = this.item;
    const status = itemStatus(item);
    const build = item.lastBuild || null;
    this.dot.className = `dot ${status.cls}`;
    setText(this.name, `${item.repo}/${item.ref}`);
    this.name.title = `${item.owner}/${item.repo}/${item.ref}`;
    this.badge.className = `badge ${status.cls}`;
    setText(this.badge, status.label);

    setText(this.file, item.fileName);
    showText(this.number, build ? `#${build.buildNumber}` : '');
    showText(this.who, buildWho(build));
    showText(this.sha, build ? shortSha(build.commitSha) : '');
    this.sha.title = build && build.commitSha ? build.commitSha : '';
    showText(this.duration, build ? formatDuration(build.durationSec) : '');
    showText(this.stages, item.state === 'running' && item.stagesSummary ? item.stagesSummary : '');

    if (build) {
      const message = buildSubject(build);
      showText(this.pr, pullRequestLabel(build));
      showText(this.message, message);
      this.message.title = message;
      showText(this.err, '');
    } else {
      showText(this.pr, '');
      showText(this.message, '');
      this.message.removeAttribute('title');
      showText(this.err, item.err || '');
    }
    showText(this.where, failedWhere(build));
    this.renderTimes(clock.now());
    const label = `刷新 ${item.fileName}@${item.ref}`;
    this.refresh.title = label;
    this.refresh.setAttribute('aria-label', label);
    this.renderControls();
  }

  renderTimes(now) {
    if (!this.filled) return;
    const build = this.item.lastBuild;
    showText(this.when, build ? formatRelative(build.startedAt, now) : '');
    this.menu.update(this.item, now);  // a snooze's end reads "明天" until midnight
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
    const shown = this.historyShown;
    if (
      shown !== null &&
      shown.open === history.open &&
      shown.loading === history.loading &&
      shown.builds === history.builds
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

// Sets the text of a node that is hidden while it has none.
function showText(node, text) {
  setText(node, text);
  const hidden = text === '';
  if (node.hidden !== hidden) node.hidden = hidden;
}

// Fills the cards that come near the visible part of the list.
const sight = new IntersectionObserver(
  (entries) => {
    for (const entry of entries) {
      if (!entry.isIntersecting) continue;
      const card = cards.get(entry.target.dataset.key);
      if (card) card.fill();
    }
  },
  { root: view.body, rootMargin: '600px 0px' },
);

// Fills the first shown cards, those the window shows after a render.
function fillFirstShown() {
  let count = 0;
  for (let node = view.cards.firstChild; node && count < FILL_AT_ONCE; node = node.nextSibling) {
    if (node.hidden) continue;
    count++;
    const card = cards.get(node.dataset.key);
    if (card) card.fill();
  }
}

function historyRows(history, now) {
  if (history.loading) return [el('p', { text: '加载中…' })];
  const builds = history.builds || [];
  if (builds.length === 0) return [el('p', { text: '暂无历史' })];
  return builds.map((build) => {
    const status = buildStatus(build.status);
    const who = buildWho(build);
    const sha = shortSha(build.commitSha);
    return el(
      'div',
      { class: 'build' },
      el('span', { class: `dot small ${status.cls}` }),
      el('span', { class: 'number', text: `#${build.buildNumber}` }),
      el('span', { class: `badge ${status.cls}`, text: status.label }),
      who !== '' && el('span', { class: 'who', text: who }),
      sha !== '' && el('span', { class: 'sha', text: sha, title: build.commitSha }),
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
  let tail = null;
  for (const item of items) {
    if (seen.has(item.key)) continue;  // one card per key
    seen.add(item.key);
    let card = cards.get(item.key);
    if (!card) {
      card = new Card(item);
      cards.set(item.key, card);
    }
    if (card.item !== item) card.update(item);
    const shown = card.passes(filter);
    card.show(shown);
    any ||= shown;
    // Keep the cards in the snapshot's order, moving only those out of place; new cards at the
    // end go in together.
    if (card.root === next) next = next.nextSibling;
    else if (next === null) (tail ??= document.createDocumentFragment()).append(card.root);
    else view.cards.insertBefore(card.root, next);
  }
  if (tail !== null) view.cards.append(tail);
  revealCard();
  for (const [key, card] of cards) {
    if (!seen.has(key)) {
      sight.unobserve(card.root);
      card.root.remove();
      cards.delete(key);
    }
  }
  view.nomatch.hidden = any || cards.size === 0;
  fillFirstShown();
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
  fillFirstShown();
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
  // An Escape that empties the box is the page's; on an empty box it goes on to the window,
  // which hides the attached panel.
  if (event.key !== 'Escape' || view.filter.value === '') return;
  event.preventDefault();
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

// A click on a notification's body: the panel shows that pipeline's card, scrolled into view
// and focused. The program keeps the card's key until the page takes it, so a page still loading
// takes it once it can; a card not in the list yet is shown when a snapshot brings it.
let cardToShow = '';

async function takeShownCard() {
  let key;
  try {
    key = await call('TakeShownCard');
  } catch {
    return;
  }
  if (typeof key !== 'string' || key === '') return;
  cardToShow = key;
  if (controller.snapshot) revealCard();
}

function revealCard() {
  const card = cardToShow ? cards.get(cardToShow) : undefined;
  if (!card) return;
  cardToShow = '';
  if (!card.shown) {
    view.filter.value = '';
    applyFilter();
  }
  card.fill();
  card.root.classList.add('revealed');
  card.root.addEventListener('blur', () => card.root.classList.remove('revealed'), { once: true });
  card.root.scrollIntoView({ block: 'center' });
  card.root.focus({ preventScroll: true });
}

on('panel:show-card', takeShownCard);

controller.open();
renderSnapshot();
takeShownCard();
