// The settings page's own check of a ref (a branch or tag filter) before anything is sent.
//
// A ref that starts with a regular-expression metacharacter must compile as a whole-name
// expression; any other ref passes here (the service checks every ref holding such a character
// anywhere when the settings are saved). The page compiles with the browser's RegExp, the service
// with RE2; the two dialects differ at the edges, and the service has the last word.

export const INVALID_REF_MESSAGE = '无效的正则表达式';

// The characters that make the page compile a ref when one of them comes first.
const LEADING_METACHARACTERS = new Set([
  '$', '.', '^', '*', '+', '?', '(', ')', '[', ']', '{', '}', '|',
]);

// '' for a valid ref, else the message to show for it.
export function checkRef(ref) {
  const trimmed = String(ref ?? '').trim();
  if (trimmed === '') return '';
  if (!LEADING_METACHARACTERS.has(trimmed[0])) return '';
  try {
    new RegExp('^(?:' + trimmed + ')$');
    return '';
  } catch {
    return INVALID_REF_MESSAGE;
  }
}

// The first invalid ref among the explicit repositories and then the patterns, row by row:
// {list: 'repos' | 'patterns', index, message}, or null when every ref passes. Null lists count as
// empty.
export function firstInvalidRef(settings) {
  for (const list of ['repos', 'patterns']) {
    const rows = settings[list] || [];
    for (let index = 0; index < rows.length; index++) {
      const message = checkRef(rows[index].ref);
      if (message) return { list, index, message };
    }
  }
  return null;
}
