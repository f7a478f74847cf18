import { test } from 'node:test';
import assert from 'node:assert/strict';

import { previewLine, previewLines, NO_MATCH_TEXT } from '../dist/assets/preview.js';

test('each preview row becomes one line of its kind', () => {
  const cases = [
    [
      { owner: 'acme', repo: '^app-.*', hasPipeline: false, files: 0, err: 'HTTP 404: Not Found' },
      '⚠ acme/^app-.*：HTTP 404: Not Found',
      'error',
    ],
    [
      // An error row wins over hasPipeline (a ref that matched nothing keeps hasPipeline).
      {
        owner: 'acme', repo: 'app-web', ref: '^v9.*', hasPipeline: true, files: 2,
        err: 'ref 正则 "^v9.*" 未命中任何分支或标签',
      },
      '⚠ acme/app-web：ref 正则 "^v9.*" 未命中任何分支或标签',
      'error',
    ],
    [
      { owner: 'acme', repo: 'app-web', hasPipeline: true, files: 3 },
      ' ✓ acme/app-web（3 个流水线文件） ',
      'pipeline',
    ],
    [
      { owner: 'acme', repo: 'app-web', ref: 'main', hasPipeline: true, files: 1 },
      ' ✓ acme/app-web（1 个流水线文件，分支或标签 main） ',
      'pipeline',
    ],
    [
      {
        owner: 'acme', repo: 'app-api', ref: 'release/.*', hasPipeline: true, files: 2,
        branches: ['release/1.0', 'release/2.0'],
      },
      ' ✓ acme/app-api（2 个流水线文件，分支或标签 release/.*，命中 release/1.0、release/2.0） ',
      'pipeline',
    ],
    [
      // Branches without a ref (not sent by the service, but each part stands on its own).
      { owner: 'o', repo: 'r', hasPipeline: true, files: 1, branches: ['a'] },
      ' ✓ o/r（1 个流水线文件，命中 a） ',
      'pipeline',
    ],
    [
      { owner: 'o', repo: 'r', ref: '', hasPipeline: true, files: 1, branches: [] },
      ' ✓ o/r（1 个流水线文件） ',
      'pipeline',
    ],
    [
      { owner: 'acme', repo: 'docs', hasPipeline: false, files: 0 },
      '○ acme/docs（无流水线，将跳过）',
      'skip',
    ],
    [
      { owner: 'o', repo: '<img src=x onerror=alert(1)>', hasPipeline: false, files: 0 },
      '○ o/<img src=x onerror=alert(1)>（无流水线，将跳过）',
      'skip',
    ],
  ];
  for (const [row, text, kind] of cases) {
    assert.deepEqual(previewLine(row), { text, kind }, JSON.stringify(row));
  }
});

test('a whole preview keeps the order received; an empty one says nothing matched', () => {
  const rows = [
    { owner: 'b', repo: 'x', hasPipeline: false, files: 0, err: 'e' },
    { owner: 'a', repo: 'y', hasPipeline: true, files: 1 },
    { owner: 'a', repo: 'z', hasPipeline: false, files: 0 },
  ];
  assert.deepEqual(
    previewLines(rows).map((line) => line.kind),
    ['error', 'pipeline', 'skip'],
  );
  assert.equal(previewLines(rows)[0].text, '⚠ b/x：e');
  assert.equal(NO_MATCH_TEXT, '没有匹配到任何仓库');
  for (const empty of [[], null]) {
    assert.deepEqual(previewLines(empty), [{ text: NO_MATCH_TEXT, kind: 'empty' }]);
  }
});
