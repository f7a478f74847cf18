// The 600-repository sample the start-up benchmarks share: repository names, and the matched
// cache a full refresh of them leaves (one pipeline file, `branches` branches each, every build
// succeeded).
#ifndef VANTREL_BENCH_SAMPLE_CACHE_H_
#define VANTREL_BENCH_SAMPLE_CACHE_H_

#include <chrono>
#include <cstdio>
#include <string>

#include "base/timepoint.h"
#include "config/config.h"

namespace vantrel::bench {

inline std::string RepoName(int r) {
  char name[32];
  std::snprintf(name, sizeof name, "repo-%03d", r);
  return name;
}

// Repositories acme/repo-001… with their builds started at `started`, lasting `duration`.
inline config::MatchedRepos SampleCache(int repos, int branches, const Time& started,
                                        std::chrono::seconds duration) {
  config::MatchedRepos record;
  config::BuildInfo build;
  build.status = "SUCCESS";
  build.started_at = started;
  build.finished_at = started.Add(duration);
  build.duration_sec = duration.count();
  build.commit_message = "修复：流水线在合并请求时的缓存问题";
  build.commit_sha = "0123456789abcdef0123456789abcdef01234567";
  build.trigger = "alice";
  for (int r = 1; r <= repos; ++r) {
    config::RepoDiscovery disc{"acme", RepoName(r), {{"ci.yml", {}}}};
    for (int b = 0; b < branches; ++b) {
      const std::string branch = "branch-" + std::to_string(b);
      disc.files[0].branches.push_back(branch);
      build.id = r * 100 + b;
      build.build_number = build.id;
      build.branch = branch;
      record.items.push_back({"acme", RepoName(r), "ci.yml", branch, "idle", build});
    }
    record.discoveries.push_back(std::move(disc));
  }
  return record;
}

}  // namespace vantrel::bench

#endif  // VANTREL_BENCH_SAMPLE_CACHE_H_
