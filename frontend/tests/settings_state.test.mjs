import { test } from 'node:test';
import assert from 'node:assert/strict';
import { setImmediate as macrotask } from 'node:timers/promises';

import {
  SettingsController, MESSAGE_MS, errorText, numberFieldValue,
} from '../dist/assets/settings_state.js';
import { RuntimeError } from './support/runtime_error.mjs';

await import('../testing/manual_clock.js');
const ManualClock = globalThis.VantrelManualClock;

// A program that holds every call until the test answers it.
class FakeProgram {
  constructor() {
    this.calls = [];
    this.call = (method, ...args) =>
      new Promise((resolve, reject) => {
        this.calls.push({ method, args: structuredClone(args), resolve, reject });
      });
  }
  methods() {
    return this.calls.map((c) => c.method);
  }
  // The oldest unanswered call, which must be of this method.
  take(method) {
    const index = this.calls.findIndex((c) => !c.answered);
    assert.notEqual(index, -1, `expected a ${method} call, there is none`);
    const c = this.calls[index];
    assert.equal(c.method, method);
    c.answered = true;
    return c;
  }
  pending() {
    return this.calls.filter((c) => !c.answered).map((c) => c.method);
  }
}

const settled = () => macrotask();

function settingsRecord(overrides = {}) {
  return {
    tokenSet: false,
    account: '',
    configDir: '/home/u/.config/vantrel',
    goApiHost: '',
    v5Base: '',
    intervals: { runningSeconds: 10 },
    notifications: { onFailure: true, onRecovery: true },
    pinFailedDays: 7,
    autostart: false,
    repos: null,
    patterns: null,
    ...overrides,
  };
}

// A controller whose settings are loaded, with what it asked to draw recorded.
async function loaded(record = settingsRecord()) {
  const program = new FakeProgram();
  const clock = new ManualClock(0);
  const drawn = [];
  const c = new SettingsController({ call: program.call, clock, onChange: (p) => drawn.push(p) });
  const loading = c.load();
  program.take('GetSettings').resolve(structuredClone(record));
  await loading;
  return { c, program, clock, drawn };
}

test('the error text is the error kind, a colon and a blank, then the message', () => {
  assert.equal(errorText(new RuntimeError('token 不能为空')), 'RuntimeError: token 不能为空');
  assert.equal(errorText(new TypeError('x is null')), 'TypeError: x is null');
  assert.equal(errorText('plain'), 'plain');
});

test('an emptied number field is sent as empty text, a typed one as its number', () => {
  const cases = [['', ''], ['30', 30], ['0', 0], ['3.5', 3.5], ['-1', -1]];
  for (const [text, sent] of cases) assert.equal(numberFieldValue(text), sent, text);
});

test('nothing is drawn before the settings arrive; they are read once at load', async () => {
  const program = new FakeProgram();
  const drawn = [];
  const c = new SettingsController({
    call: program.call, clock: new ManualClock(0), onChange: (p) => drawn.push(p),
  });
  const loading = c.load();
  assert.equal(c.settings, null);
  assert.deepEqual(drawn, []);
  // Before loading, preview and save do nothing.
  await c.preview();
  await c.save();
  assert.deepEqual(program.methods(), ['GetSettings']);
  program.take('GetSettings').resolve(settingsRecord({ account: 'x' }));
  await loading;
  assert.equal(c.settings.account, 'x');
  assert.deepEqual(drawn, ['settings']);
});

