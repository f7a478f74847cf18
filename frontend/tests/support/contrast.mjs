// Colour contrast as WCAG 2 defines it, and the colour tokens of a style sheet, for the tests of
// the pages' palettes.

// The relative luminance of an sRGB colour written #rrggbb.
export function relativeLuminance(hex) {
  const match = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(hex);
  if (!match) throw new Error(`not a #rrggbb colour: ${hex}`);
  const [r, g, b] = match.slice(1).map((part) => {
    const c = parseInt(part, 16) / 255;
    return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

// The contrast ratio of two colours (1 to 21), whichever is the lighter.
export function contrastRatio(a, b) {
  const [light, dark] = [relativeLuminance(a), relativeLuminance(b)].sort((x, y) => y - x);
  return (light + 0.05) / (dark + 0.05);
}

// The text between the brace that follows `from` in css and the brace that closes it.
export function blockAfter(css, from) {
  const at = css.indexOf(from);
  if (at < 0) throw new Error(`no ${from}`);
  const open = css.indexOf('{', at + from.length);
  let depth = 0;
  for (let i = open; i < css.length; i++) {
    if (css[i] === '{') depth++;
    if (css[i] === '}' && --depth === 0) return css.slice(open + 1, i);
  }
  throw new Error(`${from} is not closed`);
}

// The custom properties a block declares, by name without the dashes: { bg: '#1c1e22', … }.
// Declarations inside nested blocks are not the block's own and are left out.
export function customProperties(block) {
  let depth = 0;
  let own = '';
  for (const c of block) {
    if (c === '{') depth++;
    if (depth === 0) own += c;
    if (c === '}') depth--;
  }
  const tokens = {};
  const declaration = /--([\w-]+)\s*:\s*([^;]+);/g;
  for (let match; (match = declaration.exec(own)) !== null; ) {
    tokens[match[1]] = match[2].trim();
  }
  return tokens;
}

// The colour as CSS's filter brightness(factor) draws it: each channel multiplied, at most 255.
export function brightened(hex, factor) {
  relativeLuminance(hex); // checks the form
  const channels = [1, 3, 5].map((at) => parseInt(hex.slice(at, at + 2), 16));
  return '#' + channels
    .map((c) => Math.min(255, Math.round(c * factor)).toString(16).padStart(2, '0'))
    .join('');
}
