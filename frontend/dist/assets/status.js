// How an item and a build are shown: a label and a colour class (success, failed, running,
// error, none).

const BUILD_STATUS = {
  SUCCESS: { label: '成功', cls: 'success' },
  FAILED: { label: '失败', cls: 'failed' },
  TIMEOUT: { label: '超时', cls: 'failed' }, // ran out of time: a failure
  RUNNING: { label: '运行中', cls: 'running' },
  WAITTING: { label: '运行中', cls: 'running' },
  CANCELLED: { label: '已取消', cls: 'none' },
  SKIPPED: { label: '已跳过', cls: 'none' },
};

// A build's status as a label and class; an unknown status shows its own text.
export function buildStatus(status) {
  const known = Object.hasOwn(BUILD_STATUS, status) ? BUILD_STATUS[status] : null;
  if (known) return known;
  const text = typeof status === 'string' ? status : '';
  return { label: text === '' ? '未知' : text, cls: 'none' };
}

// An item's label and class: its own state first, then its last build.
export function itemStatus(item) {
  if (item.state === 'running') return { label: '运行中', cls: 'running' };
  if (item.state === 'error') return { label: '查询失败', cls: 'error' };
  if (item.lastBuild) return buildStatus(item.lastBuild.status);
  return { label: '无构建', cls: 'none' };
}