test('sign-in by button or by Enter: busy while it runs, a second press ignored', async () => {
  for (const press of [(c) => c.signIn(), (c) => c.tokenKeyDown('Enter')]) {
    const { c, program, clock } = await loaded();
    assert.equal(c.tokenKeyDown('a'), false);
    c.setTokenInput('  abc123  ');
    press(c);
    assert.equal(c.signingIn, true);
    press(c);  // ignored while signing in
    c.signIn();
    assert.deepEqual(program.pending(), ['SaveToken']);
    const save = program.take('SaveToken');
    assert.deepEqual(save.args, ['abc123'], 'blanks around the token are removed');
    save.resolve('octocat');
    await settled();
    assert.equal(c.signingIn, false);
    assert.equal(c.tokenInput, '', 'the token field is emptied');
    assert.equal(c.message, '已登录：octocat');
    assert.equal(c.messageKind, 'ok');
    // The settings are read again; the engine may not have seen the new token yet, the account
    // line shows the one just signed in.
    program.take('GetSettings').resolve(settingsRecord({ pinFailedDays: 3 }));
    await settled();
    assert.equal(c.settings.pinFailedDays, 3, 'the settings are replaced');
    assert.equal(c.settings.tokenSet, true);
    assert.equal(c.settings.account, 'octocat');
    clock.advance(MESSAGE_MS);
    assert.equal(c.message, '');
  }
});

test('a failed sign-in keeps the token field and shows the error for 4 seconds', async () => {
  const { c, program, clock, drawn } = await loaded();
  c.setTokenInput('bad');
  c.signIn();
  program.take('SaveToken').reject(new RuntimeError('校验失败: HTTP 401: Unauthorized'));
  await settled();
  assert.equal(c.signingIn, false);
  assert.equal(c.tokenInput, 'bad');
  assert.equal(c.message, 'RuntimeError: 校验失败: HTTP 401: Unauthorized');
  assert.equal(c.messageKind, 'error');
  assert.equal(drawn.includes('token'), false, 'the field is not redrawn');
  assert.deepEqual(program.pending(), [], 'no settings read after a failure');
  clock.advance(MESSAGE_MS - 1);
  assert.equal(c.message, 'RuntimeError: 校验失败: HTTP 401: Unauthorized');
  clock.advance(1);
  assert.equal(c.message, '');
  assert.equal(c.messageKind, 'ok');
});

test('a newer message replaces the old one and gets its own 4 seconds', async () => {
  const { c, clock } = await loaded();
  c.setMessage('error', 'first');
  clock.advance(3000);
  c.setMessage('ok', 'second');
  clock.advance(3000);
  assert.equal(c.message, 'second', 'the first message\'s timer does not clear the second');
  clock.advance(1000);
  assert.equal(c.message, '');
  assert.equal(clock.pending(), 0);
});

test('sign-out re-reads the settings; its failure is shown', async () => {
  const { c, program } = await loaded(settingsRecord({ tokenSet: true, account: 'me' }));
  c.logout();
  program.take('Logout').resolve(null);
  await settled();
  assert.equal(c.message, '已退出登录');
  // Read before the engine noticed the token is gone: signed out on the page all the same.
  program.take('GetSettings').resolve(settingsRecord({ tokenSet: true, account: 'me' }));
  await settled();
  assert.equal(c.settings.tokenSet, false);
  assert.equal(c.settings.account, '');

  c.logout();
  program.take('Logout').reject(new RuntimeError('permission denied'));
  await settled();
  assert.equal(c.message, 'RuntimeError: permission denied');
  assert.equal(c.messageKind, 'error');
  assert.deepEqual(program.pending(), []);
});

test('the token page link and closing the window ignore failures', async () => {
  const { c, program } = await loaded();
  const opening = c.openPATPage();
  program.take('OpenPATPage').reject(new RuntimeError('no browser'));
  await opening;
  const closing = c.close();
  program.take('HideWindow').resolve(null);
  await closing;
  assert.equal(c.message, '');
  assert.notEqual(c.settings, null, 'closing keeps the edited settings');
});

test('rows are added to null lists and removed; nothing is sent until saving', async () => {
  const { c, program, drawn } = await loaded();
  c.addRow('repos');
  c.addRow('repos');
  c.addRow('patterns');
  assert.deepEqual(c.settings.repos, [
    { owner: '', repo: '', ref: '' },
    { owner: '', repo: '', ref: '' },
  ]);
  c.setRowField('repos', 0, 'owner', 'a');
  c.setRowField('repos', 1, 'owner', 'b');
  c.removeRow('repos', 0);
  assert.deepEqual(c.settings.repos, [{ owner: 'b', repo: '', ref: '' }]);
  c.removeRow('repos', 5);  // out of range: nothing
  assert.equal(c.settings.repos.length, 1);
  assert.deepEqual(drawn.slice(1), ['repos', 'repos', 'patterns', 'repos']);
  assert.deepEqual(program.methods(), ['GetSettings']);
});

