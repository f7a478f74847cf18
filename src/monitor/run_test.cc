/*
 * Drives the monitor against a fake Gitee server and checks what it pushes, what it requests and
 * what it leaves in the cache. Some tests run the whole loop through RunningEngine and wait until
 * the recorded pushes meet a condition; others call RunRefresh or RefreshItem directly and read
 * the result once the call returns. A refresh pushes one snapshot with refreshing set at its start
 * and one with it clear at its end, which is how the tests tell that it is over. The recorder is
 * attached before the loop starts, or the push of the cached state could be missed.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "config/testing/gated_key_source.h"
#include "monitor/cache_read_ahead.h"
#include "monitor/monitor.h"
#include "monitor/testing/engine_fixture.h"
#include "monitor/testing/monitor_peer.h"
#include "monitor/testing/refresh_fixture.h"

namespace vantrel::monitor {
namespace {

using std::chrono::seconds;
using ::testing::ElementsAre;
using testing::EngineFixture;
using testing::ItemKeys;
using testing::RunningEngine;
using testing::SettingsFor;
using testing::SnapshotRecorder;
using testing::Watch;
using vantrel::testing::FakeBuild;
using vantrel::testing::FakeGitee;
using vantrel::testing::GatedKeySource;
using vantrel::testing::Namespace;
using vantrel::testing::SealerOf;
using Pushes = std::vector<monitor::Snapshot>;

// RefreshItem compares whole keys, so the repository, the file and the branch must all agree with
// the item.
const std::string kKey = "acme/api|ci.yml|master";

// The path names neither file nor branch, so a count of its requests covers the polls of every
// acme/api item together.
std::string LastBuildPath() {
  return FakeGitee::GatewayPath("acme", "api", "/rest/v5/pipelines/builds/last");
}
std::string FileBranchesPath() {
  return FakeGitee::GatewayPath("acme", "api", "/rest/v5/pipelines/file-branches");
}

// acme/api with one pipeline file on master whose latest build is `build`.
void OneRepository(EngineFixture& engine, const FakeBuild& build) {
  engine.gitee_.SetPipelineFiles("acme", "api", {{"ci.yml", {"master"}}});
  engine.gitee_.SetLastBuild("acme", "api", "ci.yml", "master", build);
  Watch(engine, {{"acme", "api", ""}});
}

// The result points into `snapshot`, which must outlive it; null means that no item has the key.
const Item* Find(const monitor::Snapshot& snapshot, const std::string& key) {
  for (const Item& item : snapshot.items) {
    if (item.key == key) return &item;
  }
  return nullptr;
}

// At least `n` rather than exactly `n`, so a check that comes late, after a further refresh has
// ended, still holds.
bool Ended(const Pushes& p, int n) { return SnapshotRecorder::RefreshesEnded(p) >= n; }

TEST(RunTest, CachedStateIsPushedBeforeAnyRequestThenAFullRefreshFollows) {
  EngineFixture engine;
  OneRepository(engine, FakeBuild(55).Status("FAILED"));
  config::MatchedRepos cache;
  cache.discoveries = {{"acme", "api", {{"ci.yml", {"master"}}}}};
  config::BuildInfo cached_build;
  // The server has build 55, so the id in a push tells whether the item came from the cache (50)
  // or from a poll (55).
  cached_build.id = 50;
  cached_build.status = "SUCCESS";
  cache.items = {{"acme", "api", "ci.yml", "master", "idle", cached_build}};
  ASSERT_FALSE(engine.store_->SaveMatched(&cache).has_value());

  std::vector<std::size_t> requests_at_push;
  SnapshotRecorder pushes;
  // The callback runs while the engine is pushing, so each entry is the number of requests sent up
  // to that push. The vector has no lock of its own and is read only after the run has stopped.
  pushes.Attach(*engine.monitor_, [&](const monitor::Snapshot&) {
    requests_at_push.push_back(engine.gitee_.request_count());
  });
  RunningEngine running(*engine.monitor_);
  ASSERT_TRUE(pushes.WaitFor([](const Pushes& p) { return Ended(p, 1); }));
  ASSERT_TRUE(running.Stop());

  const Pushes seen = pushes.pushes();
  EXPECT_EQ(requests_at_push[0], 0u);
  EXPECT_FALSE(seen[0].refreshing);
  ASSERT_THAT(SnapshotRecorder::Keys(seen[0]), ElementsAre(kKey));
  EXPECT_EQ(seen[0].items[0].last_build->id, 50);
  EXPECT_TRUE(seen[1].refreshing);  // the full refresh starts right after

  const Item* polled = Find(seen.back(), kKey);
  ASSERT_NE(polled, nullptr);
  EXPECT_EQ(polled->last_build->id, 55);
  EXPECT_EQ(seen.back().icon_state, "failed");
  EXPECT_EQ(seen.back().account, "alice");
}

// The program reads the cache ahead, while the shell starts: the engine takes that read before
// its first push, which shows the cached items before any request.
TEST(RunTest, CacheReadAheadIsTakenBeforeTheFirstPushAndAnyRequest) {
  EngineFixture engine;
  config::MatchedRepos cache;
  cache.discoveries = {{"acme", "api", {{"ci.yml", {"master"}}}}};
  config::BuildInfo cached_build;
  cached_build.id = 50;
  cached_build.status = "SUCCESS";
  cache.items = {{"acme", "api", "ci.yml", "master", "idle", cached_build}};
  ASSERT_FALSE(engine.store_->SaveMatched(&cache).has_value());
  // Comes after SaveMatched, so that a read started early already finds the records.
  const CacheReadAhead ahead(engine.store_);
  std::atomic<int> loads = 0;
  std::atomic<std::size_t> requests_at_load = 0;
  // Wraps the loader to count its calls and to note how many requests had gone out by the time the
  // engine took the result.
  Watch(engine, {{"acme", "api", ""}}, {}, nullptr, [&, load = ahead.Loader()] {
    ++loads;
    requests_at_load = engine.gitee_.request_count();
    return load();
  });
  // The same server set-up as in OneRepository, which cannot be used here because its Watch call
  // passes no loader.
  engine.gitee_.SetPipelineFiles("acme", "api", {{"ci.yml", {"master"}}});
  engine.gitee_.SetLastBuild("acme", "api", "ci.yml", "master", FakeBuild(55).Status("FAILED"));

  std::vector<std::size_t> requests_at_push;
  SnapshotRecorder pushes;
  pushes.Attach(*engine.monitor_, [&](const monitor::Snapshot&) {
    requests_at_push.push_back(engine.gitee_.request_count());
  });
  RunningEngine running(*engine.monitor_);
  ASSERT_TRUE(pushes.WaitFor([](const Pushes& p) { return Ended(p, 1); }));
  ASSERT_TRUE(running.Stop());

  // The full refresh after the first push does not go back to the loader.
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(requests_at_load, 0u);
  EXPECT_EQ(requests_at_push[0], 0u);
  const Pushes seen = pushes.pushes();
  ASSERT_THAT(SnapshotRecorder::Keys(seen[0]), ElementsAre(kKey));
  EXPECT_EQ(seen[0].items[0].last_build->id, 50);
  const Item* polled = Find(seen.back(), kKey);
  ASSERT_NE(polled, nullptr);
  EXPECT_EQ(polled->last_build->id, 55);
}

TEST(RunTest, FullRefreshRunsItsStepsInOrder) {
  EngineFixture engine;
  engine.gitee_.AddRepo(Namespace::kOrg, "acme", "api");
  engine.gitee_.SetPipelineFiles("acme", "api", {{"ci.yml", {"master"}}});
  engine.gitee_.SetLastBuild("acme", "api", "ci.yml", "master", FakeBuild(3));
  // No repository is listed, only a pattern. The item can therefore be polled in this one refresh
  // only if expansion comes before discovery and discovery before the poll.
  Watch(engine, {}, {{"acme", "a.*", ""}});
  SnapshotRecorder pushes;
  pushes.Attach(*engine.monitor_);

  MonitorPeer::RunRefresh(*engine.monitor_, Context::Background());
  // The account, then the expansion, then discovery, then the poll of the new item.
  std::vector<std::string> kinds;
  for (const auto& request : engine.gitee_.requests()) {
    // The order of the tests matters: the account path also starts with the V5 prefix, so it has
    // to be picked out before the listing prefix is tried.
    std::string kind = request.path == FakeGitee::V5Path("/user")        ? "user"
                       : request.path.starts_with(FakeGitee::V5Path("")) ? "listing"
                       : request.path == FileBranchesPath()              ? "files"
                       : request.path == LastBuildPath()                 ? "build"
                                                                         : request.path;
    // Neighbours of the same kind count once, as a step may send several requests: user, listing,
    // listing, files, build gives four kinds. A kind that came back after another one would appear
    // twice and fail the check.
    if (kinds.empty() || kinds.back() != kind) kinds.push_back(kind);
  }
  EXPECT_THAT(kinds, ElementsAre("user", "listing", "files", "build"));

  const Pushes seen = pushes.pushes();
  ASSERT_GE(seen.size(), 2u);
  EXPECT_TRUE(seen.front().refreshing);
  EXPECT_FALSE(seen.back().refreshing);
  EXPECT_EQ(seen.back().items[0].last_build->id, 3);
  EXPECT_EQ(seen.back().items[0].state, "idle");
}

// A token that exists but cannot be read now (its key is not to be had: the Secret Service did
// not answer) is not "no token": a full refresh keeps the client, the account, the items and the
// matched cache, and last_error_ says why. Once the service answers the message goes; once the
// token is gone, the same refresh clears everything.
TEST(RunTest, ATokenThatCannotBeReadKeepsTheStateAndSaysWhy) {
  // Shared with the sealer, so the test can change the mode after the engine has been built.
  auto keyring = std::make_shared<GatedKeySource>();
  // The fixture adds no token of its own; the one saved next goes through the sealer that depends
  // on `keyring`.
  EngineFixture engine(/*with_token=*/false, config::DefaultConfig(), SealerOf(keyring));
  ASSERT_FALSE(engine.store_->SaveToken("tok"));
  engine.gitee_.AddRepo(Namespace::kOrg, "acme", "web");
  engine.gitee_.SetPipelineFiles("acme", "web", {{"ci.yml", {"master"}}});
  engine.gitee_.SetLastBuild("acme", "web", "ci.yml", "master", FakeBuild(7));
  engine.gitee_.SetPipelineFiles("acme", "api", {{"ci.yml", {"master"}}});
  engine.gitee_.SetLastBuild("acme", "api", "ci.yml", "master", FakeBuild(8));
  Watch(engine, {{"acme", "api", ""}}, {{"acme", "w.*", ""}});
  const std::vector<std::string> both = {kKey, "acme/web|ci.yml|master"};
  const auto refresh = [&] {
    MonitorPeer::RunRefresh(*engine.monitor_, Context::Background());
    return engine.monitor_->Snapshot();
  };
  // The raw text is compared, so a rewrite that changes anything in the file shows up, not just a
  // change in the parsed records.
  const auto cache = [&] { return vantrel::testing::ReadText(engine.store_->MatchedPath()); };

  const monitor::Snapshot signed_in = refresh();
  ASSERT_THAT(SnapshotRecorder::Keys(signed_in), ::testing::UnorderedElementsAreArray(both));
  ASSERT_EQ(signed_in.account, "alice");
  const std::string cache_signed_in = cache();
  Result<config::MatchedRepos> cached = engine.store_->LoadMatched();
  ASSERT_TRUE(cached.ok());
  // Only the repository found by the pattern is in this list; acme/api comes from the settings.
  ASSERT_EQ(cached->repos, (std::vector<config::Repo>{{"acme", "web", ""}}));

  keyring->Set(GatedKeySource::Mode::kSilent);
  // The request check below must see this refresh alone, not the sign-in before it.
  engine.gitee_.ClearRequests();
  const monitor::Snapshot unreadable = refresh();
  EXPECT_EQ(SnapshotRecorder::Keys(unreadable), SnapshotRecorder::Keys(signed_in));
  EXPECT_EQ(unreadable.account, "alice");
  // The token still exists, so it counts as set although its key cannot be had.
  EXPECT_TRUE(unreadable.token_set);
  EXPECT_EQ(unreadable.last_error,
            std::string("解密 credentials.yml: 取不到密钥: ") + GatedKeySource::kSilentText);
  EXPECT_EQ(cache(), cache_signed_in);
  // Only the polls of the items went out, with the token read before.
  for (const auto& request : engine.gitee_.requests()) {
    EXPECT_TRUE(request.path.ends_with("/builds/last")) << request.path;
    // The header proves that the earlier client is still in use, since the token could not be read
    // again in this refresh.
    EXPECT_EQ(request.Header("Authorization"), "Bearer tok") << request.path;
  }

  keyring->Set(GatedKeySource::Mode::kAnswer);
  const monitor::Snapshot answered = refresh();
  EXPECT_THAT(SnapshotRecorder::Keys(answered), ::testing::UnorderedElementsAreArray(both));
  EXPECT_EQ(answered.last_error, "");

  ASSERT_FALSE(engine.store_->ClearToken());
  const monitor::Snapshot signed_out = refresh();
  EXPECT_THAT(SnapshotRecorder::Keys(signed_out), ::testing::IsEmpty());
  EXPECT_EQ(signed_out.account, "");
  EXPECT_FALSE(signed_out.token_set);
  EXPECT_EQ(signed_out.last_error, "");
  // The cache file has to be emptied as well, or the next start would load the matched
  // repositories again.
  Result<config::MatchedRepos> emptied = engine.store_->LoadMatched();
  ASSERT_TRUE(emptied.ok());
  EXPECT_THAT(emptied->repos, ::testing::IsEmpty());
}

