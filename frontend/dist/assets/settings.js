// The settings page: draws the settings the program gave it and hands the user's edits and
// presses to its state (settings_state.js). Every text from the program goes in as text.
import { call } from './bridge.js';
import './titlebar.js';
import { clock } from './clock.js';
import { el } from './dom.js';
import { DEFAULT_GO_API_HOST, DEFAULT_V5_BASE } from './origins.js';
import { mutedRows } from './mute.js';
import { previewLines } from './preview.js';
import { checkRef } from './refcheck.js';
import { SettingsController, numberFieldValue } from './settings_state.js';

const body = document.getElementById('body');
const messageLine = document.getElementById('message');
const saveButton = document.getElementById('save');
const closeButton = document.getElementById('close');

// Nodes drawn with the settings that change later without a new drawing of everything.
let parts = {};

// The program keeps this page, while it holds unsaved edits, when it releases the pages of
// windows that have been closed for a while.
const state = new SettingsController({
  call,
  clock,
  onChange: draw,
  onEdits: (unsaved) => call('SetUnsavedEdits', unsaved).catch(() => {}),
});

function draw(part) {
  switch (part) {
    case 'settings':
      drawBody();
      drawBusy();
      break;
    case 'repos':
    case 'patterns':
      drawRows(part);
      drawBusy();
      break;
    case 'token':
      if (parts.token) parts.token.value = state.tokenInput;
      break;
    case 'busy':
      drawBusy();
      break;
    case 'preview':
      drawPreview();
      break;
    case 'message':
      messageLine.textContent = state.message;
      messageLine.className = 'message ' + state.messageKind;
      messageLine.title = state.message;
      break;
    case 'advanced':
      drawAdvanced();
      break;
    case 'muted':
      drawMuted();
      break;
  }
}

// ---- Building blocks ----

function section(title, ...content) {
  return el('section', { class: 'section' }, el('h2', { class: 'section-title', text: title }),
    ...content);
}

function hint(...content) {
  return el('p', { class: 'hint' }, ...content);
}

function textField(props, value, onEdit) {
  const input = el('input', { type: 'text', spellcheck: 'false', autocomplete: 'off', ...props });
  input.value = value ?? '';
  input.addEventListener('input', () => onEdit(input.value));
  return input;
}

function numberField(id, min, max, path, value) {
  const input = el('input', { type: 'number', class: 'number', id, min, max, step: 1 });
  input.value = value ?? '';
  input.addEventListener('input', () => state.setValue(path, numberFieldValue(input.value)));
  return input;
}

function checkBox(id, text, path, checked) {
  const box = el('input', { type: 'checkbox', id });
  box.checked = Boolean(checked);
  box.addEventListener('change', () => state.setValue(path, box.checked));
  return el('label', { class: 'check' }, box, text);
}

// A button that is disabled while its call runs loses the keyboard focus; it gets it back when
// the call ends, unless the user has moved on.
function setBusy(button, busy, busyLabel, idleLabel, disabled = busy) {
  if (!button) return;
  if (disabled && document.activeElement === button) button.dataset.refocus = '1';
  button.textContent = busy ? busyLabel : idleLabel;
  button.disabled = disabled;
  if (!disabled && button.dataset.refocus) {
    delete button.dataset.refocus;
    if (document.activeElement === null || document.activeElement === document.body) {
      button.focus();
    }
  }
}

// ---- Sections ----

function drawBody() {
  const s = state.settings;
  parts = {};
  body.replaceChildren(
    accountSection(s),
    reposSection(),
    patternsSection(),
    section('刷新',
      el('label', { class: 'inline' }, '运行中每 ',
        numberField('running-seconds', 3, 300, ['intervals', 'runningSeconds'],
          s.intervals && s.intervals.runningSeconds),
        ' 秒'),
      hint(' 仅有运行中的流水线时定时轮询；构建结束后不再自动请求， 空闲时可通过面板或托盘菜单手动刷新。 '),
      el('label', { class: 'inline' }, '空闲时每 ',
        numberField('idle-minutes', 0, 120, ['intervals', 'idleMinutes'],
          s.intervals && s.intervals.idleMinutes),
        ' 分钟检查一次'),
      el('p', { class: 'hint', id: 'idle-hint' }, ' 0 表示关闭（默认），可选 2–120 分钟。开启后每条监控的流水线每个间隔请求一次 （如 20 条、每 5 分钟：每小时约 240 次），请求均匀分布，不会集中发出；另每 30 分钟重新发现仓库、流水线文件与分支。 ')),
    section('通知',
      checkBox('notify-failure', ' 构建失败时弹系统通知 ', ['notifications', 'onFailure'],
        s.notifications && s.notifications.onFailure),
      checkBox('notify-recovery', ' 失败恢复成功时弹系统通知 ', ['notifications', 'onRecovery'],
        s.notifications && s.notifications.onRecovery),
      mutedList()),
    section('其他',
      el('label', {
        class: 'inline',
        title: '构建失败的流水线在置顶天数内排在成功项之前，超过后回到按构建时间排序；0 表示失败不置顶',
      }, ' 失败置顶 ', numberField('pin-failed-days', 0, 3650, 'pinFailedDays', s.pinFailedDays),
      ' 天 '),
      checkBox('autostart', ' 开机自启（登录后自动运行） ', 'autostart', s.autostart)),
    advancedSection(s),
  );
  drawRows('repos');
  drawRows('patterns');
  drawPreview();
  drawAdvanced();
  drawMuted();
}

