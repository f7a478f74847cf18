// Times and durations as the panel shows them. Times arrive as RFC 3339 texts; the zero time
// 0001-01-01T00:00:00Z stands for "not set".

const TIME_PATTERN =
  /^(\d{4})-(\d{2})-(\d{2})[Tt](\d{2}):(\d{2}):(\d{2})(?:\.(\d{1,9}))?(?:([Zz])|([+-])(\d{2}):(\d{2}))$/;

// The milliseconds since the epoch of an RFC 3339 text; null when the time is missing: absent,
// unreadable or the zero time. (Parsed by hand: engines differ on long fractions and on years
// below 100.)
export function parseTime(text) {
  if (typeof text !== 'string') return null;
  const m = TIME_PATTERN.exec(text);
  if (!m) return null;
  const [year, month, day, hour, minute, second] = m.slice(1, 7).map(Number);
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) {
    return null;
  }
  const date = new Date(0);
  date.setUTCFullYear(year, month - 1, day);
  date.setUTCHours(hour, minute, second, m[7] ? Number(m[7].padEnd(3, '0').slice(0, 3)) : 0);
  let ms = date.getTime();
  if (m[9]) {
    const offset = (Number(m[10]) * 60 + Number(m[11])) * 60000;
    ms += m[9] === '+' ? -offset : offset;
  }
  if (Number.isNaN(ms) || ms === ZERO_TIME_MS) return null;
  return ms;
}

const ZERO_TIME_MS = (() => {
  const date = new Date(0);
  date.setUTCFullYear(1, 0, 1);
  date.setUTCHours(0, 0, 0, 0);
  return date.getTime();
})();

// A build's duration: "45s", "2m5s", "3m", "1h5m"; "" when absent, 0 or negative.
export function formatDuration(seconds) {
  if (typeof seconds !== 'number' || !Number.isFinite(seconds) || seconds <= 0) return '';
  const total = Math.floor(seconds);
  if (total < 60) return `${total}s`;
  const minutes = Math.floor(total / 60);
  const rest = total % 60;
  if (minutes < 60) return rest === 0 ? `${minutes}m` : `${minutes}m${rest}s`;
  return `${Math.floor(minutes / 60)}h${minutes % 60}m`;
}

const DAY_SECONDS = 86400;

// How long ago a build started: "刚刚", "5 分钟前", "2 小时前", "3 天前", from 30 days on the
// local date; "" when the time is missing.
export function formatRelative(startedAt, nowMs) {
  const ms = parseTime(startedAt);
  if (ms === null) return '';
  const n = Math.floor((nowMs - ms) / 1000);
  if (n < 60) return '刚刚';
  if (n < 3600) return `${Math.floor(n / 60)} 分钟前`;
  if (n < DAY_SECONDS) return `${Math.floor(n / 3600)} 小时前`;
  if (n < 30 * DAY_SECONDS) return `${Math.floor(n / DAY_SECONDS)} 天前`;
  return new Date(ms).toLocaleDateString();
}

// The local time of day of a refresh; "—" when the time is missing.
export function formatClock(text) {
  const ms = parseTime(text);
  return ms === null ? '—' : new Date(ms).toLocaleTimeString();
}

// Whole seconds from now until the next refresh, rounded up; 0 when it is missing or past.
export function countdownSeconds(nextRefreshAt, nowMs) {
  const ms = parseTime(nextRefreshAt);
  if (ms === null) return 0;
  return Math.max(0, Math.ceil((ms - nowMs) / 1000));
}
