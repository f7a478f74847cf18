// Writes a configuration folder for the tray figures: config.yml watching acme/repo-001 …
// acme/repo-NNN on the given origin, and matched_repos.yml as a full refresh of them leaves it
// (one pipeline file ci.yml on BRANCHES branches each, every build completed), so that the
// program starts with that many items from its cache.
//
//   tray_cache_writer DIR ORIGIN REPOS BRANCHES
#include <cstdio>
#include <cstdlib>
#include <string>

#include "config/seal.h"
#include "config/store.h"

namespace {

std::string RepoName(int r) {
  char name[32];
  std::snprintf(name, sizeof name, "repo-%03d", r);
  return name;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vantrel;
  if (argc != 5) {
    std::fprintf(stderr, "usage: tray_cache_writer DIR ORIGIN REPOS BRANCHES\n");
    return 2;
  }
  const std::string dir = argv[1], origin = argv[2];
  const int repos = std::atoi(argv[3]), branches = std::atoi(argv[4]);
  const config::Store store(dir, config::DefaultTokenSealer());

  config::Config cfg = config::DefaultConfig();
  cfg.GoAPIHost = origin;
  cfg.V5Base = origin + "/api/v5";
  for (int r = 1; r <= repos; ++r) cfg.Repos.push_back({"acme", RepoName(r), ""});
  if (Err err = store.Save(cfg)) {
    std::fprintf(stderr, "%s\n", err->message().c_str());
    return 1;
  }

  config::MatchedRepos record;
  config::BuildInfo build;
  build.Status = "SUCCESS";
  build.StartedAt = Time::FromUnix(1700000000, 0, 8 * 3600);
  build.FinishedAt = build.StartedAt.Add(std::chrono::seconds(60));
  build.DurationSec = 60;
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
  if (Err err = store.SaveMatched(&record)) {
    std::fprintf(stderr, "%s\n", err->message().c_str());
    return 1;
  }
  return 0;
}
