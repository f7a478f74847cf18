import { test } from 'node:test';
import assert from 'node:assert/strict';

import { parseFilter, passes } from '../dist/assets/filter.js';

const ITEMS = [
  { key: 'acme/demo-app|ci.yml|master', owner: 'acme', repo: 'demo-app', fileName: 'ci.yml', ref: 'master' },
  { key: 'acme/Shop|Deploy.YML|release/2.0', owner: 'acme', repo: 'Shop', fileName: 'Deploy.YML', ref: 'release/2.0' },
  { key: 'zeta/demo|build.yml|main', owner: 'zeta', repo: 'demo', fileName: 'build.yml', ref: 'main' },
  { key: 'Widgets/tools|nightly.yml|dev', owner: 'Widgets', repo: 'tools', fileName: 'nightly.yml', ref: 'dev' },
];

const shown = (text) =>
  ITEMS.filter((item) => passes(item, parseFilter(text))).map((item) => item.key.split('|')[0]);

test('the filter keeps the items whose names hold every word', () => {
  const cases = [
    ['', ['acme/demo-app', 'acme/Shop', 'zeta/demo', 'Widgets/tools']],
    ['   ', ['acme/demo-app', 'acme/Shop', 'zeta/demo', 'Widgets/tools']],
    ['demo', ['acme/demo-app', 'zeta/demo']],
    ['  DEMO  ', ['acme/demo-app', 'zeta/demo']],
    ['shop', ['acme/Shop']],
    ['deploy', ['acme/Shop']],  // file name, any letter case
    ['release', ['acme/Shop']],  // ref
    ['demo main', ['zeta/demo']],  // two words: both must be there
    ['demo\t  master', ['acme/demo-app']],
    ['demo nightly', []],
    // Without a "/", the owner alone does not match.
    ['acme', []],
    ['widgets', []],
    // With a "/", the owner is searched as well.
    ['acme/demo', ['acme/demo-app']],
    ['ACME/', ['acme/demo-app', 'acme/Shop']],
    ['widgets/tools', ['Widgets/tools']],
    ['release/2', ['acme/Shop']],
    ['acme/ main', []],
    ['zeta/ main', ['zeta/demo']],
  ];
  for (const [text, keys] of cases) assert.deepEqual(shown(text), keys, JSON.stringify(text));
});

test('an item with missing names still filters', () => {
  const item = { owner: 'o', repo: 'r' };
  assert.equal(passes(item, parseFilter('r')), true);
  assert.equal(passes(item, parseFilter('undefined')), false);
});
