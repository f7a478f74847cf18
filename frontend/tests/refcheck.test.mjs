import { test } from 'node:test';
import assert from 'node:assert/strict';

import { checkRef, firstInvalidRef, INVALID_REF_MESSAGE } from '../dist/assets/refcheck.js';

const INVALID = INVALID_REF_MESSAGE;

test('the message of an invalid ref', () => {
  assert.equal(INVALID, '无效的正则表达式');
});

test('a ref is checked only when its first character is a metacharacter', () => {
  const cases = [
    // [ref, expected, why]
    ['', '', 'empty'],
    ['   ', '', 'blanks only are empty'],
    [undefined, '', 'a row sent without ref'],
    ['main', '', 'a plain name'],
    ['release/(', '', 'first character not special: left to the service'],
    ['v1.*', '', 'metacharacters later in the ref are left to the service'],
    ['^release/(', INVALID, 'unbalanced group'],
    ['  ^release/(  ', INVALID, 'blanks around are removed first'],
    ['^release/.*', '', 'a valid expression'],
    ['(main|dev)', '', 'a group'],
    ['[abc', INVALID, 'unclosed class'],
    ['*abc', INVALID, 'nothing to repeat'],
    ['+', INVALID, 'nothing to repeat'],
    ['?', INVALID, 'nothing to repeat'],
    ['{2}', INVALID, 'nothing to repeat'],
    [')', INVALID, 'unbalanced close'],
    ['(', INVALID, 'unbalanced open'],
    ['$', '', 'compiles'],
    ['.', '', 'compiles'],
    ['|', '', 'an empty alternative compiles'],
    [']x', '', 'a lone bracket is a literal'],
    ['}x', '', 'a lone brace is a literal'],
    ['  main  ', '', 'blanks around a plain name'],
    ['\t[x', INVALID, 'a tab is a blank too'],
  ];
  for (const [ref, expected, why] of cases) {
    assert.equal(checkRef(ref), expected, `${JSON.stringify(ref)}: ${why}`);
  }
});

test('the first invalid ref: explicit repositories before patterns, row by row', () => {
  const row = (ref) => ({ owner: 'o', repo: 'r', ref });
  const cases = [
    [{ repos: null, patterns: null }, null],
    [{ repos: [row('main'), row('')], patterns: [row('^v.*')] }, null],
    [{ repos: [row('main'), row('^(')], patterns: [row('[')] }, { list: 'repos', index: 1 }],
    [{ repos: null, patterns: [row('ok'), row('*'), row('[')] }, { list: 'patterns', index: 1 }],
    [{ repos: [], patterns: [row('release/(')] }, null],
    [{ repos: [{ owner: 'o', repo: 'r' }], patterns: [row(')')] }, { list: 'patterns', index: 0 }],
  ];
  for (const [settings, expected] of cases) {
    const found = firstInvalidRef(settings);
    if (expected === null) {
      assert.equal(found, null, JSON.stringify(settings));
    } else {
      assert.deepEqual(found, { ...expected, message: INVALID }, JSON.stringify(settings));
    }
  }
});