// Requests made while a refresh runs (held at its first push) collapse into one more refresh.
TEST(RunTest, RequestsDuringARefreshGiveExactlyOneMore) {
  struct Case {
    std::string name;
    std::function<void(EngineFixture&)> request;
  };
  const Case cases[] = {
      {"Refresh", [](EngineFixture& e) { e.monitor_->Refresh(); }},
      {"ReloadConfig",
       [](EngineFixture& e) {
         // Passes the same repository again, so the extra refresh comes from the reload itself and
         // not from a different set of items.
         e.monitor_->ReloadConfig(SettingsFor(e, {{"acme", "api", ""}}));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineFixture engine;
    OneRepository(engine, FakeBuild(1));
    SnapshotRecorder pushes;
    // The exchange lets only the first refreshing push block; the pushes of the second refresh
    // find it already true and go through.
    std::atomic<bool> held{false};
    // Optional, so that it can be declared ahead of the promise and still start the run only after
    // the recorder is attached.
    std::optional<RunningEngine> running;
    // Declared after `running`, so a failed test breaks the promise before stopping the run.
    std::promise<void> release;
    // A shared future, because the callback can then be copied and waiting works on the const
    // capture. A broken promise ends the wait too, so a failed assertion does not leave the run
    // blocked.
    pushes.Attach(*engine.monitor_,
                  [&held, released = release.get_future().share()](const monitor::Snapshot& s) {
                    if (s.refreshing && !held.exchange(true)) released.wait();
                  });
    running.emplace(*engine.monitor_);
    // The loop has taken its wake signal before this push, so the requests that follow cannot be
    // absorbed by the refresh under way. The condition comes true while the callback is still
    // blocked.
    ASSERT_TRUE(
        pushes.WaitFor([](const Pushes& p) { return SnapshotRecorder::RefreshesStarted(p) == 1; }));
    for (int i = 0; i < 5; ++i) c.request(engine);
    release.set_value();

    ASSERT_TRUE(pushes.WaitFor([](const Pushes& p) { return Ended(p, 2); }));
    EXPECT_FALSE(MonitorPeer::wake(*engine.monitor_).TryTake());  // nothing more pending
    ASSERT_TRUE(running->Stop());
    EXPECT_EQ(SnapshotRecorder::RefreshesStarted(pushes.pushes()), 2);
    // Each refresh validates the account once, so the server's count confirms the two refreshes
    // independently of the pushes.
    EXPECT_EQ(engine.gitee_.requests(FakeGitee::V5Path("/user")).size(), 2u);
  }
}

TEST(RunTest, RefreshItemWithUnknownKeyPushesOnlyPendingChanges) {
  EngineFixture engine;
  OneRepository(engine, FakeBuild(1));
  engine.AddItems({NewItem("acme", "api", "ci.yml", "master")}, /*due=*/false);
  SnapshotRecorder pushes;
  pushes.Attach(*engine.monitor_);

  // No item matches, so nothing is marked as changed and the Fire at the end has nothing to push.
  engine.monitor_->RefreshItem("acme/api|ci.yml|dev");
  EXPECT_EQ(pushes.count(), 0u);
  // Plays the part of a change that is waiting for the next push.
  engine.Locked([&] { MonitorPeer::changed(*engine.monitor_) = true; });
  engine.monitor_->RefreshItem("acme/api|ci.yml|dev");
  ASSERT_EQ(pushes.count(), 1u);
  EXPECT_FALSE(pushes.pushes()[0].items[0].refreshing);
  // An item added as not due has the zero time as its next poll, and a call with a foreign key
  // must leave it so.
  engine.Locked([&] { EXPECT_TRUE(MonitorPeer::items(*engine.monitor_)[0]->next_poll.IsZero()); });
}

TEST(RunTest, RefreshItemMarksTheItemDueNow) {
  EngineFixture engine;
  OneRepository(engine, FakeBuild(1));
  // The two items differ in the branch alone, so marking by repository or file would show up on
  // the dev item.
  engine.AddItems(
      {NewItem("acme", "api", "ci.yml", "dev"), NewItem("acme", "api", "ci.yml", "master")},
      /*due=*/false);
  SnapshotRecorder pushes;
  pushes.Attach(*engine.monitor_);
  // Moves the clock away from the time of the set-up, so the equality below holds only if
  // RefreshItem reads the time itself.
  engine.clock_.Advance(seconds(3));

  engine.monitor_->RefreshItem(kKey);
  const Pushes seen = pushes.pushes();
  ASSERT_EQ(seen.size(), 1u);
  const Item* shown = Find(seen[0], kKey);
  ASSERT_NE(shown, nullptr);
  EXPECT_TRUE(shown->refreshing);
  EXPECT_EQ(shown->next_poll, engine.clock_.Now());
  EXPECT_FALSE(Find(seen[0], "acme/api|ci.yml|dev")->refreshing);
}

TEST(RunTest, NextTickPollsTheItemOfRefreshItem) {
  EngineFixture engine;
  OneRepository(engine, FakeBuild(1));
  SnapshotRecorder pushes;
  pushes.Attach(*engine.monitor_);
  RunningEngine running(*engine.monitor_);
  ASSERT_TRUE(pushes.WaitFor([](const Pushes& p) { return Ended(p, 1); }));
  // Drops the requests of the first full refresh, so the counts at the end cover only what
  // RefreshItem led to.
  engine.gitee_.ClearRequests();
  engine.gitee_.SetLastBuild("acme", "api", "ci.yml", "master", FakeBuild(2).Status("FAILED"));

  engine.monitor_->RefreshItem(kKey);
  // RefreshItem itself pushes the item with refreshing set and build 1 still in place; only a push
  // with the flag clear and build 2 shows that the poll is done.
  ASSERT_TRUE(pushes.WaitFor([](const Pushes& p) {
    const Item* item = Find(p.back(), kKey);
    return item != nullptr && !item->refreshing && item->last_build != nullptr &&
           item->last_build->id == 2;
  }));
  ASSERT_TRUE(running.Stop());
  EXPECT_EQ(engine.gitee_.requests(LastBuildPath()).size(), 1u);
  EXPECT_EQ(engine.gitee_.requests(FakeGitee::V5Path("/user")).size(), 0u);  // no full refresh
}

TEST(RunTest, TickPollsARunningBuildWhenItsTimeHasCome) {
  EngineFixture engine;
  OneRepository(engine, FakeBuild(7).Running());
  SnapshotRecorder pushes;
  pushes.Attach(*engine.monitor_);
  RunningEngine running(*engine.monitor_);
  ASSERT_TRUE(pushes.WaitFor([](const Pushes& p) { return Ended(p, 1); }));
  EXPECT_EQ(pushes.pushes().back().icon_state, "running");
  // A running build leaves a poll scheduled, and the snapshot carries its time.
  EXPECT_FALSE(pushes.pushes().back().next_refresh_at.IsZero());

  // The answer changes before the clock moves. The other way round, a tick could poll the build
  // while it still runs and put the next poll another 10 seconds on, a time this clock would not
  // reach.
  engine.gitee_.SetLastBuild("acme", "api", "ci.yml", "master", FakeBuild(7).Status("SUCCESS"));
  engine.clock_.Advance(seconds(10));  // running_seconds of the default settings
  ASSERT_TRUE(pushes.WaitFor([](const Pushes& p) {
    const Item* item = Find(p.back(), kKey);
    return item != nullptr && item->state == "idle";
  }));
  ASSERT_TRUE(running.Stop());
  EXPECT_EQ(pushes.pushes().back().icon_state, "success");
}

// Cancelling ends Run while a listing is still in flight, and the cache of the last complete
// refresh is not overwritten by the cut-short one.
TEST(RunTest, CancelEndsRunAndItsRequests) {
  EngineFixture engine;
  engine.gitee_.AddRepo(Namespace::kOrg, "acme", "web");
  engine.gitee_.SetPipelineFiles("acme", "api", {{"ci.yml", {"master"}}});
  Watch(engine, {{"acme", "api", ""}}, {{"acme", "w.*", ""}});
  config::MatchedRepos cache;
  // Filled as a complete earlier refresh would leave it, so that a partial write would differ from
  // it.
  cache.repos = {{"acme", "web", ""}};
  cache.discoveries = {{"acme", "api", {{"ci.yml", {"master"}}}},
                       {"acme", "web", {{"ci.yml", {"master"}}}}};
  cache.items = {{"acme", "api", "ci.yml", "master", "nobuilds", std::nullopt},
                 {"acme", "web", "ci.yml", "master", "nobuilds", std::nullopt}};
  ASSERT_FALSE(engine.store_->SaveMatched(&cache).has_value());
  // Five minutes is far beyond the limits below, so discovery cannot complete while the test runs.
  engine.gitee_.SetDelay(std::chrono::minutes(5), FileBranchesPath());

  RunningEngine running(*engine.monitor_);
  // Wait until the delayed listing is in flight.
  for (std::size_t n = 1; engine.gitee_.requests(FileBranchesPath()).empty(); ++n) {
    ASSERT_TRUE(engine.gitee_.WaitForRequests(n, seconds(20)));
  }
  // Succeeds within the limit only if cancelling also breaks off the request in flight.
  ASSERT_TRUE(running.Stop(seconds(20)));  // long before the listing would be answered

  Result<config::MatchedRepos> kept = engine.store_->LoadMatched();
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ(kept->repos, cache.repos);
  EXPECT_EQ(kept->discoveries, cache.discoveries);
  EXPECT_EQ(kept->items, cache.items);
}

}  // namespace
}  // namespace vantrel::monitor