test('preview: disabled without pattern rows, busy while it runs, rows or the error', async () => {
  const { c, program } = await loaded();
  assert.equal(c.canPreview, false, 'null pattern list');
  c.settings.patterns = [];
  assert.equal(c.canPreview, false, 'empty pattern list');
  await c.preview();
  assert.deepEqual(program.pending(), []);

  c.addRow('patterns');
  c.setRowField('patterns', 0, 'owner', 'acme');
  c.setRowField('patterns', 0, 'repo', '^app-.*');
  assert.equal(c.canPreview, true);
  c.preview();
  assert.equal(c.previewing, true);
  assert.equal(c.canPreview, false);
  c.preview();  // ignored while previewing
  const call = program.take('PreviewPatterns');
  assert.deepEqual(call.args, [[{ owner: 'acme', repo: '^app-.*', ref: '' }]]);
  assert.deepEqual(program.pending(), []);
  const rows = [{ owner: 'acme', repo: 'app-web', hasPipeline: true, files: 1 }];
  call.resolve(rows);
  await settled();
  assert.equal(c.previewing, false);
  assert.deepEqual(c.previewRows, rows);

  // A new preview clears the shown rows first; a failure shows none.
  c.preview();
  assert.equal(c.previewRows, null);
  program.take('PreviewPatterns').reject(new RuntimeError('尚未登录，无法预览'));
  await settled();
  assert.equal(c.previewRows, null);
  assert.equal(c.message, 'RuntimeError: 尚未登录，无法预览');
  assert.equal(c.messageKind, 'error');
});

test('save: an invalid ref stops it before any call; the first one found is reported', async () => {
  const { c, program } = await loaded(settingsRecord({
    repos: [{ owner: 'o', repo: 'r', ref: 'release/(' }],
    patterns: [{ owner: 'o', repo: '^a', ref: '^release/(' }],
  }));
  await c.save();
  assert.deepEqual(program.pending(), []);
  assert.equal(c.message, '无效的正则表达式');
  assert.equal(c.messageKind, 'error');
  assert.equal(c.saving, false);
});

test('save sends the whole edited record, then re-reads; busy while it runs', async () => {
  const { c, program, clock } = await loaded(settingsRecord({
    repos: [{ owner: 'o', repo: 'r', ref: 'release/(' }],
  }));
  c.setValue(['intervals', 'runningSeconds'], numberFieldValue('30'));
  c.setValue('autostart', true);
  c.setValue('goApiHost', ' http://127.0.0.1:1 ');
  c.save();
  assert.equal(c.saving, true);
  c.save();  // ignored while saving
  const call = program.take('SaveSettings');
  assert.deepEqual(program.pending(), []);
  assert.deepEqual(call.args, [settingsRecord({
    repos: [{ owner: 'o', repo: 'r', ref: 'release/(' }],
    intervals: { runningSeconds: 30 },
    autostart: true,
    goApiHost: ' http://127.0.0.1:1 ',
  })]);
  // The service's own ref check: its text is shown, the edits stay.
  call.reject(new RuntimeError('ref 正则 "release/(" 无效: missing ): release/('));
  await settled();
  assert.equal(c.saving, false);
  assert.equal(c.message, 'RuntimeError: ref 正则 "release/(" 无效: missing ): release/(');
  assert.equal(c.settings.repos[0].ref, 'release/(');
  assert.equal(c.settings.intervals.runningSeconds, 30);
  assert.deepEqual(program.pending(), []);

  c.setRowField('repos', 0, 'ref', 'main');
  c.save();
  program.take('SaveSettings').resolve(null);
  await settled();
  assert.equal(c.message, '已保存并生效');
  assert.equal(c.messageKind, 'ok');
  program.take('GetSettings').resolve(settingsRecord({ repos: null }));
  await settled();
  assert.equal(c.settings.repos, null, 'the settings as the program normalised them');
  clock.advance(MESSAGE_MS);
  assert.equal(c.message, '');
});

