import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';

import {
  blockAfter,
  brightened,
  contrastRatio,
  customProperties,
  relativeLuminance,
} from './support/contrast.mjs';

const css = readFileSync(new URL('../dist/style.css', import.meta.url), 'utf8');
const ownLook = customProperties(blockAfter(css, ':root'));
const highContrast = customProperties(
  blockAfter(blockAfter(css, '@media (prefers-contrast: more)'), ':root'));

const BACKGROUNDS = ['bg', 'bg-soft', 'bg-card', 'bg-hover'];
const TEXTS = ['text', 'text-dim', 'text-faint', 'green', 'red', 'yellow', 'orange', 'grey',
  'accent'];

test('contrast ratios as WCAG 2 computes them', () => {
  const cases = [
    ['#000000', '#ffffff', 21],
    ['#ffffff', '#000000', 21],
    ['#777777', '#777777', 1],
    ['#6b7078', '#26292f', 2.93],
    ['#6b7078', '#1c1e22', 3.35],
    ['#ffffff', '#4c8dff', 3.2],
    ['#9aa0a8', '#1c1e22', 6.33],
  ];
  for (const [a, b, ratio] of cases) {
    assert.equal(Math.round(contrastRatio(a, b) * 100) / 100, ratio, `${a} on ${b}`);
  }
  assert.equal(relativeLuminance('#FFFFFF'), 1);
  assert.equal(brightened('#2961cf', 1.1), '#2d6be4');
  assert.equal(brightened('#f0f0f0', 1.1), '#ffffff');
  assert.throws(() => relativeLuminance('#fff'), /not a #rrggbb colour/);
});

test('the custom properties of a block leave out those of nested blocks', () => {
  assert.deepEqual(customProperties(' --a: #010203; /* x */ .b { --c: 1; } --d:  red ; '),
    { a: '#010203', d: 'red' });
  assert.equal(blockAfter('x { a { b } } y { c }', 'x'), ' a { b } ');
  assert.throws(() => blockAfter('x { a', 'x'), /not closed/);
});

test('the pages keep their own palette unless the desktop asks for more contrast', () => {
  assert.deepEqual(
    Object.fromEntries([...BACKGROUNDS, 'border', ...TEXTS].map((name) => [name, ownLook[name]])),
    {
      bg: '#1c1e22',
      'bg-soft': '#24272c',
      'bg-card': '#26292f',
      'bg-hover': '#2d3138',
      border: '#34383f',
      text: '#e8eaed',
      'text-dim': '#9aa0a8',
      'text-faint': '#6b7078',
      green: '#34c759',
      red: '#ff5a52',
      yellow: '#ffcc00',
      orange: '#ff9500',
      grey: '#8e8e93',
      accent: '#4c8dff',
    });
  // Primary buttons: white on the accent.
  assert.equal(ownLook['accent-fill'], 'var(--accent)');
});

test('in high contrast every text colour is at least 4.5:1 on every background', () => {
  const tokens = { ...ownLook, ...highContrast };
  const low = [];
  for (const text of TEXTS) {
    for (const background of BACKGROUNDS) {
      const ratio = contrastRatio(tokens[text], tokens[background]);
      if (ratio < 4.5) low.push(`${text} on ${background}: ${ratio.toFixed(2)}`);
    }
  }
  // The primary buttons, also hovered (10 % brighter).
  for (const factor of [1, 1.1]) {
    const ratio = contrastRatio('#ffffff', brightened(tokens['accent-fill'], factor));
    if (ratio < 4.5) low.push(`white on accent-fill × ${factor}: ${ratio.toFixed(2)}`);
  }
  assert.deepEqual(low, []);
  // Every colour of the high-contrast look is one of the tokens, and each changes.
  for (const [name, value] of Object.entries(highContrast)) {
    assert.ok(name in ownLook, `--${name} is not a token of the pages' own look`);
    assert.notEqual(value, ownLook[name], `--${name}`);
  }
});
