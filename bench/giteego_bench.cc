// Requests per second of GetLastBuild against the fake Gitee on loopback, six threads sharing one
// client, with and without connection reuse.
#include <benchmark/benchmark.h>

#include "fake_gitee.h"
#include "giteego/client.h"

namespace vantrel::giteego {
namespace {

// One server and two clients for all benchmark threads.
struct Setup {
  Setup()
      : reusing(NewClient("tok", gitee.go_api_host(), gitee.v5_base())),
        fresh(NewClient("tok", gitee.go_api_host(), gitee.v5_base(), NoReuse())) {
    gitee.AddAccount("tok", "alice");
    gitee.SetPipelineFiles("acme", "shop", {{"ci.yml", {"master"}}});
    gitee.SetLastBuild("acme", "shop", "ci.yml", "master",
                       testing::FakeBuild(101).Number(7).Status("FAILED"));
  }
  static ClientOptions NoReuse() {
    ClientOptions options;
    options.reuse_connections = false;
    return options;
  }
  testing::FakeGitee gitee;
  const Client reusing;
  const Client fresh;
};

Setup& Shared() {
  static Setup setup;  // built once, before the first thread measures
  return setup;
}

void Run(benchmark::State& state, const Client& client) {
  const Context ctx = Context::Background();
  for (auto _ : state) {
    auto build = client.GetLastBuild(ctx, "acme", "shop", "ci.yml", "master");
    if (!build.ok() || !build->has_value()) {
      state.SkipWithError(build.ok() ? "no build" : build.error().message().c_str());
      break;
    }
    benchmark::DoNotOptimize(build);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_GetLastBuildReusingConnections(benchmark::State& state) { Run(state, Shared().reusing); }
void BM_GetLastBuildNewConnectionEach(benchmark::State& state) { Run(state, Shared().fresh); }

BENCHMARK(BM_GetLastBuildReusingConnections)->Threads(6)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_GetLastBuildNewConnectionEach)->Threads(6)->UseRealTime()->MinTime(2.0);

}  // namespace
}  // namespace vantrel::giteego

int main(int argc, char** argv) {
  vantrel::giteego::Shared();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
