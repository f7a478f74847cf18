import { test } from 'node:test';
import assert from 'node:assert/strict';

import { buildStatus, itemStatus } from '../dist/assets/status.js';

test('a build status gives its label and colour class', () => {
  const cases = [
    ['SUCCESS', '成功', 'success'],
    ['FAILED', '失败', 'failed'],
    ['TIMEOUT', '超时', 'failed'],
    ['RUNNING', '运行中', 'running'],
    ['WAITTING', '运行中', 'running'],
    ['CANCELLED', '已取消', 'none'],
    ['SKIPPED', '已跳过', 'none'],
    ['PAUSED', 'PAUSED', 'none'],
    ['success', 'success', 'none'],
    ['', '未知', 'none'],
    [undefined, '未知', 'none'],
    ['toString', 'toString', 'none'],
  ];
  for (const [status, label, cls] of cases) {
    assert.deepEqual(buildStatus(status), { label, cls }, `status ${status}`);
  }
});

test('an item shows its own state before its last build', () => {
  const success = { status: 'SUCCESS' };
  const cases = [
    [{ state: 'running', lastBuild: success }, '运行中', 'running'],
    [{ state: 'running' }, '运行中', 'running'],
    [{ state: 'error', lastBuild: success }, '查询失败', 'error'],
    [{ state: 'error', err: 'HTTP 500' }, '查询失败', 'error'],
    [{ state: 'idle', lastBuild: success }, '成功', 'success'],
    [{ state: 'idle', lastBuild: { status: 'FAILED' } }, '失败', 'failed'],
    [{ state: 'idle', lastBuild: { status: 'TIMEOUT' } }, '超时', 'failed'],
    [{ state: 'idle', lastBuild: { status: 'WAITTING' } }, '运行中', 'running'],
    [{ state: 'idle', lastBuild: { status: '' } }, '未知', 'none'],
    [{ state: 'idle', err: 'not found' }, '无构建', 'none'],
    [{ state: '' }, '无构建', 'none'],
  ];
  for (const [item, label, cls] of cases) {
    assert.deepEqual(itemStatus(item), { label, cls }, JSON.stringify(item));
  }
});
