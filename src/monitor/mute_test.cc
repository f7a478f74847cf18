// Muted and snoozed pipelines: no notification while silenced, the muted mark on the snapshot's
// items, a change of the muted list shown at once, and a snooze that ends on the engine's clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "base/context.h"
#include "monitor/monitor.h"
#include "monitor/testing/engine_fixture.h"
#include "monitor/testing/monitor_peer.h"

namespace vantrel::monitor {
namespace {

using std::chrono::hours;
using std::chrono::minutes;
using testing::EngineFixture;
using vantrel::testing::FakeBuild;

constexpr char kShop[] = "acme/shop|ci.yml|master";
constexpr char kApp[] = "acme/app|ci.yml|master";

class MuteTest : public ::testing::Test {
 protected:
  // An engine whose settings silence the pipelines in `muted`, with the items shop and app.
  void Start(std::vector<config::Mute> muted) {
    config::Config settings = config::DefaultConfig();
    settings.muted = std::move(muted);
    engine_ = std::make_unique<EngineFixture>(true, settings);
    MonitorPeer::ReloadClient(*engine_->monitor_);
    engine_->AddItems(
        {NewItem("acme", "shop", "ci.yml", "master"), NewItem("acme", "app", "ci.yml", "master")});
  }
  // The service reports this build of both pipelines, and both are polled now.
  void BothReport(std::int64_t id, const std::string& status) {
    for (const char* repo : {"shop", "app"}) {
      engine_->gitee_.SetLastBuild("acme", repo, "ci.yml", "master",
                                   FakeBuild(id).Number(id).Status(status));
    }
    engine_->Locked([&] {
      for (auto& item : MonitorPeer::items(*engine_->monitor_)) {
        item->next_poll = engine_->clock_.Now();
      }
    });
    MonitorPeer::PollDue(*engine_->monitor_, Context::Background(), engine_->clock_.Now());
  }
  Time In(std::chrono::seconds d) const { return engine_->clock_.Now().Add(d); }
  // The engine's settings with this muted list (and pin days), as a save hands them on.
  void Reload(std::vector<config::Mute> muted, std::int64_t pin_days = 10) {
    config::Config settings = config::DefaultConfig();
    settings.go_api_host = engine_->gitee_.go_api_host();
    settings.v5_base = engine_->gitee_.v5_base();
    settings.pin_failed_days = pin_days;
    settings.muted = std::move(muted);
    engine_->monitor_->ReloadConfig(std::make_shared<const config::Config>(std::move(settings)));
  }

