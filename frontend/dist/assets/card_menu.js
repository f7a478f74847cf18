// A card's notification menu: a button in the card's footer opens a menu (ARIA menu button
// pattern: role="menu" with role="menuitem" entries) of "静音", "暂停通知 1 小时",
// "暂停通知到明天" and, while muted, "取消静音"; and the muted mark beside the card's badge.
// By mouse: a click opens or closes it, a click on an entry chooses it, a click elsewhere closes
// it. By keyboard: Enter, Space or ArrowDown on the button open it at the first entry, ArrowUp at
// the last; in the menu the arrows go round, Home and End go to the ends, Enter or Space choose,
// Escape closes it (the panel stays open) and Tab leaves it; the focus returns to the button.
import { el } from './dom.js';
import { menuIndex, muteChoices, mutedMark } from './mute.js';

let made = 0;  // menus made in this page, for their ids

export class CardMenu {
  // head: the card's first row (the mark goes before its last child, the badge); foot: the
  // card's footer (the button goes before its last child, the refresh button); choose(how) is
  // called with the way an entry silences the pipeline (SetMute's).
  constructor(head, foot, { choose }) {
    this.choose = choose;
    this.item = null;
    const id = `mute-menu-${++made}`;
    this.mark = el('span', { class: 'muted-mark', hidden: true });
    head.insertBefore(this.mark, head.lastElementChild);
    this.button = el('button', {
      type: 'button',
      class: 'btn ghost icon mute-button',
      'aria-haspopup': 'menu',
      'aria-expanded': 'false',
      'aria-controls': id,
    }, el('span', { class: 'glyph', 'aria-hidden': 'true' }));
    this.menu = el('div', { class: 'mute-menu', role: 'menu', id, hidden: true });
    foot.insertBefore(this.button, foot.lastElementChild);
    foot.append(this.menu);

    this.onOutside = (event) => {
      if (!this.button.contains(event.target) && !this.menu.contains(event.target)) this.close();
    };
    this.button.addEventListener('click', () => (this.isOpen() ? this.close() : this.open(0)));
    this.button.addEventListener('keydown', (event) => {
      if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
        event.preventDefault();
        this.open(event.key === 'ArrowDown' ? 0 : -1);
      }
    });
    this.menu.addEventListener('keydown', (event) => this.onKey(event));
    this.menu.addEventListener('click', (event) => {
      const entry = event.target.closest('[role="menuitem"]');
      if (entry) this.pick(entry.dataset.how);
    });
  }

  // Shows the item's state: the mark, the button's label, and the entries if the menu is open.
  update(item, now) {
    this.item = item;
    const mark = mutedMark(item, now);
    this.mark.hidden = mark === null;
    if (mark !== null) {
      if (this.mark.textContent !== mark.text) this.mark.textContent = mark.text;
      this.mark.title = mark.title;
    }
    const label = mark === null ? '通知设置' : `通知设置（${mark.text}）`;
    this.button.title = label;
    this.button.setAttribute('aria-label', label);
    this.menu.setAttribute('aria-label', label);
    this.button.firstChild.textContent = mark === null ? '🔔' : '🔕';
    if (this.isOpen()) this.fillEntries();
  }

  isOpen() {
    return !this.menu.hidden;
  }

  fillEntries() {
    const focused = this.entries().indexOf(document.activeElement);
    this.menu.replaceChildren(...muteChoices(this.item).map((choice) =>
      el('button', {
        type: 'button',
        role: 'menuitem',
        tabindex: '-1',
        class: 'mute-entry',
        'data-how': choice.how,
        text: choice.label,
      })));
    if (focused >= 0) this.focusEntry(Math.min(focused, this.entries().length - 1));
  }

  entries() {
    return Array.from(this.menu.children);
  }

  focusEntry(index) {
    const entry = this.entries()[index];
    if (entry) entry.focus();
  }

  // Opens the menu with the focus on entry `at` (-1: the last).
  open(at) {
    if (!this.isOpen()) {
      this.fillEntries();
      this.menu.hidden = false;
      this.button.setAttribute('aria-expanded', 'true');
      document.addEventListener('pointerdown', this.onOutside, true);
      this.menu.scrollIntoView({ block: 'nearest' });
    }
    this.focusEntry(at < 0 ? this.entries().length - 1 : at);
  }

  // Closes the menu; the focus goes back to the button when it was in the menu.
  close() {
    if (!this.isOpen()) return;
    const hadFocus = this.menu.contains(document.activeElement);
    this.menu.hidden = true;
    this.button.setAttribute('aria-expanded', 'false');
    document.removeEventListener('pointerdown', this.onOutside, true);
    if (hadFocus) this.button.focus();
  }

  onKey(event) {
    const entries = this.entries();
    const index = menuIndex(event.key, entries.indexOf(document.activeElement), entries.length);
    if (index !== null) {
      event.preventDefault();
      this.focusEntry(index);
    } else if (event.key === 'Escape') {
      // The menu's, not the window's: the panel stays open.
      event.preventDefault();
      event.stopPropagation();
      this.close();
    } else if (event.key === 'Tab') {
      this.close();
    }
  }

  pick(how) {
    this.close();
    this.button.focus();
    Promise.resolve(this.choose(how)).catch(() => {});
  }
}
