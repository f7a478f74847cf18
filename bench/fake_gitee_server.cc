// The fake Gitee in a process of its own, so that a benchmark measures the memory of the engine
// alone: 600 repositories acme/repo-001… with one pipeline file ci.yml on five branches each and
// a completed build on every branch, every request answered after a fixed latency.
//
//   fake_gitee_server REPOS BRANCHES LATENCY_MS [running]
//
// With "running", the build of acme/repo-001 on branch-0 runs and is the latest started.
//
// Prints "port N" on a line of its own once it listens, answers every line it reads on its
// standard input with "requests N" (the requests received so far), and serves until its standard
// input closes (so it ends with the process that started it).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fake_gitee.h"

int main(int argc, char** argv) {
  if (argc != 4 && !(argc == 5 && std::string(argv[4]) == "running")) {
    std::fprintf(stderr, "usage: fake_gitee_server REPOS BRANCHES LATENCY_MS [running]\n");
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
  if (argc == 5) {
    gitee.SetLastBuild("acme", "repo-001", "ci.yml", names.at(0),
                       vantrel::testing::FakeBuild(100).Running().StartMillis(1700000600000));
  }
  gitee.SetDelay(std::chrono::milliseconds(latency_ms));

  std::printf("port %d\n", gitee.port());
  std::fflush(stdout);
  for (int c = std::getchar(); c != EOF; c = std::getchar()) {
    if (c == '\n') {
      std::printf("requests %zu\n", gitee.request_count());
      std::fflush(stdout);
    }
  }
  return 0;
}
