/*
 * Checks which effects of ReloadConfig show at once and which wait for the discovery of the
 * refresh it asks for. No run loop is started here: the wake signal stays pending until a test
 * takes it, and the refresh steps are called by hand through MonitorPeer, in the order RunRefresh
 * would use.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/context.h"
#include "monitor/monitor.h"
#include "monitor/testing/engine_fixture.h"
#include "monitor/testing/monitor_peer.h"
#include "monitor/testing/refresh_fixture.h"

namespace vantrel::monitor {
namespace {

using ::testing::ElementsAre;
using testing::EngineFixture;
using testing::ItemKeys;
using testing::SettingsFor;
using testing::SnapshotRecorder;
using testing::Watch;
using vantrel::testing::Namespace;

// Two watched repositories with one item each, as the last discovery left them.
void TwoRepositories(EngineFixture& engine, std::vector<config::Repo> patterns = {}) {
  Watch(engine, {{"acme", "api", ""}, {"acme", "web", ""}}, std::move(patterns));
  engine.AddItems(
      {NewItem("acme", "api", "ci.yml", "master"), NewItem("acme", "web", "ci.yml", "master")},
      /*due=*/false);
}

TEST(ReloadConfigTest, RemovedRepositoryWithoutPatternsGoesAtOnceWithoutAPush) {
  EngineFixture engine;
  TwoRepositories(engine);
  SnapshotRecorder pushes;
  pushes.Attach(*engine.monitor_);
  auto settings = SettingsFor(engine, {{"acme", "web", ""}});

  engine.monitor_->ReloadConfig(settings);
  EXPECT_THAT(SnapshotRecorder::Keys(engine.monitor_->Snapshot()),
              ElementsAre("acme/web|ci.yml|master"));
  EXPECT_EQ(pushes.count(), 0u);
  // With the flag clear, a later Fire has no removal left to push; the shorter list is seen here
  // by asking for Snapshot.
  EXPECT_FALSE(engine.Locked([&] { return MonitorPeer::changed(*engine.monitor_); }));
  EXPECT_TRUE(MonitorPeer::wake(*engine.monitor_).TryTake());  // a full refresh is asked for
  EXPECT_EQ(engine.gitee_.request_count(), 0u);
}

TEST(ReloadConfigTest, RemovedRepositoryStaysWhilePatternsAreConfigured) {
  EngineFixture engine;
  // The pattern matches shop, but shop gets no pipeline files, so expanding it adds no item to the
  // final list.
  engine.gitee_.AddRepo(Namespace::kOrg, "acme", "shop");
  engine.gitee_.SetPipelineFiles("acme", "web", {{"ci.yml", {"master"}}});
  TwoRepositories(engine);
  MonitorPeer::ReloadClient(*engine.monitor_);

  // The pattern does not match acme/api, yet its item stays: the presence of patterns decides, not
  // whether one of them matches.
  engine.monitor_->ReloadConfig(SettingsFor(engine, {{"acme", "web", ""}}, {{"acme", "shop", ""}}));
  EXPECT_THAT(ItemKeys(engine), ElementsAre("acme/api|ci.yml|master", "acme/web|ci.yml|master"));
  EXPECT_TRUE(MonitorPeer::wake(*engine.monitor_).TryTake());

  // The triggered refresh's discovery drops them.
  MonitorPeer::RefreshMatched(*engine.monitor_, Context::Background());
  MonitorPeer::Discover(*engine.monitor_, Context::Background());
  EXPECT_THAT(ItemKeys(engine), ElementsAre("acme/web|ci.yml|master"));
}

TEST(ReloadConfigTest, ChangedRefKeepsItemsUntilDiscoveryWhichKeepsTheKeysThatStillComeOut) {
  EngineFixture engine;
  engine.gitee_.SetPipelineFiles("acme", "api", {{"ci.yml", {"master", "dev"}}});
  engine.gitee_.SetPipelineFiles("acme", "web", {{"ci.yml", {"master"}}});
  TwoRepositories(engine);
  // Holding the pointer keeps the item alive, so a newly made item cannot turn up at the same
  // address and pass the comparison below.
  const auto kept = engine.Locked([&] { return MonitorPeer::items(*engine.monitor_)[0]; });
  MonitorPeer::ReloadClient(*engine.monitor_);

  engine.monitor_->ReloadConfig(
      SettingsFor(engine, {{"acme", "api", "master|dev"}, {"acme", "web", ""}}));
  EXPECT_THAT(ItemKeys(engine), ElementsAre("acme/api|ci.yml|master", "acme/web|ci.yml|master"));

  MonitorPeer::Discover(*engine.monitor_, Context::Background());
  std::vector<std::string> keys = ItemKeys(engine);
  std::sort(keys.begin(), keys.end());  // arrival order
  EXPECT_THAT(
      keys, ElementsAre("acme/api|ci.yml|dev", "acme/api|ci.yml|master", "acme/web|ci.yml|master"));
  engine.Locked([&] {
    for (const auto& item : MonitorPeer::items(*engine.monitor_)) {
      if (item->key == kept->key) {
        // Compares pointers, not contents: discovery has to reuse the item object for a key that
        // still comes out. The key list checked above guarantees that this branch is reached.
        EXPECT_EQ(item, kept);
      }
    }
  });
}

}  // namespace
}  // namespace vantrel::monitor
