// The idle check against the fake Gitee, with the clock driven tick by tick as the run loop
// would: items whose build has completed are asked again, spread over the interval.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "base/context.h"
#include "monitor/monitor.h"
#include "monitor/testing/engine_fixture.h"
#include "monitor/testing/monitor_peer.h"
#include "monitor/testing/refresh_fixture.h"

namespace vantrel::monitor {
namespace {

using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;
using testing::EngineFixture;
using testing::RunningEngine;
using testing::SnapshotRecorder;
using vantrel::testing::FakeBuild;
using vantrel::testing::FakeGitee;

constexpr milliseconds kTick(500);

config::Config IdleEvery(std::int64_t minutes) {
  config::Config settings = config::DefaultConfig();
  settings.intervals.idle_minutes = minutes;
  return settings;
}

std::string RepoName(int i) {
  char name[8];
  std::snprintf(name, sizeof name, "r%03d", i);
  return name;
}

// `count` items acme/r000… whose latest build succeeded, all polled once (as a full refresh
// does); the requests of that pass are cleared.
void PolledItems(EngineFixture& engine, int count) {
  MonitorPeer::ReloadClient(*engine.monitor_);
  std::vector<std::shared_ptr<Item>> items;
  for (int i = 0; i < count; ++i) {
    engine.gitee_.SetLastBuild("acme", RepoName(i), "ci.yml", "master",
                               FakeBuild(1).Status("SUCCESS"));
    items.push_back(NewItem("acme", RepoName(i), "ci.yml", "master"));
  }
  engine.AddItems(items);
  MonitorPeer::PollDue(*engine.monitor_, Context::Background(), engine.clock_.Now());
  engine.gitee_.ClearRequests();
}

// Moves the clock on tick by tick for `span`, running a poll pass on every tick; the number of
// requests of each tick.
std::vector<std::size_t> Ticks(EngineFixture& engine, milliseconds span) {
  std::vector<std::size_t> per_tick;
  for (milliseconds passed(0); passed < span; passed += kTick) {
    const std::size_t before = engine.gitee_.request_count();
    engine.clock_.Advance(kTick);
    MonitorPeer::PollDue(*engine.monitor_, Context::Background(), engine.clock_.Now());
    per_tick.push_back(engine.gitee_.request_count() - before);
  }
  return per_tick;
}

// Requests per pipeline, by repository.
std::map<std::string, int> AskedRepos(const EngineFixture& engine) {
  std::map<std::string, int> asked;
  for (const auto& request : engine.gitee_.requests()) {
    const std::string& path = request.decoded_path;
    ++asked[path.substr(1, path.find("/gitee-go") - 1)];
  }
  return asked;
}

TEST(IdleCheckTest, OneHundredPipelinesAreEachAskedOncePerIntervalNeverTwoInOneTick) {
  EngineFixture engine(true, IdleEvery(5));
  PolledItems(engine, 100);

  const std::vector<std::size_t> per_tick = Ticks(engine, minutes(5));
  for (std::size_t tick = 0; tick < per_tick.size(); ++tick) {
    EXPECT_LE(per_tick[tick], 1u) << "tick " << tick;
  }
  const std::map<std::string, int> asked = AskedRepos(engine);
  EXPECT_EQ(asked.size(), 100u);
  for (const auto& [repo, count] : asked) EXPECT_EQ(count, 1) << repo;

  // The next interval asks each once more.
  engine.gitee_.ClearRequests();
  Ticks(engine, minutes(5));
  EXPECT_EQ(engine.gitee_.request_count(), 100u);
}

TEST(IdleCheckTest, ANewFailedBuildOnAQuietPipelineIsNotifiedOnceWithinOneInterval) {
  EngineFixture engine(true, IdleEvery(5));
  PolledItems(engine, 20);
  engine.clock_.Advance(seconds(40));
  engine.gitee_.SetLastBuild(
      "acme", "r013", "ci.yml", "master",
      FakeBuild(2).Status("FAILED").StartMillis(engine.clock_.Now().UnixMilli()));

  Ticks(engine, minutes(5));
  ASSERT_EQ(engine.notifier_->titles(), std::vector<std::string>{"构建失败"});
  EXPECT_EQ(engine.monitor_->Snapshot().icon_state, "failed");
  Ticks(engine, minutes(10));
  EXPECT_EQ(engine.notifier_->titles(), std::vector<std::string>{"构建失败"});
}

// The panel's footer counts down to the next check.
TEST(IdleCheckTest, TheNextCheckIsAlwaysAheadWhileTheCheckIsOn) {
  EngineFixture engine(true, IdleEvery(2));
  PolledItems(engine, 3);
  for (int round = 0; round < 10; ++round) {
    Ticks(engine, seconds(17));
    const monitor::Snapshot shown = engine.monitor_->Snapshot();
    EXPECT_GT(shown.next_refresh_at, engine.clock_.Now());
    EXPECT_LE(shown.next_refresh_at, engine.clock_.Now().Add(minutes(2)));
  }
}

TEST(IdleCheckTest, WithTheSettingZeroNothingIsAskedAgain) {
  EngineFixture engine;  // the default: off
  PolledItems(engine, 20);
  engine.gitee_.SetLastBuild("acme", "r013", "ci.yml", "master", FakeBuild(2).Status("FAILED"));

  Ticks(engine, minutes(10));
  EXPECT_EQ(engine.gitee_.request_count(), 0u);
  EXPECT_TRUE(engine.notifier_->titles().empty());
  EXPECT_TRUE(engine.monitor_->Snapshot().next_refresh_at.IsZero());  // "空闲 · 无自动刷新"
}

TEST(IdleCheckTest, AFailedQueryIsRetriedAfterThirtySecondsThenDoublingUpToTheInterval) {
  EngineFixture engine(true, IdleEvery(5));
  PolledItems(engine, 1);
  const std::string path = FakeGitee::GatewayPath("acme", "r000", "/rest/v5/pipelines/builds/last");
  engine.gitee_.FailNext(path, std::vector<int>(6, 401));
  // Made due at once, the item's query now fails six times in a row.
  auto item = engine.Locked([&] { return MonitorPeer::items(*engine.monitor_).front(); });
  engine.Locked([&] { item->next_poll = engine.clock_.Now(); });
  MonitorPeer::PollDue(*engine.monitor_, Context::Background(), engine.clock_.Now());

  std::vector<std::int64_t> waits;
  for (int failure = 0; failure < 6; ++failure) {
    const Time asked = engine.clock_.Now();
    const Time next = engine.Locked([&] { return item->next_poll; });
    EXPECT_EQ(engine.Locked([&] { return item->state; }), "error");
    waits.push_back(std::chrono::duration_cast<seconds>(next.Sub(asked)).count());
    engine.clock_.Advance(std::chrono::duration_cast<milliseconds>(next.Sub(asked)));
    MonitorPeer::PollDue(*engine.monitor_, Context::Background(), engine.clock_.Now());
  }
  EXPECT_EQ(waits, (std::vector<std::int64_t>{30, 60, 120, 240, 300, 300}));
  // The seventh query succeeds: the item goes back to its idle slot.
  EXPECT_EQ(engine.Locked([&] { return item->state; }), "idle");
  const Time next = engine.Locked([&] { return item->next_poll; });
  EXPECT_GT(next, engine.clock_.Now());
  EXPECT_LE(next, engine.clock_.Now().Add(minutes(5)));
}

// The run loop runs a full refresh every 30 minutes of the engine's clock while the check is on.
TEST(IdleCheckTest, AFullRefreshRunsEveryThirtyMinutes) {
  EngineFixture engine(true, IdleEvery(5));
  engine.gitee_.SetPipelineFiles("acme", "api", {{"ci.yml", {"master"}}});
  engine.gitee_.SetLastBuild("acme", "api", "ci.yml", "master", FakeBuild(1).Status("SUCCESS"));
  testing::Watch(engine, {{"acme", "api", ""}});
  // Watch keeps the default settings: turn the check on as a save would.
  config::Config settings = *testing::SettingsFor(engine, {{"acme", "api", ""}});
  settings.intervals.idle_minutes = 5;
  engine.monitor_->ReloadConfig(std::make_shared<const config::Config>(settings));
  SnapshotRecorder pushes;
  pushes.Attach(*engine.monitor_);
  RunningEngine running(*engine.monitor_);
  ASSERT_TRUE(
      pushes.WaitFor([](const auto& p) { return SnapshotRecorder::RefreshesEnded(p) >= 1; }));
  const std::string listing =
      FakeGitee::GatewayPath("acme", "api", "/rest/v5/pipelines/file-branches");
  const std::size_t listed = engine.gitee_.requests(listing).size();

  engine.clock_.Advance(minutes(30));
  ASSERT_TRUE(
      pushes.WaitFor([](const auto& p) { return SnapshotRecorder::RefreshesEnded(p) >= 2; }));
  EXPECT_EQ(engine.gitee_.requests(listing).size(), listed + 1);
  EXPECT_TRUE(running.Stop());
}

}  // namespace
}  // namespace vantrel::monitor
