// The fake Gitee in a process of its own, so that a benchmark measures the memory of the engine
// alone: 600 repositories acme/repo-001… with one pipeline file ci.yml on five branches each and
// a completed build on every branch, every request answered after a fixed latency.
//
//   fake_gitee_server REPOS BRANCHES LATENCY_MS
//
// Prints "port N" on a line of its own once it listens, and serves until its standard input
// closes (so it ends with the process that started it).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fake_gitee.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: fake_gitee_server REPOS BRANCHES LATENCY_MS\n");
    return 2;
  }
  const int repos = std::atoi(argv[1]);
  const int branches = std::atoi(argv[2]);
  const int latency_ms = std::atoi(argv[3]);

  vantrel::testing::FakeGitee gitee;
  gitee.AddAccount("tok", "alice");
  std::vector<std::string> names;
  for (int b = 0; b < branches; ++b) names.push_back("branch-" + std::to_string(b));
  for (int r = 1; r <= repos; ++r) {
    char repo[32];
    std::snprintf(repo, sizeof repo, "repo-%03d", r);
    gitee.SetPipelineFiles("acme", repo, {{"ci.yml", names}});
    for (int b = 0; b < branches; ++b) {
      gitee.SetLastBuild("acme", repo, "ci.yml", names[b],
                         vantrel::testing::FakeBuild(r * 100 + b).Status("SUCCESS"));
    }
  }
  gitee.SetDelay(std::chrono::milliseconds(latency_ms));

  std::printf("port %d\n", gitee.port());
  std::fflush(stdout);
  while (std::getchar() != EOF) {
  }
  return 0;
}