// The pipelines muted or snoozed from their cards, each with a button that clears it at once.
function mutedList() {
  parts.muted = el('ul', { class: 'muted-list', id: 'muted-list', 'aria-labelledby': 'muted-title' });
  parts.mutedEmpty = hint('没有静音的流水线；可在面板中卡片的通知菜单里静音或暂停通知。');
  return el('div', { class: 'muted' },
    el('h3', { class: 'muted-title', id: 'muted-title', text: '静音的流水线' }),
    parts.muted, parts.mutedEmpty);
}

function drawMuted() {
  if (!parts.muted) return;
  const rows = mutedRows(state.settings && state.settings.muted, clock.now());
  parts.muted.replaceChildren(...rows.map((row) =>
    el('li', { class: 'muted-row' },
      el('span', { class: 'muted-name', text: row.label, title: row.key }),
      el('span', { class: 'muted-state', text: row.state }),
      el('button', {
        type: 'button',
        class: 'btn',
        'aria-label': `清除 ${row.label} 的静音`,
        text: '清除',
        onclick: () => state.unmute(row.key),
      }))));
  parts.muted.hidden = rows.length === 0;
  parts.mutedEmpty.hidden = rows.length !== 0;
}

function accountSection(s) {
  if (s.tokenSet) {
    return section('账号',
      el('div', { class: 'row signed-in' },
        el('span', { class: 'ok', text: '✓ 已登录：' }),
        el('b', { class: 'account', text: s.account }),
        el('button', {
          id: 'logout', class: 'btn', type: 'button', text: '退出登录',
          onclick: () => state.logout(),
        })));
  }
  parts.token = el('input', {
    id: 'token', type: 'password', placeholder: '粘贴个人访问令牌（PAT）',
    'aria-label': '个人访问令牌', autocomplete: 'off', spellcheck: 'false',
  });
  parts.token.value = state.tokenInput;
  parts.token.addEventListener('input', () => state.setTokenInput(parts.token.value));
  parts.token.addEventListener('keydown', (event) => {
    if (event.isComposing) return;
    if (state.tokenKeyDown(event.key)) event.preventDefault();
  });
  parts.signIn = el('button', {
    id: 'sign-in', class: 'btn primary', type: 'button', text: '校验并保存',
    onclick: () => state.signIn(),
  });
  const link = el('a', { id: 'pat-link', href: '#', text: '打开 PAT 创建页' });
  link.addEventListener('click', (event) => {
    event.preventDefault();
    state.openPATPage();
  });
  link.addEventListener('keydown', (event) => {
    if (event.key === ' ') {
      event.preventDefault();
      state.openPATPage();
    }
  });
  return section('账号',
    el('div', { class: 'row token-row' }, parts.token, parts.signIn),
    hint(' 需要具备 ', el('code', { text: 'user_info' }), ' 与 ', el('code', { text: 'projects' }),
      ' 权限。 ', link, ' （token 仅保存在本机配置目录） '));
}

// The rows of the explicit repositories ('repos') or of the patterns ('patterns').
const ROW_LOOK = {
  repos: { rowClass: 'repo-row', owner: 'owner', repo: 'repo', repoLabel: '仓库' },
  patterns: {
    rowClass: 'pattern-row', owner: 'owner（空间名）', repo: '仓库名正则，如 ^app-.*',
    repoLabel: '仓库名正则',
  },
};

function reposSection() {
  parts.repos = el('div', { class: 'rows', id: 'repos' });
  parts.addRepo = el('button', {
    id: 'add-repo', class: 'btn', type: 'button', text: '＋ 添加仓库',
    onclick: () => addRow('repos'),
  });
  return section('监控仓库', parts.repos, parts.addRepo,
    hint(' 示例：oschina / gitee-cli。分支或标签留空表示监控该仓库流水线文件的全部分支或标签； 含正则元字符时按正则整名匹配分支或标签（如 ^release/.*）；需要仓库已开通 Gitee Go 并存在流水线配置。 '));
}