  std::unique_ptr<EngineFixture> engine_;
};

TEST_F(MuteTest, AMutedPipelineRaisesNothingTheOthersDo) {
  Start({{kShop, Time()}});
  BothReport(5, "FAILED");
  BothReport(6, "SUCCESS");
  EXPECT_EQ(engine_->notifier_->keys(), (std::vector<std::string>{kApp, kApp}));
  EXPECT_EQ(engine_->notifier_->titles(), (std::vector<std::string>{"构建失败", "构建恢复成功"}));
}

// A snooze silences until its end on the engine's clock; a failure seen while snoozed is not
// raised later, a new one after the end is.
TEST_F(MuteTest, ASnoozeEndsAtItsTime) {
  Start({});
  const Time end = In(hours(1));
  Reload({{kShop, end}, {kApp, end}});
  BothReport(5, "FAILED");
  engine_->clock_.Advance(minutes(59));
  BothReport(6, "FAILED");
  EXPECT_TRUE(engine_->notifier_->keys().empty());

  engine_->clock_.Advance(minutes(1));  // the end itself: no longer snoozed
  BothReport(6, "FAILED");              // seen before: nothing new
  EXPECT_TRUE(engine_->notifier_->keys().empty());
  BothReport(7, "FAILED");
  std::vector<std::string> keys = engine_->notifier_->keys();
  std::sort(keys.begin(), keys.end());  // the polls of a pass end in any order
  EXPECT_EQ(keys, (std::vector<std::string>{kApp, kShop}));
}

TEST_F(MuteTest, SnapshotItemsCarryTheMutedMark) {
  Start({{kShop, Time()}, {kApp, Time()}});
  const Time end = In(hours(2));
  Reload({{kShop, Time()}, {kApp, end}, {"gone/repo|ci.yml|main", Time()}});
  const Snapshot snapshot = engine_->monitor_->Snapshot();
  ASSERT_EQ(snapshot.items.size(), 2u);
  for (const Item& item : snapshot.items) {
    EXPECT_TRUE(item.muted) << item.key;
    EXPECT_EQ(item.muted_until, item.key == kApp ? end : Time()) << item.key;
  }
}

// The icon follows the newest build of the pipelines that are not muted; the tooltip still
// counts them all.
TEST_F(MuteTest, AMutedNewestFailureLeavesTheIconToTheNextNewest) {
  Start({});
  const std::int64_t now = engine_->clock_.Now().UnixMilli();
  engine_->gitee_.SetLastBuild("acme", "shop", "ci.yml", "master",
                               FakeBuild(5).Status("FAILED").StartMillis(now - 60000));
  engine_->gitee_.SetLastBuild("acme", "app", "ci.yml", "master",
                               FakeBuild(6).Status("SUCCESS").StartMillis(now - 600000));
  engine_->Locked([&] {
    for (auto& item : MonitorPeer::items(*engine_->monitor_)) {
      item->next_poll = engine_->clock_.Now();
    }
  });
  MonitorPeer::PollDue(*engine_->monitor_, Context::Background(), engine_->clock_.Now());
  EXPECT_EQ(engine_->monitor_->Snapshot().icon_state, "failed");
  Reload({{kShop, In(hours(1))}});
  Snapshot snapshot = engine_->monitor_->Snapshot();
  EXPECT_EQ(snapshot.icon_state, "success");
  EXPECT_EQ(snapshot.tooltip, "Vantrel | 成功 1 · 失败 1 · 运行中 0");
  engine_->clock_.Advance(hours(1));  // the snooze is over
  EXPECT_EQ(engine_->monitor_->Snapshot().icon_state, "failed");
}

// Muting from a card takes effect at once: the engine pushes the change and asks for no
// refresh. Any other change of the settings still wakes the run loop.
TEST_F(MuteTest, AChangeOfTheMutedListPushesWithoutARefresh) {
  Start({});
  std::vector<Snapshot> pushed;
  engine_->monitor_->SetUpdateHandler([&](Snapshot s) { pushed.push_back(std::move(s)); });
  Reload({{kShop, Time()}});
  ASSERT_EQ(pushed.size(), 1u);
  EXPECT_FALSE(MonitorPeer::wake(*engine_->monitor_).TryTake());
  int muted = 0;
  for (const Item& item : pushed[0].items) muted += item.muted ? 1 : 0;
  EXPECT_EQ(muted, 1);

  Reload({{kShop, Time()}}, 3);
  EXPECT_EQ(pushed.size(), 1u);
  EXPECT_TRUE(MonitorPeer::wake(*engine_->monitor_).TryTake());
}

// When a snooze ends, the run loop's next tick pushes the pipeline unmuted; before its end a
// tick pushes nothing.
TEST_F(MuteTest, TheEndOfASnoozeIsPushed) {
  Start({});
  std::vector<Snapshot> pushed;
  engine_->monitor_->SetUpdateHandler([&](Snapshot s) { pushed.push_back(std::move(s)); });
  Reload({{kShop, In(hours(1))}});
  ASSERT_EQ(pushed.size(), 1u);

  engine_->clock_.Advance(minutes(59));
  MonitorPeer::NoteSnoozeEnds(*engine_->monitor_);
  MonitorPeer::Fire(*engine_->monitor_);
  EXPECT_EQ(pushed.size(), 1u);

  engine_->clock_.Advance(minutes(1));
  MonitorPeer::NoteSnoozeEnds(*engine_->monitor_);
  MonitorPeer::Fire(*engine_->monitor_);
  ASSERT_EQ(pushed.size(), 2u);
  for (const Item& item : pushed[1].items) EXPECT_FALSE(item.muted) << item.key;
}

}  // namespace
}  // namespace vantrel::monitor
