// Building the DOM from data. Every text goes in as text, never as markup: names, refs, commit
// messages and errors come from the service and may hold anything.

// el('div', {class: 'card', title: t, onclick: fn}, child, 'text', ...): a new element. Props:
// `class`, `text` (its text content), `on<event>` (a listener); any other prop is an attribute
// (true gives an empty one; null, undefined and false leave it out). Children are nodes or
// strings (strings become text nodes); null, undefined and false are skipped, arrays are
// flattened.
export function el(tag, props = {}, ...children) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(props)) {
    if (value === undefined || value === null || value === false) continue;
    if (key === 'class') node.className = value;
    else if (key === 'text') node.textContent = String(value);
    else if (key.startsWith('on')) node.addEventListener(key.slice(2), value);
    else node.setAttribute(key, value === true ? '' : String(value));
  }
  for (const child of children.flat(Infinity)) {
    if (child !== undefined && child !== null && child !== false) node.append(child);
  }
  return node;
}
