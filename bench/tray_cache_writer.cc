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
#include "sample_cache.h"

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
  cfg.go_api_host = origin;
  cfg.v5_base = origin + "/api/v5";
  for (int r = 1; r <= repos; ++r) cfg.repos.push_back({"acme", bench::RepoName(r), ""});
  if (Err err = store.Save(cfg)) {
    std::fprintf(stderr, "%s\n", err->message().c_str());
    return 1;
  }

  config::MatchedRepos record = bench::SampleCache(
      repos, branches, Time::FromUnix(1700000000, 0, 8 * 3600), std::chrono::seconds(60));
  if (Err err = store.SaveMatched(&record)) {
    std::fprintf(stderr, "%s\n", err->message().c_str());
    return 1;
  }
  return 0;
}