test('an emptied number field goes out as empty text and the argument error is shown', async () => {
  const { c, program } = await loaded();
  c.setValue('pinFailedDays', numberFieldValue(''));
  c.save();
  const call = program.take('SaveSettings');
  assert.equal(call.args[0].pinFailedDays, '');
  call.reject(new RuntimeError('argument 1: SettingsDTO.pinFailedDays: want int64'));
  await settled();
  assert.equal(c.message, 'RuntimeError: argument 1: SettingsDTO.pinFailedDays: want int64');
  assert.equal(c.settings.pinFailedDays, '', 'the field stays as the user left it');
});

test('only the latest settings read is kept', async () => {
  const { c, program } = await loaded();
  const first = c.load();
  const second = c.load();
  const [a, b] = [program.take('GetSettings'), program.take('GetSettings')];
  b.resolve(settingsRecord({ account: 'newer' }));
  await second;
  a.resolve(settingsRecord({ account: 'older' }));
  await first;
  assert.equal(c.settings.account, 'newer');
});

test('a failed settings read is shown and leaves the page undrawn', async () => {
  const program = new FakeProgram();
  const c = new SettingsController({ call: program.call, clock: new ManualClock(0) });
  const loading = c.load();
  program.take('GetSettings').reject(new RuntimeError('no application bridge'));
  await loading;
  assert.equal(c.settings, null);
  assert.equal(c.message, 'RuntimeError: no application bridge');
});

test('the advanced section starts folded and toggles', async () => {
  const { c } = await loaded();
  assert.equal(c.advancedOpen, false);
  c.toggleAdvanced();
  assert.equal(c.advancedOpen, true);
  c.toggleAdvanced();
  assert.equal(c.advancedOpen, false);
});

test('clearing a mute calls SetMute at once and shows the list the program answers', async () => {
  const muted = [
    { key: 'acme/shop|ci.yml|master' },
    { key: 'gone/x|ci.yml|dev', until: '2026-12-19T09:00:00+08:00' },
  ];
  const { program, c: state, drawn } = await loaded(settingsRecord({ muted }));
  state.setValue('pinFailedDays', 3);  // an edit not yet saved
  drawn.length = 0;
  const done = state.unmute('gone/x|ci.yml|dev');
  const c = program.take('SetMute');
  assert.deepEqual(c.args, ['gone/x|ci.yml|dev', 'unmute']);
  c.resolve([{ key: 'acme/shop|ci.yml|master' }]);
  await done;
  assert.deepEqual(state.settings.muted, [{ key: 'acme/shop|ci.yml|master' }]);
  assert.equal(state.settings.pinFailedDays, 3);  // the edit stays
  assert.deepEqual(drawn, ['muted']);
  assert.deepEqual(program.pending(), []);
});

test('a refused clear keeps the list and says why', async () => {
  const muted = [{ key: 'acme/shop|ci.yml|master' }];
  const { program, c: state } = await loaded(settingsRecord({ muted }));
  const done = state.unmute('acme/shop|ci.yml|master');
  program.take('SetMute').reject(new RuntimeError('保存配置: disk full'));
  await done;
  assert.deepEqual(state.settings.muted, muted);
  assert.equal(state.message, 'RuntimeError: 保存配置: disk full');
  assert.equal(state.messageKind, 'error');
});

test('the muted list is read again without touching the edits', async () => {
  const { program, c: state, drawn } = await loaded(settingsRecord({ muted: [] }));
  state.setValue('autostart', true);
  drawn.length = 0;
  const done = state.refreshMuted();
  program.take('GetMuted').resolve([{ key: 'acme/api|ci.yml|main' }]);
  await done;
  assert.deepEqual(state.settings.muted, [{ key: 'acme/api|ci.yml|main' }]);
  assert.equal(state.settings.autostart, true);
  assert.deepEqual(drawn, ['muted']);
});

