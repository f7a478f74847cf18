import { test } from 'node:test';
import assert from 'node:assert/strict';

import {
  buildSubject,
  buildWho,
  failedWhere,
  pullRequestLabel,
  shortSha,
} from '../dist/assets/build_lines.js';

test('a commit shows its first seven characters', () => {
  const cases = [
    ['3f2a9c1d4b5e6f708192a3b4c5d6e7f809123456', '3f2a9c1'],
    ['abc12', 'abc12'],
    ['', ''],
    [undefined, ''],
    [42, ''],
  ];
  for (const [sha, want] of cases) assert.equal(shortSha(sha), want, `sha ${sha}`);
});

test('who started a build is its trigger text', () => {
  assert.equal(buildWho({ trigger: 'alice' }), 'alice');
  assert.equal(buildWho({ trigger: 'WEBHOOK' }), 'WEBHOOK');
  assert.equal(buildWho({ trigger: '' }), '');
  assert.equal(buildWho({}), '');
  assert.equal(buildWho(null), '');
});

test('a pull request build shows its number and title in place of the commit message', () => {
  const cases = [
    [{ prIid: 12, prTitle: '修复登录', commitMessage: 'wip' }, 'PR !12', '修复登录'],
    [{ prIid: 12, prTitle: '', commitMessage: 'wip' }, 'PR !12', '—'],
    [{ prIid: 0, prTitle: '', commitMessage: 'fix: 登录' }, '', 'fix: 登录'],
    [{ prIid: 0, prTitle: '旧标题', commitMessage: '' }, '', '—'],
    [{ commitMessage: '<b>x</b>' }, '', '<b>x</b>'],  // a snapshot of an older cache
    [{ prIid: '12', prTitle: 't', commitMessage: 'm' }, '', 'm'],
    [{ prIid: -1, prTitle: 't', commitMessage: 'm' }, '', 'm'],
  ];
  for (const [build, label, subject] of cases) {
    assert.equal(pullRequestLabel(build), label, JSON.stringify(build));
    assert.equal(buildSubject(build), subject, JSON.stringify(build));
  }
});

test('where a failed build failed', () => {
  const cases = [
    [{ status: 'FAILED', failedStage: '测试', failedJob: '接口测试' }, '失败于 测试 › 接口测试'],
    [{ status: 'TIMEOUT', failedStage: '部署', failedJob: '' }, '失败于 部署'],
    [{ status: 'FAILED', failedStage: '', failedJob: '编译' }, ''],
    [{ status: 'FAILED' }, ''],
    [{ status: 'SUCCESS', failedStage: '测试', failedJob: '接口测试' }, ''],
    [{ status: 'RUNNING', failedStage: '测试' }, ''],
    [null, ''],
  ];
  for (const [build, want] of cases) assert.equal(failedWhere(build), want, JSON.stringify(build));
});
