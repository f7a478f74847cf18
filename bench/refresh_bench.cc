// The full refresh at scale, with the fake Gitee in a process of its own (fake_gitee_server):
//
// - BM_FullRefresh: a full refresh of 600 repositories with 5 items each, every request answered
//   after 50 ms, against the bound that six requests at a time allow:
//   (ceil(600 / 6) + ceil(3000 / 6)) × 50 ms for the listings and the polls, plus the account
//   check. The engine already holds the items (as after a start from the cache), so every item
//   is due. peak_rss_mb is the peak resident memory of this process, which runs only the engine.
// - BM_FirstPushFromCache: the time from Run's start to the first push, with a cache file of 3,000
//   items; first_run_ms is the run whose thread starts with fresh memory, as the program's does,
//   first_run_faults and first_run_cpu_ms its thread's page faults and CPU time. The cache file is
//   written by a child process, so this process's allocator starts as the program's does.
//
// Run each benchmark on its own for a clean peak memory figure, e.g.
//   refresh_bench --benchmark_filter=FullRefresh
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/context.h"
#include "config/store.h"
#include "config/testing/test_env.h"
#include "engine_environment.h"
#include "monitor/monitor.h"
#include "monitor/testing/monitor_peer.h"
#include "sample_cache.h"

extern char** environ;

