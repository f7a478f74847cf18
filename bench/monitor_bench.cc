// The engine's hot paths: building a snapshot of many items (copy, sort, JSON), one poll pass of
// many due items against the fake Gitee with a fixed latency per request, and the matched cache
// writes of an hour of poll passes while a build runs.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "config/store.h"
#include "config/testing/test_env.h"
#include "engine_environment.h"
#include "fake_gitee.h"
#include "monitor/monitor.h"
#include "monitor/testing/monitor_peer.h"
#include "snapshot_text.h"

namespace vantrel::monitor {
namespace {

using std::chrono::hours;
using std::chrono::milliseconds;

// An engine holding n items of every kind: running, failed (pinned or not), errors, quiet.
std::unique_ptr<Monitor> EngineWithItems(const Environment& env, int n) {
  auto monitor = std::make_unique<Monitor>(
      env.store, std::make_shared<const config::Config>(config::DefaultConfig()), nullptr);
  const Time now = Time::FromUnix(1714542310, 0, 8 * 3600);
  auto lock = MonitorPeer::Lock(*monitor);
  auto& items = MonitorPeer::items(*monitor);
  static const char* const kStatuses[] = {"SUCCESS", "FAILED", "RUNNING", "CANCELLED", "SUCCESS"};
  for (int i = 0; i < n; ++i) {
    auto item = NewItem("enterprise-" + std::to_string(i % 40), "repository-" + std::to_string(i),
                        ".workflow-pipeline.yml", i % 3 == 0 ? "master" : "feature/branch-x");
    const char* status = kStatuses[i % 5];
    auto build = std::make_shared<config::BuildInfo>();
    build->id = 100000 + i;
    build->build_number = i;
    build->status = status;
    build->started_at = now.Add(-hours(i % 400));
    build->finished_at = build->started_at.Add(std::chrono::seconds(95));
    build->duration_sec = 95;
    build->commit_message = "修复：流水线在合并请求时的缓存问题 (#" + std::to_string(i) + ")";
    build->commit_sha = "0123456789abcdef0123456789abcdef01234567";
    build->branch = item->ref;
    build->trigger = "alice";
    item->last_build = build;
    item->state = std::string(status) == "RUNNING" ? "running" : "idle";
    if (i % 17 == 0) {
      item->state = "error";
      item->err = "流水线不存在或未开通 Gitee Go";
    }
    if (item->state == "running") item->stages_summary = "阶段 1/3";
    items.push_back(std::move(item));
  }
  return monitor;
}

void BM_SnapshotCopySort(benchmark::State& state) {
  Environment env;
  auto monitor = EngineWithItems(env, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    monitor::Snapshot snapshot = monitor->Snapshot();
    benchmark::DoNotOptimize(snapshot);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// What a push costs: the snapshot and its JSON text.
void BM_SnapshotCopySortJSON(benchmark::State& state) {
  Environment env;
  auto monitor = EngineWithItems(env, static_cast<int>(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string text = SnapshotJSONText(monitor->Snapshot());
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["json_bytes"] = static_cast<double>(bytes);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The same through a JSON value (SnapshotJSON), for comparison.
void BM_SnapshotCopySortJSONValue(benchmark::State& state) {
  Environment env;
  auto monitor = EngineWithItems(env, static_cast<int>(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string text = SnapshotJSON(monitor->Snapshot()).dump();
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["json_bytes"] = static_cast<double>(bytes);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_SnapshotCopySort)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SnapshotCopySortJSON)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SnapshotCopySortJSONValue)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

// One pass over `items` due items, each request answered after `latency`; reported against the
// bound that six concurrent polls allow: ceil(items / 6) × latency.
void BM_PollPass(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const milliseconds latency(state.range(1));
  Environment env;
  vantrel::testing::FakeGitee gitee;
  gitee.AddAccount("tok", "alice");
  config::Config settings = config::DefaultConfig();
  settings.go_api_host = gitee.go_api_host();
  settings.v5_base = gitee.v5_base();
  Monitor monitor(env.store, std::make_shared<const config::Config>(settings), nullptr);
  {
    auto lock = MonitorPeer::Lock(monitor);
    for (int i = 0; i < n; ++i) {
      const std::string ref = "branch-" + std::to_string(i);
      gitee.SetLastBuild("acme", "shop", "ci.yml", ref,
                         vantrel::testing::FakeBuild(1000 + i).Status("SUCCESS"));
      MonitorPeer::items(monitor).push_back(NewItem("acme", "shop", "ci.yml", ref));
    }
  }
  MonitorPeer::ReloadClient(monitor);
  gitee.SetDelay(latency);

  double total_ms = 0;
  for (auto _ : state) {
    MonitorPeer::ResetPollTimes(monitor);
    const auto start = std::chrono::steady_clock::now();
    MonitorPeer::PollDue(monitor, Context::Background(), Time::Now());
    total_ms +=
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  if (gitee.request_count() != static_cast<std::size_t>(n) * state.iterations()) {
    state.SkipWithError("not every item was polled");
  }
  const double bound_ms =
      std::max(1.0, static_cast<double>((n + 5) / 6) * static_cast<double>(latency.count()));
  state.counters["bound_ms"] = bound_ms;
  const double pass_ms = total_ms / static_cast<double>(state.iterations());
  state.counters["pass_ms"] = pass_ms;
  state.counters["pass_over_bound"] = pass_ms / bound_ms;
  state.counters["max_in_flight"] = gitee.max_in_flight();
}

BENCHMARK(BM_PollPass)
    ->Args({600, 50})
    ->Args({600, 0})  // the pass's own cost: requests answered at once
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// One hour of the run loop's poll passes while one build runs among 3,000 items (600 repositories
// × 5 branches, started from a cache file as the program starts): a pass every 10 s (the running
// interval), each polling the running build, whose answer stays the same for the whole hour.
// Counts the matched cache writes (each stamps the store's clock once) and the bytes of the files
// they left; each write flushes twice (the file and its folder). heap_in_use_mb is the memory the
// process holds from malloc at the end (the engine, its client and the fake Gitee).
void BM_CacheWritesPerHour(benchmark::State& state) {
  constexpr int kRepos = 600;
  constexpr int kBranches = 5;
  constexpr int kPasses = 360;
  Environment env;
  vantrel::testing::FakeGitee gitee;
  gitee.AddAccount("tok", "alice");
  std::atomic<std::int64_t> now_ms{1714542310000};
  const std::function<Time()> clock = [&now_ms] {
    const std::int64_t ms = now_ms.load();
    return Time::FromUnix(ms / 1000, (ms % 1000) * 1'000'000, 8 * 3600);
  };
  std::atomic<int> writes{0};
  auto store = std::make_shared<config::Store>(env.dir.path(), config::DefaultTokenSealer(),
                                               [&writes, &clock] {
                                                 ++writes;
                                                 return clock();
                                               });

  config::Config settings = config::DefaultConfig();
  settings.go_api_host = gitee.go_api_host();
  settings.v5_base = gitee.v5_base();
  settings.intervals.running_seconds = 10;
  config::MatchedRepos cache;
  for (int r = 0; r < kRepos; ++r) {
    const std::string repo = "repository-" + std::to_string(r);
    settings.repos.push_back({"acme", repo, ""});
    config::RepoDiscovery disc{"acme", repo, {{".workflow/master-pipeline.yml", {}}}};
    for (int b = 0; b < kBranches; ++b) {
      const std::string branch = "feature/branch-" + std::to_string(b);
      disc.files[0].branches.push_back(branch);
      config::BuildInfo build;
      build.id = 100000 + r * kBranches + b;
      build.build_number = r * kBranches + b;
      build.status = "SUCCESS";
      build.started_at = Time::FromUnix(1714540000 + r, 0, 8 * 3600);
      build.finished_at = build.started_at.Add(std::chrono::seconds(95));
      build.duration_sec = 95;
      build.commit_message = "修复：流水线在合并请求时的缓存问题 (#" + std::to_string(r) + ")";
      build.commit_sha = "0123456789abcdef0123456789abcdef01234567";
      build.branch = branch;
      build.trigger = "alice";
      cache.items.push_back({"acme", repo, ".workflow/master-pipeline.yml", branch, "idle", build});
    }
    cache.discoveries.push_back(std::move(disc));
  }
  if (store->SaveMatched(&cache)) {
    state.SkipWithError("cannot write the cache file");
    return;
  }

  MonitorOptions options;
  options.clock = clock;
  Monitor monitor(store, std::make_shared<const config::Config>(std::move(settings)), nullptr,
                  options);
  MonitorPeer::ReloadClient(monitor);
  MonitorPeer::LoadMatchedCache(monitor);
  MonitorPeer::BuildCachedItems(monitor);
  gitee.SetLastBuild("acme", "repository-7", ".workflow/master-pipeline.yml", "feature/branch-2",
                     vantrel::testing::FakeBuild(900001).Running());
  monitor.RefreshItem("acme/repository-7|.workflow/master-pipeline.yml|feature/branch-2");
  MonitorPeer::PollDue(monitor, Context::Background(), clock());  // the build is seen starting

  int hour_writes = 0;
  double hour_bytes = 0;
  double passes_ms = 0;
  for (auto _ : state) {
    for (int pass = 0; pass < kPasses; ++pass) {
      now_ms += 10'000;
      const int before = writes.load();
      const auto start = std::chrono::steady_clock::now();
      MonitorPeer::PollDue(monitor, Context::Background(), clock());
      passes_ms +=
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
              .count();
      if (writes.load() == before) continue;
      ++hour_writes;
      hour_bytes += static_cast<double>(std::filesystem::file_size(store->MatchedPath()));
    }
  }
  if (gitee.request_count() != 1 + static_cast<std::size_t>(kPasses) * state.iterations()) {
    state.SkipWithError("the running build was not polled in every pass");
  }
  const auto hours = static_cast<double>(state.iterations());
  state.counters["writes_per_hour"] = hour_writes / hours;
  state.counters["fsyncs_per_hour"] = 2 * hour_writes / hours;
  state.counters["mb_per_hour"] = hour_bytes / hours / 1e6;
  state.counters["file_mb"] =
      static_cast<double>(std::filesystem::file_size(store->MatchedPath())) / 1e6;
  state.counters["pass_ms"] = passes_ms / (hours * kPasses);
  const struct mallinfo2 heap = ::mallinfo2();
  state.counters["heap_in_use_mb"] = static_cast<double>(heap.uordblks + heap.hblkhd) / 1e6;
}
BENCHMARK(BM_CacheWritesPerHour)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vantrel::monitor

BENCHMARK_MAIN();
