// What a card and a history row say about a build beyond its status: who started it, which
// commit, which pull request, and where it failed. Every value is plain text for textContent.

// The first 7 characters of a commit's SHA; "" without one.
export function shortSha(sha) {
  return typeof sha === 'string' ? sha.slice(0, 7) : '';
}

// Who or what started the build (the engine gives the user name, else the kind of trigger).
export function buildWho(build) {
  return build && typeof build.trigger === 'string' ? build.trigger : '';
}

// "PR !12" for a build of a pull request; "" for any other build.
export function pullRequestLabel(build) {
  const iid = build ? build.prIid : 0;
  return Number.isInteger(iid) && iid > 0 ? `PR !${iid}` : '';
}

// The line under a build's name: a pull request's title, else the commit message, else "—".
export function buildSubject(build) {
  const text = pullRequestLabel(build) !== '' ? build.prTitle : build && build.commitMessage;
  return typeof text === 'string' && text !== '' ? text : '—';
}

const FAILED = new Set(['FAILED', 'TIMEOUT']);

// "失败于 <stage> › <job>" ("失败于 <stage>" without a job) for a failed or timed-out build whose
// failed stage is known; "" otherwise.
export function failedWhere(build) {
  if (!build || !FAILED.has(build.status)) return '';
  const stage = typeof build.failedStage === 'string' ? build.failedStage : '';
  if (stage === '') return '';
  const job = typeof build.failedJob === 'string' ? build.failedJob : '';
  return job === '' ? `失败于 ${stage}` : `失败于 ${stage} › ${job}`;
}
