// A long run of the whole engine against a fake Gitee that fails a fifth of the requests (server
// errors, dropped connections, slow answers) while builds start and finish, with the program's
// other callers (refresh requests, single-item refreshes, settings saves, snapshots) at work.
// Checks: no crash and no sanitizer report, the cache file parses whenever it is read, and once
// the faults stop every item shows the latest build of its pipeline.
//
// Runs only when VANTREL_SOAK_SECONDS is set (the length of the faulty phase in seconds); run
// the binary itself, since CTest stops a test after 300 seconds:
//   VANTREL_SOAK_SECONDS=180 build/test/src/monitor/refresh_soak_test
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/context.h"
#include "config/store.h"
#include "config/testing/test_env.h"
#include "fake_gitee.h"
#include "monitor/monitor.h"
#include "monitor/snapshot.h"
#include "monitor/testing/refresh_fixture.h"

namespace vantrel::monitor {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using testing::RunningEngine;
using testing::SnapshotRecorder;
using vantrel::testing::FakeBuild;
using vantrel::testing::FakeGitee;
using vantrel::testing::Namespace;

constexpr int kExplicitRepos = 20;
constexpr int kPatternRepos = 10;
const std::vector<std::string> kBranches = {"master", "dev"};

// The builds of every pipeline, changed at random by the test's driver.
class BuildModel {
 public:
  explicit BuildModel(FakeGitee& gitee) : gitee_(gitee) {}

  void AddRepository(const std::string& owner, const std::string& repo) {
    gitee_.SetPipelineFiles(owner, repo, {{"ci.yml", kBranches}});
    for (const std::string& branch : kBranches) {
      const std::string key = ItemKey(owner, repo, "ci.yml", branch);
      std::lock_guard<std::mutex> lock(mu_);
      latest_[key] = {owner, repo, branch, 1, false};
      Publish(latest_[key]);
    }
  }

  // Starts a new build of a quiet pipeline or finishes the running one.
  void Step(std::mt19937& random) {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = latest_.begin();
    std::advance(it, std::uniform_int_distribution<std::size_t>(0, latest_.size() - 1)(random));
    Pipeline& p = it->second;
    if (p.running) {
      p.running = false;
      p.status = random() % 3 == 0 ? "FAILED" : "SUCCESS";
    } else {
      ++p.id;
      p.running = true;
    }
    Publish(p);
  }

  // Finishes every running build.
  void FinishAll() {
    std::lock_guard<std::mutex> lock(mu_);
    for (auto& [key, p] : latest_) {
      if (!p.running) continue;
      p.running = false;
      p.status = "SUCCESS";
      Publish(p);
    }
  }

  // Whether the snapshot shows exactly the latest completed build of every pipeline.
  bool ShownIn(const monitor::Snapshot& snapshot, std::string* why) const {
    std::lock_guard<std::mutex> lock(mu_);
    if (snapshot.items.size() != latest_.size()) {
      *why = std::to_string(snapshot.items.size()) + " items";
      return false;
    }
    for (const Item& item : snapshot.items) {
      const auto it = latest_.find(item.key);
      if (it == latest_.end()) {
        *why = "unknown item " + item.key;
        return false;
      }
      if (item.state != "idle" || item.last_build == nullptr ||
          item.last_build->id != it->second.id || item.last_build->status != it->second.status) {
        *why = item.key + " in state " + item.state + " " + item.err;
        return false;
      }
    }
    return true;
  }

 private:
  struct Pipeline {
    std::string owner, repo, branch;
    std::int64_t id = 1;
    bool running = false;
    std::string status = "SUCCESS";
  };
  // REQUIRES: mu_ held.
  void Publish(const Pipeline& p) {
    FakeBuild build(p.id);
    if (p.running) {
      build.Running();
    } else {
      build.Status(p.status);
    }
    gitee_.SetLastBuild(p.owner, p.repo, "ci.yml", p.branch, build);
  }

  FakeGitee& gitee_;
  mutable std::mutex mu_;
  std::map<std::string, Pipeline> latest_;  // REQUIRES: mu_ held
};

std::shared_ptr<const config::Config> Settings(const FakeGitee& gitee, bool with_extra) {
  config::Config settings = config::DefaultConfig();
  settings.go_api_host = gitee.go_api_host();
  settings.v5_base = gitee.v5_base();
  settings.intervals.running_seconds = 3;
  for (int i = 0; i < kExplicitRepos; ++i) {
    settings.repos.push_back({"acme", "app-" + std::to_string(i), ""});
  }
  // A repository that comes and goes with the saves; it has no pipelines (a row while watched).
  if (with_extra) settings.repos.push_back({"acme", "extra", "main"});
  settings.patterns = {{"soakorg", "svc-.*", ""}};
  return std::make_shared<const config::Config>(std::move(settings));
}

TEST(SoakTest, EngineSurvivesFaultsAndRecovers) {
  const char* length = std::getenv("VANTREL_SOAK_SECONDS");
  if (length == nullptr) GTEST_SKIP() << "set VANTREL_SOAK_SECONDS to run the soak test";
  const seconds faulty_phase(std::atoi(length));

  vantrel::testing::TempDir dir;
  vantrel::testing::ScopedEnv data_home("XDG_DATA_HOME", dir / "data");
  vantrel::testing::ScopedEnv token("GITEE_TOKEN", "tok");
  FakeGitee gitee;
  gitee.AddAccount("tok", "alice");
  BuildModel model(gitee);
  for (int i = 0; i < kExplicitRepos; ++i) model.AddRepository("acme", "app-" + std::to_string(i));
  gitee.AddRepos(Namespace::kOrg, "soakorg", kPatternRepos, "svc");
  for (int i = 1; i <= kPatternRepos; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "svc-%03d", i);
    model.AddRepository("soakorg", name);
  }