namespace vantrel::monitor {
namespace {

using std::chrono::milliseconds;

constexpr int kRepos = 600;
constexpr int kBranches = 5;
constexpr int kLatencyMs = 50;

// The fake Gitee server process; it ends when its standard input is closed.
class ServerProcess {
 public:
  ServerProcess(int repos, int branches, int latency_ms) {
    int to_child[2];
    int from_child[2];
    if (::pipe(to_child) != 0 || ::pipe(from_child) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, to_child[1]);
    posix_spawn_file_actions_addclose(&actions, from_child[0]);
    const std::string args[] = {VANTREL_FAKE_GITEE_SERVER, std::to_string(repos),
                                std::to_string(branches), std::to_string(latency_ms)};
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const int spawned =
        posix_spawn(&pid_, VANTREL_FAKE_GITEE_SERVER, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(to_child[0]);
    ::close(from_child[1]);
    stdin_ = to_child[1];
    if (spawned != 0) throw std::runtime_error("cannot start fake_gitee_server");
    FILE* out = ::fdopen(from_child[0], "r");
    if (out == nullptr || std::fscanf(out, "port %d", &port_) != 1) {
      throw std::runtime_error("fake_gitee_server did not say its port");
    }
    std::fclose(out);
  }
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;
  ~ServerProcess() {
    ::close(stdin_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  pid_t pid_ = 0;
  int stdin_ = -1;
  int port_ = 0;
};

using bench::RepoName;

std::shared_ptr<const config::Config> Settings(const ServerProcess& server) {
  config::Config settings = config::DefaultConfig();
  settings.go_api_host = server.url();
  settings.v5_base = server.url() + "/api/v5";
  for (int r = 1; r <= kRepos; ++r) settings.repos.push_back({"acme", RepoName(r), ""});
  return std::make_shared<const config::Config>(std::move(settings));
}

double CpuMs(const rusage& usage) {
  const auto ms = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_usec) / 1000.0;
  };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

double PeakRssMb() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

void BM_FullRefresh(benchmark::State& state) {
  ServerProcess server(kRepos, kBranches, kLatencyMs);
  Environment env;
  Monitor monitor(env.store, Settings(server), nullptr);
  MonitorPeer::RunRefresh(
      monitor,
      Context::Background());  // discovers the items; their first polls are staggered

  double total_ms = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    MonitorPeer::RunRefresh(monitor, Context::Background());
    total_ms +=
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  const monitor::Snapshot shown = monitor.Snapshot();
  std::size_t polled = 0;
  for (const Item& item : shown.items) polled += item.last_build != nullptr ? 1 : 0;
  if (shown.items.size() != kRepos * kBranches || polled != shown.items.size() ||
      !shown.repo_errors.empty() || shown.account != "alice") {
    state.SkipWithError("the refresh did not show every item with its build");
  }
  const double bound_ms =
      static_cast<double>((kRepos + 5) / 6 + (kRepos * kBranches + 5) / 6 + 1) * kLatencyMs;
  const double refresh_ms = total_ms / static_cast<double>(state.iterations());
  state.counters["bound_ms"] = bound_ms;
  state.counters["refresh_ms"] = refresh_ms;
  state.counters["refresh_over_bound"] = refresh_ms / bound_ms;
  state.counters["peak_rss_mb"] = PeakRssMb();
}
BENCHMARK(BM_FullRefresh)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);

// A cache file as a full refresh of the 600 repositories leaves it.
void WriteCache(const config::Store& store) {
  config::MatchedRepos record = bench::SampleCache(
      kRepos, kBranches, Time::FromUnix(1714540000, 0, 8 * 3600), std::chrono::seconds(95));
  if (store.SaveMatched(&record)) throw std::runtime_error("cannot write the cache");
}

// Writes the cache file from a child process, so that this process's memory allocator is left as
// the program's is at start: writing the file here would leave large freed blocks (and a raised
// mmap threshold) that the measured run would then reuse.
void WriteCacheElsewhere(const config::Store& store) {
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("cannot fork");
  if (child == 0) {
    try {
      WriteCache(store);
    } catch (...) {
      ::_exit(1);
    }
    ::_exit(0);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("cannot write the cache");
  }
}

void BM_FirstPushFromCache(benchmark::State& state) {
  ServerProcess server(kRepos, kBranches, kLatencyMs);
  Environment env;
  WriteCacheElsewhere(*env.store);
  std::size_t shown = 0;
  std::vector<double> runs_ms;
  std::vector<double> runs_faults;
  std::vector<double> runs_cpu_ms;
  for (auto _ : state) {
    Monitor monitor(env.store, Settings(server), nullptr);
    std::promise<std::chrono::steady_clock::time_point> pushed;
    bool first = true;
    monitor.SetUpdateHandler([&](monitor::Snapshot snapshot) {
      if (!first) return;
      first = false;
      shown = snapshot.items.size();
      const auto at = std::chrono::steady_clock::now();
      // The run thread's own page faults and CPU time up to the push: far steadier than the wall
      // time on a shared machine.
      rusage usage{};
      ::getrusage(RUSAGE_THREAD, &usage);
      runs_faults.push_back(static_cast<double>(usage.ru_minflt + usage.ru_majflt));
      runs_cpu_ms.push_back(CpuMs(usage));
      pushed.set_value(at);
    });
    auto [ctx, cancel] = Context::WithCancel(Context::Background());
    const auto start = std::chrono::steady_clock::now();
    std::jthread run([&monitor, ctx = ctx] { monitor.Run(ctx); });
    const auto at = pushed.get_future().get();
    cancel();
    run.join();
    const std::chrono::duration<double> took = at - start;
    state.SetIterationTime(took.count());
    runs_ms.push_back(took.count() * 1000);
  }
  if (shown != kRepos * kBranches) state.SkipWithError("the first push lacks cached items");
  state.counters["items"] = static_cast<double>(shown);
  // The first run's thread starts with a malloc arena of its own that grows from nothing, as the
  // program's run thread does; later runs reuse that arena's memory.
  state.counters["first_run_ms"] = runs_ms.front();
  state.counters["first_run_cpu_ms"] = runs_cpu_ms.front();
  state.counters["first_run_faults"] = runs_faults.front();
  state.counters["later_run_faults"] =
      std::accumulate(runs_faults.begin() + 1, runs_faults.end(), 0.0) /
      static_cast<double>(std::max<std::size_t>(1, runs_faults.size() - 1));
  state.counters["slowest_run_ms"] = *std::max_element(runs_ms.begin(), runs_ms.end());
  state.counters["peak_rss_mb"] = PeakRssMb();
}
// Reading the cache file of 3,000 items alone (YAML parse and records), the bulk of the first
// push's time. Run on its own, the two peaks show what reading the file adds to the process.
void BM_LoadMatched3000(benchmark::State& state) {
  Environment env;
  WriteCache(*env.store);
  const double written_peak = PeakRssMb();
  for (auto _ : state) {
    Result<config::MatchedRepos> record = env.store->LoadMatched();
    if (!record.ok()) state.SkipWithError("cannot read the cache");
    benchmark::DoNotOptimize(record);
  }
  state.counters["file_kb"] =
      static_cast<double>(std::filesystem::file_size(env.store->MatchedPath())) / 1024.0;
  state.counters["peak_rss_mb_before_read"] = written_peak;
  state.counters["peak_rss_mb_after_read"] = PeakRssMb();
}
BENCHMARK(BM_LoadMatched3000)->Iterations(3)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_FirstPushFromCache)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// The engine's own share of the above: from the loaded cache record to the first push
// (BuildCachedItems, then fire with the snapshot of 3,000 items).
void BM_CachedItemsToFirstPush(benchmark::State& state) {
  ServerProcess server(kRepos, kBranches, kLatencyMs);
  Environment env;
  WriteCache(*env.store);
  std::size_t shown = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Monitor monitor(env.store, Settings(server), nullptr);
    monitor.SetUpdateHandler([&](monitor::Snapshot snapshot) { shown = snapshot.items.size(); });
    MonitorPeer::ReloadClient(monitor);
    MonitorPeer::LoadMatchedCache(monitor);
    state.ResumeTiming();
    MonitorPeer::BuildCachedItems(monitor);
    MonitorPeer::Fire(monitor);
  }
  if (shown != kRepos * kBranches) state.SkipWithError("the push lacks cached items");
}
BENCHMARK(BM_CachedItemsToFirstPush)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vantrel::monitor

BENCHMARK_MAIN();