function patternsSection() {
  parts.patterns = el('div', { class: 'rows', id: 'patterns' });
  parts.addPattern = el('button', {
    id: 'add-pattern', class: 'btn', type: 'button', text: '＋ 添加模式',
    onclick: () => addRow('patterns'),
  });
  parts.preview = el('button', {
    id: 'preview', class: 'btn', type: 'button', text: '预览匹配结果',
    onclick: () => state.preview(),
  });
  parts.previewBox = el('div', { id: 'preview-box', class: 'preview-box', hidden: true });
  return section('监控仓库（正则匹配）', parts.patterns,
    el('div', { class: 'row' }, parts.addPattern, parts.preview),
    hint(' 按 owner 列出仓库，对', el('b', { text: '仓库名' }),
      '整名正则匹配（自动锚定首尾）； 与显式仓库重复时以显式条目为准；命中但未开通 Gitee Go 的仓库自动跳过。 '),
    parts.previewBox);
}

function addRow(list) {
  state.addRow(list);
  const rows = parts[list].children;
  if (rows.length > 0) rows[rows.length - 1].querySelector('input').focus();
}

function drawRows(list) {
  const container = parts[list];
  if (!container) return;
  const look = ROW_LOOK[list];
  const rows = state.settings[list] || [];
  container.replaceChildren(...rows.map((row, index) => {
    const edit = (field) => (value) => state.setRowField(list, index, field, value);
    const ref = textField({ class: 'ref', placeholder: '分支或标签（支持正则）',
      'aria-label': '分支或标签' }, row.ref, edit('ref'));
    markRef(ref);
    ref.addEventListener('input', () => markRef(ref));
    const remove = el('button', {
      class: 'btn ghost delete', type: 'button', title: '删除', 'aria-label': '删除',
      text: '🗑',
      onclick: () => removeRow(list, index),
    });
    return el('div', { class: 'row ' + look.rowClass },
      textField({ class: 'owner', placeholder: look.owner, 'aria-label': 'owner' }, row.owner,
        edit('owner')),
      el('span', { class: 'sep', text: '/' }),
      textField({ class: 'repo', placeholder: look.repo, 'aria-label': look.repoLabel }, row.repo,
        edit('repo')),
      el('span', { class: 'sep', text: '@' }),
      ref,
      remove);
  }));
}

function removeRow(list, index) {
  state.removeRow(list, index);
  // The keyboard focus goes to the row that took this one's place, else to the add button.
  const next = parts[list].children[index];
  const target = next ? next.querySelector('.delete')
    : (list === 'repos' ? parts.addRepo : parts.addPattern);
  target.focus();
}

// The page's ref check as the user types: a red border and the message as tooltip.
function markRef(input) {
  const message = checkRef(input.value);
  input.classList.toggle('invalid', message !== '');
  if (message) {
    input.title = message;
    input.setAttribute('aria-invalid', 'true');
  } else {
    input.removeAttribute('title');
    input.removeAttribute('aria-invalid');
  }
}

function drawPreview() {
  const box = parts.previewBox;
  if (!box) return;
  if (state.previewRows === null) {
    box.hidden = true;
    box.replaceChildren();
    return;
  }
  box.replaceChildren(...previewLines(state.previewRows).map((line) =>
    el('div', { class: 'preview-line ' + line.kind, text: line.text })));
  box.hidden = false;
}

function advancedSection(s) {
  parts.advancedToggle = el('button', {
    id: 'advanced-toggle', class: 'advanced-toggle', type: 'button',
    'aria-controls': 'advanced', onclick: () => state.toggleAdvanced(),
  });
  parts.advanced = el('div', { id: 'advanced', class: 'advanced-body' },
    el('label', { class: 'row address-row' },
      el('span', { class: 'address-label', text: '流水线网关' }),
      textField({ id: 'go-api-host', placeholder: DEFAULT_GO_API_HOST }, s.goApiHost,
        (value) => state.setValue('goApiHost', value))),
    el('label', { class: 'row address-row' },
      el('span', { class: 'address-label', text: 'Gitee API v5' }),
      textField({ id: 'v5-base', placeholder: DEFAULT_V5_BASE }, s.v5Base,
        (value) => state.setValue('v5Base', value))),
    hint('留空使用默认值。配置目录：' + (s.configDir ?? '')));
  return el('section', { class: 'section advanced' },
    el('h2', { class: 'section-title' }, parts.advancedToggle), parts.advanced);
}

function drawAdvanced() {
  if (!parts.advancedToggle) return;
  parts.advancedToggle.textContent = '高级 ' + (state.advancedOpen ? '▴' : '▾');
  parts.advancedToggle.setAttribute('aria-expanded', String(state.advancedOpen));
  parts.advanced.hidden = !state.advancedOpen;
}

function drawBusy() {
  setBusy(parts.signIn, state.signingIn, '校验中…', '校验并保存');
  setBusy(parts.preview, state.previewing, '预览中…', '预览匹配结果', !state.canPreview);
  setBusy(saveButton, state.saving, '保存中…', '保存并生效',
    state.saving || state.settings === null);
}

saveButton.addEventListener('click', () => state.save());
closeButton.addEventListener('click', () => state.close());
window.addEventListener('focus', () => state.refreshMuted());

state.load();
