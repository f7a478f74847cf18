// What the settings page holds and does, without the DOM: the edited settings, the token field,
// the three busy flags (sign-in, preview, save), the last preview and the footer message. The
// page draws from it and hands it the user's edits and presses; it talks to the program through
// the `call` it was given and keeps time with the `clock` it was given.
//
// The settings are read when the page opens and again only after a successful sign-in, sign-out
// or save, so hiding the window keeps unsaved edits. Whether it holds any (settings that differ
// from the last reading, or a token typed and not signed in with) is told to `onEdits` each time
// that changes, so that the program keeps the page while it does.

import { firstInvalidRef } from './refcheck.js';

// How long a footer message stays.
export const MESSAGE_MS = 4000;

// The text of a failed call: "RuntimeError: <the service's message>" for the bridge's errors.
export function errorText(err) {
  if (err instanceof Error) return err.name + ': ' + err.message;
  return String(err);
}

// What a number field sends: an emptied field (or one the browser cannot read as a number) is
// sent as empty text, which the program refuses with its argument error; otherwise the number.
export function numberFieldValue(text) {
  return text === '' ? '' : Number(text);
}

// The settings as text, without the muted list, for telling edits from the settings as read.
function editedText(settings) {
  const { muted: _muted, ...edited } = settings;
  return JSON.stringify(edited);
}

export class SettingsController {
  // call(method, ...args) → Promise; clock as assets/clock.js; onChange(part) is told what to
  // draw again: 'settings' (everything below the title bar), 'repos' or 'patterns' (that list's
  // rows), 'token' (the token field), 'busy', 'preview', 'message', 'advanced' or 'muted' (the
  // muted pipelines). onEdits(unsaved) is told whenever hasUnsavedEdits changes.
  constructor({ call, clock, onChange = () => {}, onEdits = () => {} }) {
    this.call = call;
    this.clock = clock;
    this.onChange = onChange;
    this.onEdits = onEdits;

    this.settings = null;
    this.tokenInput = '';
    this.signingIn = false;
    this.saving = false;
    this.previewing = false;
    this.previewRows = null;
    this.message = '';
    this.messageKind = 'ok';
    this.advancedOpen = false;

    this.messageTimer = null;
    this.reads = 0;  // settings reads started; only the latest one's answer is kept
    this.readText = null;  // the settings as last read (editedText), to compare the edits with
    this.editsTold = false;  // what onEdits was last told
  }

  // Whether the page holds edits that are not saved: settings that differ from the last reading
  // (the muted list is not an edit: the program changes it at once), or a token typed and not
  // signed in with.
  get hasUnsavedEdits() {
    if (this.settings === null) return false;
    return this.tokenInput.trim() !== '' || editedText(this.settings) !== this.readText;
  }

  // Tells onEdits when hasUnsavedEdits has changed.
  noteEdits() {
    const unsaved = this.hasUnsavedEdits;
    if (unsaved === this.editsTold) return;
    this.editsTold = unsaved;
    this.onEdits(unsaved);
  }

  // Reads the settings; the page calls it once when it opens. `known` ({tokenSet, account}) is
  // what a sign-in or sign-out just established: the program's record takes the account from
  // the engine, which notes a new or removed token only on its next refresh, possibly after this
  // read, so the account line follows the call instead.
  async load(known = null) {
    const read = ++this.reads;
    let settings;
    try {
      settings = await this.call('GetSettings');
    } catch (err) {
      this.setMessage('error', errorText(err));
      return;
    }
    if (read !== this.reads) return;
    if (known) Object.assign(settings, known);
    this.settings = settings;
    this.readText = editedText(settings);
    this.onChange('settings');
    this.noteEdits();
  }

  // Whether the preview button can be pressed: settings loaded, pattern rows present, no
  // preview under way.
  get canPreview() {
    return (
      this.settings !== null && !this.previewing && (this.settings.patterns || []).length > 0
    );
  }

  setTokenInput(text) {
    this.tokenInput = text;
    this.noteEdits();
  }

  // A key pressed in the token field: Enter signs in as the button does. True if it was used.
  tokenKeyDown(key) {
    if (key !== 'Enter') return false;
    this.signIn();
    return true;
  }

  async signIn() {
    if (this.signingIn) return;
    this.signingIn = true;
    this.onChange('busy');
    let account;
    try {
      account = await this.call('SaveToken', this.tokenInput.trim());
    } catch (err) {
      this.setMessage('error', errorText(err));
      return;
    } finally {
      this.signingIn = false;
      this.onChange('busy');
    }
    this.tokenInput = '';
    this.onChange('token');
    this.noteEdits();
    this.setMessage('ok', '已登录：' + account);
    await this.load({ tokenSet: true, account });
  }

