// The lines of the pattern preview: one per row the service returned, in its order.

export const NO_MATCH_TEXT = '没有匹配到任何仓库';

// {text, kind} of one preview row. kind: 'error' (shown in orange), 'pipeline' (a repository
// that will be watched) or 'skip' (a repository without pipeline files).
export function previewLine(row) {
  const name = row.owner + '/' + row.repo;
  if (row.err) return { text: '⚠ ' + name + '：' + row.err, kind: 'error' };
  if (row.hasPipeline) {
    let detail = row.files + ' 个流水线文件';
    if (row.ref) detail += '，分支或标签 ' + row.ref;
    if (row.branches && row.branches.length > 0) detail += '，命中 ' + row.branches.join('、');
    return { text: ' ✓ ' + name + '（' + detail + '） ', kind: 'pipeline' };
  }
  return { text: '○ ' + name + '（无流水线，将跳过）', kind: 'skip' };
}

// The lines of a whole preview; an empty one is the single line saying nothing matched.
export function previewLines(rows) {
  if (!rows || rows.length === 0) return [{ text: NO_MATCH_TEXT, kind: 'empty' }];
  return rows.map(previewLine);
}
