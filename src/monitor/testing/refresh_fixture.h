// What the tests of the full refresh share: an engine that watches given repositories and
// patterns on the fake Gitee, and a recorder of every snapshot the engine pushes, so tests look
// at the engine the way the tray and the pages do. Tests wait on a condition over the recorded
// snapshots with a generous bound; they never sleep to let time pass.
#ifndef VANTREL_MONITOR_TESTING_REFRESH_FIXTURE_H_
#define VANTREL_MONITOR_TESTING_REFRESH_FIXTURE_H_

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "config/config.h"
#include "monitor/cache_read_ahead.h"
#include "monitor/monitor.h"
#include "monitor/snapshot.h"
#include "monitor/testing/engine_fixture.h"
#include "monitor/testing/monitor_peer.h"

namespace vantrel::monitor {

// Readable failure messages for the records the tests compare.
inline void PrintTo(const RepoError& row, std::ostream* os) {
  *os << "{" << row.owner << ", " << row.repo << ", " << row.err << "}";
}

}  // namespace vantrel::monitor

namespace vantrel::config {

inline void PrintTo(const CachedItem& item, std::ostream* os) {
  *os << "{" << item.owner << "/" << item.repo << "|" << item.file_name << "|" << item.ref << ", "
      << item.state << ", build " << (item.build ? std::to_string(item.build->id) : "none");
  if (item.build) *os << " " << item.build->status << " " << item.build->started_at.RFC3339();
  *os << "}";
}

}  // namespace vantrel::config

namespace vantrel::monitor::testing {

// Replaces the fixture's engine with one that watches these repositories and patterns (and
// reads `clock` when given, else the fixture's clock; the matched cache through `load_matched`
// when given, else through the store).
inline void Watch(EngineFixture& engine, std::vector<config::Repo> repos,
                  std::vector<config::Repo> patterns = {}, std::function<Time()> clock = nullptr,
                  MatchedLoader load_matched = nullptr) {
  config::Config settings = config::DefaultConfig();
  settings.go_api_host = engine.gitee_.go_api_host();
  settings.v5_base = engine.gitee_.v5_base();
  settings.repos = std::move(repos);
  settings.patterns = std::move(patterns);
  MonitorOptions options;
  options.clock = clock ? std::move(clock) : engine.clock_.AsFunction();
  options.client_options.attempt_timeout = std::chrono::seconds(10);
  options.load_matched = std::move(load_matched);
  engine.monitor_ = std::make_unique<Monitor>(
      engine.store_, std::make_shared<const config::Config>(std::move(settings)), engine.notifier_,
      options);
}

// The same settings with other repositories and patterns, for ReloadConfig.
inline std::shared_ptr<const config::Config> SettingsFor(const EngineFixture& engine,
                                                         std::vector<config::Repo> repos,
                                                         std::vector<config::Repo> patterns = {}) {
  config::Config settings = config::DefaultConfig();
  settings.go_api_host = engine.gitee_.go_api_host();
  settings.v5_base = engine.gitee_.v5_base();
  settings.repos = std::move(repos);
  settings.patterns = std::move(patterns);
  return std::make_shared<const config::Config>(std::move(settings));
}

// Runs the engine's loop on a thread of its own until Stop (or destruction).
class RunningEngine {
 public:
  explicit RunningEngine(Monitor& monitor) {
    auto [ctx, cancel] = Context::WithCancel(Context::Background());
    cancel_ = std::move(cancel);
    done_ = std::async(std::launch::async, [&monitor, ctx = ctx] { monitor.Run(ctx); });
  }
  RunningEngine(const RunningEngine&) = delete;
  RunningEngine& operator=(const RunningEngine&) = delete;
  ~RunningEngine() { Stop(); }

  // Cancels the run; whether Run returned within the bound.
  bool Stop(std::chrono::milliseconds bound = std::chrono::seconds(20)) {
    cancel_();
    if (!done_.valid()) return true;
    if (done_.wait_for(bound) != std::future_status::ready) return false;
    done_.get();
    return true;
  }

 private:
  std::function<void()> cancel_;
  std::future<void> done_;
};

// The keys of the engine's item list, in list order.
inline std::vector<std::string> ItemKeys(EngineFixture& engine) {
  auto lock = MonitorPeer::Lock(*engine.monitor_);
  std::vector<std::string> keys;
  for (const auto& item : MonitorPeer::items(*engine.monitor_)) keys.push_back(item->key);
  return keys;
}

class SnapshotRecorder {
 public:
  // Installs the recorder as the engine's update handler. `on_push`, when given, runs on the
  // pushing thread after the snapshot is recorded (a test may block there to hold the engine).
  void Attach(Monitor& monitor, std::function<void(const monitor::Snapshot&)> on_push = {}) {
    monitor.SetUpdateHandler([this, on_push = std::move(on_push)](monitor::Snapshot snapshot) {
      {
        std::lock_guard<std::mutex> lock(mu_);
        pushes_.push_back(snapshot);
      }
      cv_.notify_all();
      if (on_push) on_push(snapshot);
    });
  }

  std::vector<monitor::Snapshot> pushes() const {
    std::lock_guard<std::mutex> lock(mu_);
    return pushes_;
  }
  std::size_t count() const {
    std::lock_guard<std::mutex> lock(mu_);
    return pushes_.size();
  }

  // Waits until pred holds for the recorded pushes; false after `bound`.
  bool WaitFor(const std::function<bool(const std::vector<monitor::Snapshot>&)>& pred,
               std::chrono::milliseconds bound = std::chrono::seconds(20)) const {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, bound, [&] { return pred(pushes_); });
  }

  // How many full refreshes have ended: pushes where `refreshing` went from on to off.
  static int RefreshesEnded(const std::vector<monitor::Snapshot>& pushes) {
    int ended = 0;
    for (std::size_t i = 1; i < pushes.size(); ++i) {
      if (pushes[i - 1].refreshing && !pushes[i].refreshing) ++ended;
    }
    return ended;
  }
  // How many full refreshes have started.
  static int RefreshesStarted(const std::vector<monitor::Snapshot>& pushes) {
    int started = 0;
    bool before = false;
    for (const monitor::Snapshot& s : pushes) {
      if (s.refreshing && !before) ++started;
      before = s.refreshing;
    }
    return started;
  }

  // The keys of a snapshot's items in display order.
  static std::vector<std::string> Keys(const monitor::Snapshot& snapshot) {
    std::vector<std::string> keys;
    for (const Item& item : snapshot.items) keys.push_back(item.key);
    return keys;
  }

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::vector<monitor::Snapshot> pushes_;
};

}  // namespace vantrel::monitor::testing

#endif  // VANTREL_MONITOR_TESTING_REFRESH_FIXTURE_H_
