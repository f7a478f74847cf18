// What the engine's tests share: a clock the test moves, a notifier that records, and an engine
// on a temporary configuration folder talking to a fake Gitee.
#ifndef VANTREL_MONITOR_TESTING_ENGINE_FIXTURE_H_
#define VANTREL_MONITOR_TESTING_ENGINE_FIXTURE_H_

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/testing/manual_ticker.h"
#include "config/store.h"
#include "config/testing/test_env.h"
#include "fake_gitee.h"
#include "monitor/monitor.h"
#include "monitor/notifier.h"
#include "monitor/testing/monitor_peer.h"

namespace vantrel::monitor::testing {

inline constexpr int kShanghai = 8 * 3600;

// A wall clock that moves only when told; lock-free, so the engine may read it under its lock.
class FakeClock {
 public:
  explicit FakeClock(std::int64_t unix_millis = 1714542310000) : millis_(unix_millis) {}
  Time Now() const {
    const std::int64_t ms = millis_.load();
    return Time::FromUnix(ms / 1000, (ms % 1000) * 1'000'000, kShanghai);
  }
  void Advance(std::chrono::milliseconds d) { millis_ += d.count(); }
  std::function<Time()> AsFunction() const {
    return [this] { return Now(); };
  }

 private:
  std::atomic<std::int64_t> millis_;
};

struct Notification {
  std::string title;
  std::string body;
  bool cache_written;  // whether the matched cache file existed when it was raised

  friend bool operator==(const Notification&, const Notification&) = default;
};

class RecordingNotifier : public Notifier {
 public:
  explicit RecordingNotifier(std::string cache_path = "") : cache_path_(std::move(cache_path)) {}

  Err Notify(const std::string& title, const std::string& body) override {
    std::lock_guard<std::mutex> lock(mu_);
    const bool written = !cache_path_.empty() && std::filesystem::exists(cache_path_);
    notes_.push_back({title, body, written});
    return Error("no notification service");  // the engine ignores it
  }
  Err NotifyBuild(const std::string& title, const std::string& body,
                  const std::string& key) override {
    {
      std::lock_guard<std::mutex> lock(mu_);
      keys_.push_back(key);
    }
    return Notify(title, body);
  }
  // The item keys of the build notifications, in order.
  std::vector<std::string> keys() const {
    std::lock_guard<std::mutex> lock(mu_);
    return keys_;
  }
  std::vector<Notification> notes() const {
    std::lock_guard<std::mutex> lock(mu_);
    return notes_;
  }
  std::vector<std::string> titles() const {
    std::vector<std::string> titles;
    for (const Notification& n : notes()) titles.push_back(n.title);
    return titles;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mu_);
    notes_.clear();
    keys_.clear();
  }

 private:
  const std::string cache_path_;
  mutable std::mutex mu_;
  std::vector<Notification> notes_;
  std::vector<std::string> keys_;
};

// An engine whose configuration points at a fake Gitee, with the token "tok" of account alice
// in GITEE_TOKEN (unless made without a token) and the user's folders moved to a temporary one.
// The store seals tokens with `sealer` (the key file when null).
class EngineFixture {
 public:
  explicit EngineFixture(bool with_token = true, config::Config settings = config::DefaultConfig(),
                         std::shared_ptr<const config::TokenSealer> sealer = nullptr)
      : data_home_("XDG_DATA_HOME", dir_ / "data"),
        token_env_("GITEE_TOKEN", with_token ? std::optional<std::string>("tok") : std::nullopt) {
    gitee_.AddAccount("tok", "alice", "爱丽丝");
    store_ = std::make_shared<config::Store>(
        dir_.path(), sealer != nullptr ? std::move(sealer) : config::DefaultTokenSealer(),
        clock_.AsFunction());
    settings.go_api_host = gitee_.go_api_host();
    settings.v5_base = gitee_.v5_base();
    notifier_ = std::make_shared<RecordingNotifier>(store_->MatchedPath());
    MonitorOptions options;
    options.clock = clock_.AsFunction();
    options.new_ticker = ticks_.Factory();
    options.client_options.attempt_timeout = std::chrono::seconds(10);
    monitor_ = std::make_unique<Monitor>(
        store_, std::make_shared<const config::Config>(std::move(settings)), notifier_, options);
  }

  // Puts items into the engine's list as discovery would, due at the current time when `due`.
  std::vector<std::shared_ptr<Item>> AddItems(std::vector<std::shared_ptr<Item>> added,
                                              bool due = true) {
    auto lock = MonitorPeer::Lock(*monitor_);
    for (const auto& item : added) {
      if (due) item->next_poll = clock_.Now();
      MonitorPeer::items(*monitor_).push_back(item);
    }
    return added;
  }

  // Moves the run loop's tick on by one period and returns once the loop has dealt with it.
  void Tick() { ticks_.Advance(std::chrono::milliseconds(500)); }

  // Runs `fn` on the item with the engine lock held (for reading and writing its fields).
  template <class Fn>
  auto Locked(Fn fn) {
    auto lock = MonitorPeer::Lock(*monitor_);
    return fn();
  }

  vantrel::testing::TempDir dir_;
  vantrel::testing::ScopedEnv data_home_;
  vantrel::testing::ScopedEnv token_env_;
  vantrel::testing::FakeGitee gitee_;
  FakeClock clock_;
  vantrel::testing::ManualTime ticks_;  // the run loop's tick
  std::shared_ptr<config::Store> store_;
  std::shared_ptr<RecordingNotifier> notifier_;
  std::unique_ptr<Monitor> monitor_;
};

}  // namespace vantrel::monitor::testing

#endif  // VANTREL_MONITOR_TESTING_ENGINE_FIXTURE_H_
