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
  build.Status = "SUCCESS";
  build.StartedAt = started;
  build.FinishedAt = started.Add(duration);
  build.DurationSec = duration.count();
  build.CommitMessage = "修复：流水线在合并请求时的缓存问题";
  build.CommitSHA = "0123456789abcdef0123456789abcdef01234567";
  build.Trigger = "alice";
  for (int r = 1; r <= repos; ++r) {
    config::RepoDiscovery disc{"acme", RepoName(r), {{"ci.yml", {}}}};
    for (int b = 0; b < branches; ++b) {
      const std::string branch = "branch-" + std::to_string(b);
      disc.Files[0].Branches.push_back(branch);
      build.ID = r * 100 + b;
      build.BuildNumber = build.ID;
      build.Branch = branch;
      record.Items.push_back({"acme", RepoName(r), "ci.yml", branch, "idle", build});
    }
    record.Discoveries.push_back(std::move(disc));
  }
  return record;
}

}  // namespace vantrel::bench

#endif  // VANTREL_BENCH_SAMPLE_CACHE_H_