  auto store = std::make_shared<config::Store>(dir.path(), config::DefaultTokenSealer());
  MonitorOptions options;
  options.client_options.attempt_timeout = seconds(5);
  Monitor monitor(store, Settings(gitee, false), nullptr, options);
  SnapshotRecorder pushes;
  pushes.Attach(monitor, [](const monitor::Snapshot& snapshot) {
    EXPECT_FALSE(SnapshotJSON(snapshot).dump().empty());  // what every page receives
  });

  std::atomic<bool> faulty{true};
  std::atomic<bool> stop{false};
  std::atomic<int> cache_reads{0};
  std::atomic<int> cache_failures{0};
  std::atomic<int> faults{0};
  std::vector<std::jthread> helpers;
  // Injects a fault for about every fifth request while the faulty phase lasts.
  helpers.emplace_back([&] {
    std::mt19937 random(7);
    std::size_t seen = 0;
    while (!stop) {
      std::this_thread::sleep_for(milliseconds(20));
      const std::size_t count = gitee.request_count();
      if (count > 20000) {  // keep the fake's record small
        gitee.ClearRequests();
        seen = 0;
        continue;
      }
      if (!faulty) continue;
      for (; seen + 5 <= count; seen += 5) {
        ++faults;
        switch (random() % 4) {
          case 0:
            gitee.FailNext(std::string(FakeGitee::kAnyPath), {500});
            break;
          case 1:
            gitee.FailNext(std::string(FakeGitee::kAnyPath), {502, 503});
            break;
          case 2:
            gitee.DropNext(std::string(FakeGitee::kAnyPath));
            break;
          default:
            gitee.SetDelay(milliseconds(random() % 2 == 0 ? 0 : 400));
            break;
        }
      }
    }
  });
  // Builds start and finish.
  helpers.emplace_back([&] {
    std::mt19937 random(11);
    while (!stop) {
      std::this_thread::sleep_for(milliseconds(50));
      if (faulty) model.Step(random);
    }
  });
  // The other callers of the engine.
  helpers.emplace_back([&] {
    std::mt19937 random(13);
    int turn = 0;
    while (!stop) {
      std::this_thread::sleep_for(milliseconds(100));
      if (!faulty) continue;
      ++turn;
      monitor::Snapshot snapshot = monitor.Snapshot();
      if (!snapshot.items.empty()) {
        monitor.RefreshItem(snapshot.items[random() % snapshot.items.size()].key);
      }
      if (turn % 40 == 0) monitor.Refresh();
      if (turn % 110 == 0) monitor.ReloadConfig(Settings(gitee, turn % 220 == 0));
    }
  });
  // The cache file must parse whenever it is read.
  helpers.emplace_back([&] {
    while (!stop) {
      std::this_thread::sleep_for(milliseconds(30));
      ++cache_reads;
      if (!store->LoadMatched().ok()) ++cache_failures;
    }
  });

  RunningEngine running(monitor);
  std::this_thread::sleep_for(faulty_phase);  // the soak itself: real time passes on purpose

  // The faults stop and every build finishes; refreshes until the tray shows the latest builds.
  faulty = false;
  gitee.SetDelay(milliseconds(0));
  model.FinishAll();
  monitor.ReloadConfig(Settings(gitee, false));
  // Faults already queued are used up by the next requests; each refresh is a fresh chance.
  std::string why;
  bool recovered = false;
  for (int attempt = 0; attempt < 10 && !recovered; ++attempt) {
    const std::size_t before = pushes.count();
    monitor.Refresh();
    // Until a refresh ends after this request: refreshing on, then off.
    ASSERT_TRUE(pushes.WaitFor(
        [&](const std::vector<monitor::Snapshot>& p) {
          bool on = false;
          for (std::size_t i = before; i < p.size(); ++i) {
            if (p[i].refreshing) on = true;
            if (on && !p[i].refreshing) return true;
          }
          return false;
        },
        seconds(120)));
    monitor::Snapshot now = monitor.Snapshot();
    recovered = model.ShownIn(now, &why) && now.repo_errors.empty() && now.last_error.empty();
    if (!now.repo_errors.empty()) why += "; row " + now.repo_errors[0].err;
  }
  stop = true;
  ASSERT_TRUE(running.Stop());
  helpers.clear();

  EXPECT_TRUE(recovered) << why;
  EXPECT_GT(cache_reads.load(), 0);
  EXPECT_EQ(cache_failures.load(), 0);
  std::printf("soak: %lld s, %d faults injected, %zu pushes, %d cache reads\n",
              static_cast<long long>(faulty_phase.count()), faults.load(), pushes.count(),
              cache_reads.load());
  Result<config::MatchedRepos> cached = store->LoadMatched();
  ASSERT_TRUE(cached.ok());
  EXPECT_EQ(cached->items.size(), static_cast<std::size_t>(2 * (kExplicitRepos + kPatternRepos)));
}

}  // namespace
}  // namespace vantrel::monitor