  async logout() {
    try {
      await this.call('Logout');
    } catch (err) {
      this.setMessage('error', errorText(err));
      return;
    }
    this.setMessage('ok', '已退出登录');
    await this.load({ tokenSet: false, account: '' });
  }

  // The link to the token creation page; a failure to open it is not shown.
  async openPATPage() {
    try {
      await this.call('OpenPATPage');
    } catch {
      // The browser could not be started; nothing the page can add.
    }
  }

  // Hides the page's own window; the page (and its edits) stay.
  async close() {
    try {
      await this.call('HideWindow');
    } catch {
      // Nothing to show in a window that is going away.
    }
  }

  toggleAdvanced() {
    this.advancedOpen = !this.advancedOpen;
    this.onChange('advanced');
  }

  // Sets one value of the edited settings: path is a key or a list of keys, e.g.
  // ['intervals', 'runningSeconds'].
  setValue(path, value) {
    if (!this.settings) return;
    const keys = Array.isArray(path) ? path : [path];
    let target = this.settings;
    for (const key of keys.slice(0, -1)) {
      if (target[key] === null || typeof target[key] !== 'object') target[key] = {};
      target = target[key];
    }
    target[keys[keys.length - 1]] = value;
    this.noteEdits();
  }

  // Appends an empty row to 'repos' or 'patterns' (making the list if it was null).
  addRow(list) {
    if (!this.settings) return;
    if (!Array.isArray(this.settings[list])) this.settings[list] = [];
    this.settings[list].push({ owner: '', repo: '', ref: '' });
    this.onChange(list);
    this.noteEdits();
  }

  removeRow(list, index) {
    const rows = this.settings && this.settings[list];
    if (!Array.isArray(rows) || index < 0 || index >= rows.length) return;
    rows.splice(index, 1);
    this.onChange(list);
    this.noteEdits();
  }

  // Sets one field ('owner', 'repo' or 'ref') of a row.
  setRowField(list, index, field, value) {
    const rows = this.settings && this.settings[list];
    if (!Array.isArray(rows) || !rows[index]) return;
    rows[index][field] = value;
    this.noteEdits();
  }

  async preview() {
    if (this.previewing || !this.settings) return;
    if (!this.canPreview) return;
    this.previewRows = null;
    this.previewing = true;
    this.onChange('preview');
    this.onChange('busy');
    try {
      this.previewRows = await this.call('PreviewPatterns', this.settings.patterns || []);
    } catch (err) {
      this.setMessage('error', errorText(err));
    } finally {
      this.previewing = false;
      this.onChange('preview');
      this.onChange('busy');
    }
  }

  async save() {
    if (!this.settings || this.saving) return;
    const invalid = firstInvalidRef(this.settings);
    if (invalid) {
      this.setMessage('error', invalid.message);
      return;
    }
    this.saving = true;
    this.onChange('busy');
    try {
      await this.call('SaveSettings', this.settings);
    } catch (err) {
      this.setMessage('error', errorText(err));
      return;
    } finally {
      this.saving = false;
      this.onChange('busy');
    }
    this.setMessage('ok', '已保存并生效');
    await this.load();
  }

  // Clears the mute or snooze of one pipeline at once (not with "保存并生效": a card's menu
  // changes the list at once too); the list becomes the one the program answers with.
  async unmute(key) {
    if (!this.settings) return;
    try {
      this.settings.muted = await this.call('SetMute', key, 'unmute');
    } catch (err) {
      this.setMessage('error', errorText(err));
      return;
    }
    this.onChange('muted');
  }

  // Reads the muted list again (a card's menu may have changed it while the page was open),
  // leaving every edit as it is; the settings themselves are not read again.
  async refreshMuted() {
    if (!this.settings) return;
    let muted;
    try {
      muted = await this.call('GetMuted');
    } catch {
      return;
    }
    if (!this.settings || !Array.isArray(muted)) return;
    this.settings.muted = muted;
    this.onChange('muted');
  }

  // Shows a footer message ('ok' or 'error') for MESSAGE_MS; a newer message replaces it and
  // has its own time.
  setMessage(kind, text) {
    if (this.messageTimer !== null) this.clock.clearTimeout(this.messageTimer);
    this.message = text;
    this.messageKind = kind;
    this.messageTimer = this.clock.setTimeout(() => {
      this.messageTimer = null;
      this.message = '';
      this.messageKind = 'ok';
      this.onChange('message');
    }, MESSAGE_MS);
    this.onChange('message');
  }
}
