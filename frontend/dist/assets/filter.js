// The panel's filter: words that every shown item must contain. The owner is searched only
// when the filter text holds a "/" (so "acme/demo" finds acme's demo-app, while "acme" alone
// does not find every repository of acme).

// The filter text made ready for matching; null when it is empty (everything passes).
export function parseFilter(text) {
  const trimmed = String(text ?? '').trim().toLowerCase();
  if (trimmed === '') return null;
  return { words: trimmed.split(/\s+/), withOwner: trimmed.includes('/') };
}

// The text an item is searched in.
export function haystack(item, withOwner) {
  const parts = withOwner
    ? [item.owner, item.repo, item.fileName, item.ref]
    : [item.repo, item.fileName, item.ref];
  return parts.map((part) => part ?? '').join('/').toLowerCase();
}

// Whether an item passes a parsed filter.
export function passes(item, filter) {
  if (filter === null) return true;
  const text = haystack(item, filter.withOwner);
  return filter.words.every((word) => text.includes(word));
}
