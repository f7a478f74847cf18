// Mute and snooze, as the pages show them: the card menu's choices, the muted mark of a card,
// the keyboard's way through a menu, and the rows of the settings page's muted list. Pure
// logic: no page needed.

// The card menu's choices in order: the label and the way SetMute takes it.
export const MUTE_CHOICES = Object.freeze([
  Object.freeze({ how: 'mute', label: '静音' }),
  Object.freeze({ how: 'hour', label: '暂停通知 1 小时' }),
  Object.freeze({ how: 'tomorrow', label: '暂停通知到明天' }),
  Object.freeze({ how: 'unmute', label: '取消静音' }),
]);

// The choices a card's menu offers: "取消静音" only while the pipeline is muted.
export function muteChoices(item) {
  return MUTE_CHOICES.filter((choice) => choice.how !== 'unmute' || Boolean(item && item.muted));
}

function pad(n) {
  return String(n).padStart(2, '0');
}

function startOfDay(ms) {
  const d = new Date(ms);
  return new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();
}

// The end of a snooze as the card shows it: "HH:MM" today, "明天 HH:MM" tomorrow, else
// "M月D日 HH:MM" (local time).
export function snoozeEnd(untilText, now) {
  const until = Date.parse(untilText);
  if (Number.isNaN(until)) return '';
  const d = new Date(until);
  const time = `${pad(d.getHours())}:${pad(d.getMinutes())}`;
  const today = startOfDay(now);
  const day = startOfDay(until);
  if (day === today) return time;
  const tomorrow = startOfDay(today + 36 * 3600 * 1000);  // past a 23- or 25-hour day too
  if (day === tomorrow) return `明天 ${time}`;
  return `${d.getMonth() + 1}月${d.getDate()}日 ${time}`;
}

// The mark of a muted card: { text, title }, or null when it is not muted.
export function mutedMark(item, now) {
  if (!item || !item.muted) return null;
  if (!item.mutedUntil) return { text: '已静音', title: '已静音：该流水线不再弹出通知' };
  const end = snoozeEnd(item.mutedUntil, now);
  return { text: `暂停至 ${end}`, title: `暂停通知至 ${end}` };
}

// Where the focus goes in a menu of `count` items on a key, from item `index` (-1: none):
// the next or previous item (round), the first or the last; null for any other key.
export function menuIndex(key, index, count) {
  if (count <= 0) return null;
  switch (key) {
    case 'ArrowDown':
      return index < 0 ? 0 : (index + 1) % count;
    case 'ArrowUp':
      return index < 0 ? count - 1 : (index - 1 + count) % count;
    case 'Home':
      return 0;
    case 'End':
      return count - 1;
    default:
      return null;
  }
}

// An item key (owner/repo|file|ref; the ref may hold "|") as the settings list names it:
// "repo/ref · file" with the owner in front, e.g. "acme/shop · ci.yml@master".
export function keyLabel(key) {
  const text = String(key);
  const first = text.indexOf('|');
  const second = first < 0 ? -1 : text.indexOf('|', first + 1);
  if (second < 0) return text;
  return `${text.slice(0, first)} · ${text.slice(first + 1, second)}@${text.slice(second + 1)}`;
}

// The settings page's rows of the muted list: { key, label, state } in the list's order.
export function mutedRows(muted, now) {
  if (!Array.isArray(muted)) return [];
  return muted.map((entry) => ({
    key: String(entry.key),
    label: keyLabel(entry.key),
    state: entry.until ? `暂停至 ${snoozeEnd(entry.until, now)}` : '已静音',
  }));
}
