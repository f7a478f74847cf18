// Discovery at scale: how long applying the listings of 600 repositories with 5 items each holds
// the engine lock. The engine already holds the 3,000 items (as after a start from the cache), so
// every result reuses its items by key, as in every full refresh after the first.
//
// The holds are timed by wrapping pthread_mutex_lock and pthread_mutex_unlock at link time
// (`--wrap`, see CMakeLists.txt): std::mutex calls them, so every acquisition of the engine's
// `mu_` by the discovering thread is seen without a change to the engine. Discovery takes `mu_`
// once for its inputs, once to prune and index the items, once per result and once for the final
// commit; the pushes (`Fire`, which copies and sorts the items for the snapshot) are told apart by
// the update handler, which runs right after the push's hold, and are not counted. The engine's
// clock stands still, so a push falls only at the end of each discovery.
//
// Counters, per discovery (means over the iterations): apply_total_ms and apply_cpu_ms are the
// 600 per-result holds summed (wall time, and the thread's CPU time inside them), apply_mean_us
// and apply_max_us one result's hold, index_us the pruning and indexing hold, commit_us the final
// one.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/context.h"
#include "config/config.h"
#include "engine_environment.h"
#include "fake_gitee.h"
#include "monitor/monitor.h"
#include "monitor/testing/monitor_peer.h"

extern "C" int __real_pthread_mutex_lock(pthread_mutex_t* mutex);
extern "C" int __real_pthread_mutex_unlock(pthread_mutex_t* mutex);

namespace vantrel::monitor {
namespace {

constexpr int kRepos = 600;
constexpr int kBranches = 5;

struct Hold {
  double wall_us = 0;
  double cpu_us = 0;
  bool push = false;
};

double CpuMicros(const timespec& t) {
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

// The holds of one mutex by the thread that installed the recorder.
class HoldRecorder {
 public:
  explicit HoldRecorder(Mutex* watched) : watched_(watched->native_handle()) {
    holds_.reserve(2 * kRepos);
  }
  // Only the calling thread's holds are recorded, between Start and Stop.
  void Start() {
    holds_.clear();
    current = this;
  }
  void Stop() { current = nullptr; }
  // The update handler runs right after the push's hold.
  void MarkLastAsPush() {
    if (!holds_.empty()) holds_.back().push = true;
  }
  const std::vector<Hold>& holds() const { return holds_; }

  void Locked(pthread_mutex_t* mutex) {
    if (mutex != watched_) return;
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu_start_);
    wall_start_ = std::chrono::steady_clock::now();
  }
  void Unlocking(pthread_mutex_t* mutex) {
    if (mutex != watched_) return;
    const auto wall_end = std::chrono::steady_clock::now();
    timespec cpu_end{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu_end);
    holds_.push_back({std::chrono::duration<double, std::micro>(wall_end - wall_start_).count(),
                      CpuMicros(cpu_end) - CpuMicros(cpu_start_), false});
  }

  // The recorder of the current thread, if any (read by the wrappers below).
  static thread_local HoldRecorder* current;

 private:
  pthread_mutex_t* const watched_;
  std::vector<Hold> holds_;
  std::chrono::steady_clock::time_point wall_start_;
  timespec cpu_start_{};
};

thread_local HoldRecorder* HoldRecorder::current = nullptr;

std::string RepoName(int r) { return "repository-" + std::to_string(r); }
std::string OwnerName(int r) { return "enterprise-" + std::to_string(r % 40); }

void BM_DiscoveryApplyHold(benchmark::State& state) {
  Environment env;
  vantrel::testing::FakeGitee gitee;
  gitee.AddAccount("tok", "alice");
  config::Config settings = config::DefaultConfig();
  settings.go_api_host = gitee.go_api_host();
  settings.v5_base = gitee.v5_base();
  for (int r = 0; r < kRepos; ++r) {
    std::vector<std::string> branches;
    for (int b = 0; b < kBranches; ++b) branches.push_back("feature/branch-" + std::to_string(b));
    gitee.SetPipelineFiles(OwnerName(r), RepoName(r),
                           {{".workflow/master-pipeline.yml", branches}});
    settings.repos.push_back({OwnerName(r), RepoName(r), ""});
  }
  MonitorOptions options;
  const Time frozen = Time::FromUnix(1714542310, 0, 8 * 3600);
  options.clock = [frozen] { return frozen; };
  Monitor monitor(env.store, std::make_shared<const config::Config>(std::move(settings)), nullptr,
                  options);
  Mutex* mu = MonitorPeer::Lock(monitor).mutex();  // locked and released at once
  HoldRecorder recorder(mu);
  monitor.SetUpdateHandler([&recorder](monitor::Snapshot) { recorder.MarkLastAsPush(); });
  MonitorPeer::ReloadClient(monitor);
  MonitorPeer::Discover(monitor, Context::Background());  // makes the items the measured runs reuse
  if (monitor.Snapshot().items.size() != kRepos * kBranches) {
    state.SkipWithError("discovery did not make every item");
    return;
  }

  double apply_total_us = 0;
  double apply_cpu_us = 0;
  double apply_max_us = 0;
  double index_us = 0;
  double commit_us = 0;
  for (auto _ : state) {
    recorder.Start();
    MonitorPeer::Discover(monitor, Context::Background());
    recorder.Stop();

    std::vector<Hold> holds;
    for (const Hold& hold : recorder.holds()) {
      if (!hold.push) holds.push_back(hold);
    }
    if (holds.size() != kRepos + 3) {
      state.SkipWithError("discovery did not take the lock once per result");
      return;
    }
    index_us += holds[1].wall_us;
    commit_us += holds.back().wall_us;
    for (std::size_t i = 2; i + 1 < holds.size(); ++i) {
      apply_total_us += holds[i].wall_us;
      apply_cpu_us += holds[i].cpu_us;
      apply_max_us = std::max(apply_max_us, holds[i].wall_us);
    }
  }
  if (monitor.Snapshot().items.size() != kRepos * kBranches) {
    state.SkipWithError("discovery lost items");
  }
  const auto runs = static_cast<double>(state.iterations());
  state.counters["apply_total_ms"] = apply_total_us / runs / 1000.0;
  state.counters["apply_cpu_ms"] = apply_cpu_us / runs / 1000.0;
  state.counters["apply_mean_us"] = apply_total_us / runs / kRepos;
  state.counters["apply_max_us"] = apply_max_us;
  state.counters["index_us"] = index_us / runs;
  state.counters["commit_us"] = commit_us / runs;
}
BENCHMARK(BM_DiscoveryApplyHold)->Iterations(10)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vantrel::monitor

// The wrappers --wrap puts in place of every call of these two functions in this program.
extern "C" int __wrap_pthread_mutex_lock(pthread_mutex_t* mutex) {
  const int result = __real_pthread_mutex_lock(mutex);
  if (auto* recorder = vantrel::monitor::HoldRecorder::current; recorder && result == 0) {
    recorder->Locked(mutex);
  }
  return result;
}

extern "C" int __wrap_pthread_mutex_unlock(pthread_mutex_t* mutex) {
  if (auto* recorder = vantrel::monitor::HoldRecorder::current; recorder) {
    recorder->Unlocking(mutex);
  }
  return __real_pthread_mutex_unlock(mutex);
}

BENCHMARK_MAIN();