// A loaded controller whose onEdits calls are recorded.
async function loadedTellingEdits(record = settingsRecord()) {
  const program = new FakeProgram();
  const told = [];
  const c = new SettingsController({
    call: program.call, clock: new ManualClock(0), onEdits: (unsaved) => told.push(unsaved),
  });
  const loading = c.load();
  program.take('GetSettings').resolve(structuredClone(record));
  await loading;
  return { c, program, told };
}

test('unsaved edits: what counts as one, and each change told once', async () => {
  // `told`: what onEdits hears, in order; the last is what hasUnsavedEdits says (none: false).
  const cases = [
    { name: 'a value changed', edit: (c) => c.setValue('pinFailedDays', 3), told: [true] },
    { name: 'a nested value', edit: (c) => c.setValue(['intervals', 'runningSeconds'], 30),
      told: [true] },
    { name: 'a value set back', told: [true, false],
      edit: (c) => { c.setValue('pinFailedDays', 3); c.setValue('pinFailedDays', 7); } },
    { name: 'the same value twice', told: [true],
      edit: (c) => { c.setValue('pinFailedDays', 3); c.setValue('pinFailedDays', 4); } },
    { name: 'a row added', edit: (c) => c.addRow('repos'), told: [true] },
    { name: 'a row field', edit: (c) => c.setRowField('repos', 0, 'ref', 'dev'), told: [true] },
    { name: 'a row removed', edit: (c) => c.removeRow('repos', 0), told: [true] },
    { name: 'a token typed', edit: (c) => c.setTokenInput(' abc '), told: [true] },
    { name: 'blanks in the token field', edit: (c) => c.setTokenInput('  '), told: [] },
    { name: 'a token typed and wiped', told: [true, false],
      edit: (c) => { c.setTokenInput('abc'); c.setTokenInput(''); } },
  ];
  for (const { name, edit, told: expected } of cases) {
    const { c, told } = await loadedTellingEdits(
      settingsRecord({ repos: [{ owner: 'o', repo: 'r', ref: '' }] }));
    assert.equal(c.hasUnsavedEdits, false, name);
    edit(c);
    assert.deepEqual(told, expected, name);
    assert.equal(c.hasUnsavedEdits, expected.at(-1) ?? false, name);
  }
});

test('unsaved edits: gone once saved, kept when the save fails; the muted list is no edit',
  async () => {
    const { c, program, told } = await loadedTellingEdits(
      settingsRecord({ muted: [{ key: 'o/r#1', until: 0 }] }));
    c.setValue('pinFailedDays', 3);
    assert.deepEqual(told, [true]);

    c.save();
    program.take('SaveSettings').reject(new RuntimeError('boom'));
    await settled();
    assert.equal(c.hasUnsavedEdits, true, 'a failed save keeps them');

    c.refreshMuted();
    program.take('GetMuted').resolve([]);
    await settled();
    assert.deepEqual(told, [true], 'the muted list read again is no edit');

    c.save();
    program.take('SaveSettings').resolve(null);
    await settled();
    assert.equal(c.hasUnsavedEdits, true, 'until the settings are read again');
    program.take('GetSettings').resolve(settingsRecord({ pinFailedDays: 3 }));
    await settled();
    assert.equal(c.hasUnsavedEdits, false);
    assert.deepEqual(told, [true, false]);
  });

test('unsaved edits: a sign-in empties the token field and tells it', async () => {
  const { c, program, told } = await loadedTellingEdits();
  c.setTokenInput('abc');
  c.signIn();
  program.take('SaveToken').resolve('octocat');
  await settled();
  assert.deepEqual(told, [true, false]);
  program.take('GetSettings').resolve(settingsRecord({ tokenSet: true, account: 'octocat' }));
  await settled();
  assert.equal(c.hasUnsavedEdits, false);
  assert.deepEqual(told, [true, false]);
});
