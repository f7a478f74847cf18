/*
 * Checks how the monitor engine keeps its items, builds, pattern results and discoveries in the
 * matched cache file and takes them up again. Most tests either save a hand-made record through
 * the fixture's store or fill a fake Gitee, then drive the engine's private steps through
 * MonitorPeer. The outcome is read from the snapshot, from fields under the engine's lock, or from
 * the file itself. Watch comes before Start, because cached items are made only for what the
 * configuration covers. ReloadClient comes before a poll, discovery or pattern refresh that a test
 * calls directly.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "base/context.h"
#include "monitor/monitor.h"
#include "monitor/testing/engine_fixture.h"
#include "monitor/testing/monitor_peer.h"
#include "monitor/testing/refresh_fixture.h"

namespace vantrel::monitor {
namespace {

using std::chrono::seconds;
using ::testing::ElementsAre;
using testing::EngineFixture;
using ::testing::IsEmpty;
using testing::ItemKeys;
using testing::Watch;
using vantrel::testing::Namespace;

// The start time depends on the id alone and not on a clock, so two calls with the same arguments
// give equal builds. Tests rely on this when they compare a shown build as a whole with a second
// Build call.
config::BuildInfo Build(std::int64_t id, std::string status) {
  config::BuildInfo build;
  build.id = id;
  build.build_number = id;
  build.status = std::move(status);
  build.started_at = Time::FromUnix(1714540000 + id, 0, 8 * 3600);
  return build;
}

// The record is taken by value because SaveMatched gets a pointer it may write through; the
// caller's record stays as it was and can be compared with the file later.
void SaveCache(EngineFixture& engine, config::MatchedRepos record) {
  // A failed ASSERT returns from this helper only. The calling test records the failure but runs
  // on.
  ASSERT_FALSE(engine.store_->SaveMatched(&record).has_value());
}

// The two steps must run in this order: the first fills item_cache_ from the file, the second
// makes the items from it. Neither needs a client, so tests can call this before ReloadClient.
void Start(EngineFixture& engine) {
  MonitorPeer::LoadMatchedCache(*engine.monitor_);
  MonitorPeer::BuildCachedItems(*engine.monitor_);
}

// The item of the current snapshot with this key.
Item Shown(EngineFixture& engine, const std::string& key) {
  // The range refers to a member of the returned snapshot, which keeps that temporary alive for
  // the whole loop. The match is returned as a copy, as the snapshot is gone afterwards.
  for (const Item& item : engine.monitor_->Snapshot().items) {
    if (item.key == key) return item;
  }
  // A fatal ASSERT is not allowed in a function that returns a value, so a miss is recorded here
  // and the caller goes on with a default Item.
  ADD_FAILURE() << "no item " << key;
  return Item{};
}

// A start without a file still leaves changed_ set, so the next Fire pushes a snapshot even though
// its item list is empty.
TEST(MatchedCacheTest, NoCacheFileGivesNoItems) {
  EngineFixture engine;
  Watch(engine, {{"acme", "api", ""}});
  Start(engine);
  EXPECT_THAT(ItemKeys(engine), IsEmpty());
  EXPECT_TRUE(engine.Locked([&] { return MonitorPeer::changed(*engine.monitor_); }));
}

TEST(MatchedCacheTest, UnparsableCacheFileIsIgnored) {
  EngineFixture engine;
  Watch(engine, {{"acme", "api", ""}});
  // Nothing has been saved through the store in this test, so the folder may not exist, and an
  // ofstream does not create one.
  std::filesystem::create_directories(
      std::filesystem::path(engine.store_->MatchedPath()).parent_path());
  // The flow sequence is never closed, which makes the text invalid YAML. The temporary stream
  // closes at the end of the statement, so the text is on disk before Start reads it.
  std::ofstream(engine.store_->MatchedPath()) << "items: [unclosed\n";
  Start(engine);
  EXPECT_THAT(ItemKeys(engine), IsEmpty());
  engine.Locked([&] {
    EXPECT_THAT(MonitorPeer::pat_repos(*engine.monitor_), IsEmpty());
    EXPECT_THAT(MonitorPeer::discs(*engine.monitor_), IsEmpty());
  });
}

// A cached state of "error" or "" is not shown again: it becomes "idle" when the record has a
// build and "nobuilds" when it has none. Other states are taken as they are. Each cached build has
// the status RUNNING, yet b6 stays "idle", so the state is not worked out from the build's status.
TEST(MatchedCacheTest, StatesOfCachedItems) {
  struct Case {
    std::string branch;
    std::string cached_state;
    bool with_build;
    std::string shown_state;
  };
  const std::vector<Case> cases = {
      {"b1", "error", true, "idle"},
      {"b2", "error", false, "nobuilds"},
      {"b3", "", true, "idle"},
      {"b4", "", false, "nobuilds"},
      {"b5", "running", true, "running"},
      {"b6", "idle", true, "idle"},
      {"b7", "nobuilds", false, "nobuilds"},
  };
  config::MatchedRepos record;
  config::RepoDiscovery disc{"acme", "api", {{"ci.yml", {}}}};
  for (const Case& c : cases) {
    // Each branch goes into the discovery as well as into the cached items, since an item is made
    // for a discovered branch and the cached record only supplies its state and build.
    disc.files[0].branches.push_back(c.branch);
    record.items.push_back({"acme", "api", "ci.yml", c.branch, c.cached_state,
                            c.with_build ? std::optional(Build(1, "RUNNING")) : std::nullopt});
  }
  // The record gets a copy of disc, so this has to follow the loop that adds the branches.
  record.discoveries = {disc};
  EngineFixture engine;
  Watch(engine, {{"acme", "api", ""}});
  SaveCache(engine, record);

  Start(engine);
  ASSERT_EQ(ItemKeys(engine).size(), cases.size());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.branch);
    Item item = Shown(engine, "acme/api|ci.yml|" + c.branch);
    EXPECT_EQ(item.state, c.shown_state);
    EXPECT_EQ(item.last_build != nullptr, c.with_build);
    EXPECT_TRUE(item.next_poll.IsZero());  // left alone until the first full refresh
  }
  // The cached running build shows as running.
  EXPECT_EQ(engine.monitor_->Snapshot().icon_state, "running");
}

// The cached records are only the source of the items: once the items are made, the records'
// storage is given back instead of being held for the life of the engine.
TEST(MatchedCacheTest, CachedRecordsAreGivenBackOnceTheItemsAreMade) {
  config::MatchedRepos record;
  config::RepoDiscovery disc{"acme", "api", {{"ci.yml", {}}}};
  for (int b = 0; b < 50; ++b) {
    const std::string branch = "b" + std::to_string(b);
    disc.files[0].branches.push_back(branch);
    // Ids start at 1, so branch b7 carries build 8; the last check of this test relies on that.
    record.items.push_back({"acme", "api", "ci.yml", branch, "idle", Build(b + 1, "SUCCESS")});
  }
  record.discoveries = {disc};
  EngineFixture engine;
  Watch(engine, {{"acme", "api", ""}});
  SaveCache(engine, record);

  MonitorPeer::LoadMatchedCache(*engine.monitor_);
  // Seen between the two start steps, the records are all still there. This shows that it is the
  // building step that releases them.
  EXPECT_EQ(engine.Locked([&] { return MonitorPeer::item_cache(*engine.monitor_).size(); }), 50u);
  MonitorPeer::BuildCachedItems(*engine.monitor_);
  EXPECT_EQ(ItemKeys(engine).size(), 50u);
  // Capacity is checked instead of size because clear() would bring the size to 0 and still keep
  // the allocation.
  EXPECT_EQ(engine.Locked([&] { return MonitorPeer::item_cache(*engine.monitor_).capacity(); }),
            0u);
  // The item's build must remain readable after the records' storage is gone.
  EXPECT_EQ(Shown(engine, "acme/api|ci.yml|b7").last_build->id, 8);
}

// Two records share the key acme/api|ci.yml|master. One item comes out, with build 1 of the first
// record; the second record neither replaces it nor adds a row.
TEST(MatchedCacheTest, FirstCachedItemOfAKeyWins) {
  config::MatchedRepos record;
  record.discoveries = {{"acme", "api", {{"ci.yml", {"master"}}}}};
  record.items = {{"acme", "api", "ci.yml", "master", "idle", Build(1, "FAILED")},
                  {"acme", "api", "ci.yml", "master", "idle", Build(2, "SUCCESS")}};
  EngineFixture engine;
  Watch(engine, {{"acme", "api", ""}});
  SaveCache(engine, record);

  Start(engine);
  ASSERT_THAT(ItemKeys(engine), ElementsAre("acme/api|ci.yml|master"));
  Item item = Shown(engine, "acme/api|ci.yml|master");
  // The next line dereferences the pointer, so a missing build has to end the test here.
  ASSERT_NE(item.last_build, nullptr);
  EXPECT_EQ(*item.last_build, Build(1, "FAILED"));
}

// The cache holds three repositories: api is watched directly, web is known only as an earlier
// pattern match, and old is neither. Being in the cache does not make a repository visible, so old
// is left out in both cases.
TEST(MatchedCacheTest, OnlyWatchedRepositoriesAreShown) {
  config::MatchedRepos record;
  record.repos = {{"acme", "web", ""}};
  record.discoveries = {{"acme", "api", {{"ci.yml", {"master"}}}},
                        {"acme", "web", {{"ci.yml", {"master"}}}},
                        {"acme", "old", {{"ci.yml", {"master"}}}}};
  record.items = {{"acme", "api", "ci.yml", "master", "idle", Build(1, "SUCCESS")},
                  {"acme", "web", "ci.yml", "master", "idle", Build(2, "SUCCESS")},
                  {"acme", "old", "ci.yml", "master", "idle", Build(3, "SUCCESS")}};
  struct Case {
    std::vector<config::Repo> patterns;
    std::vector<std::string> keys;
  };
  // A matched repository counts only while the configuration still has a pattern.
  for (const Case& c :
       {Case{{}, {"acme/api|ci.yml|master"}},
        Case{{{"acme", "w.*", ""}}, {"acme/api|ci.yml|master", "acme/web|ci.yml|master"}}}) {
    // With no patterns, web's cached match is ignored and only api is shown. With the pattern
    // "w.*", the match counts again and web is shown too.
    SCOPED_TRACE(c.patterns.size());
    EngineFixture engine;
    Watch(engine, {{"acme", "api", ""}}, c.patterns);
    SaveCache(engine, record);
    Start(engine);
    EXPECT_EQ(ItemKeys(engine), c.keys);
    // Building the items must work from the file alone, without asking the server which
    // repositories match.
    EXPECT_EQ(engine.gitee_.request_count(), 0u);
  }
}

// The discovery knows master and dev, but only master has a cached record. Both get an item, in
// the order of the discovery; dev starts without a build.
TEST(MatchedCacheTest, BranchWithoutCachedItemBecomesANewStaggeredItem) {
  config::MatchedRepos record;
  record.discoveries = {{"acme", "api", {{"ci.yml", {"master", "dev"}}}}};
  record.items = {{"acme", "api", "ci.yml", "master", "idle", Build(1, "SUCCESS")}};
  EngineFixture engine;
  Watch(engine, {{"acme", "api", ""}});
  SaveCache(engine, record);

  Start(engine);
  ASSERT_THAT(ItemKeys(engine), ElementsAre("acme/api|ci.yml|master", "acme/api|ci.yml|dev"));
  // The items are read in place here and not through a snapshot copy, so the engine's lock is held
  // and the reference does not leave the lambda.
  engine.Locked([&] {
    const auto& items = MonitorPeer::items(*engine.monitor_);
    // The cached item has no poll scheduled, while the new one below is due one second after the
    // current time.
    EXPECT_TRUE(items[0]->next_poll.IsZero());
    EXPECT_EQ(items[1]->state, "nobuilds");
    EXPECT_EQ(items[1]->next_poll, engine.clock_.Now().Add(seconds(1)));
  });
}

// The loaded matches and errors go into pat_repos_ and pat_errs_. The snapshot takes its error
// rows from repo_errs_, a separate list that loading leaves empty, so an old error is not shown as
// a current one.
TEST(MatchedCacheTest, LoadedPatternResultsAreKeptButTheirRowsNotShown) {
  config::MatchedRepos record;
  record.repos = {{"acme", "web", "dev"}};
  record.errors = {{"ghost", "x.*", "HTTP 404: Not Found"}};
  EngineFixture engine;
  Watch(engine, {}, {{"acme", "w.*", "dev"}});
  SaveCache(engine, record);

  Start(engine);
  engine.Locked([&] {
    EXPECT_EQ(MonitorPeer::pat_repos(*engine.monitor_), record.repos);
    EXPECT_THAT(MonitorPeer::pat_errs(*engine.monitor_),
                ElementsAre(RepoError{"ghost", "x.*", "HTTP 404: Not Found"}));
  });
  EXPECT_THAT(engine.monitor_->Snapshot().repo_errors, IsEmpty());
}

// Without a token the pattern refresh sends no request and writes empty matches and errors. The
// discoveries and items in the file come out as they went in, because the record is composed from
// the engine's state, which Start filled from the cache.
TEST(MatchedCacheTest, RefreshWhileSignedOutEmptiesOnlyThePatternResults) {
  config::MatchedRepos record;
  record.repos = {{"acme", "web", ""}};
  record.errors = {{"ghost", "x.*", "boom"}};
  record.discoveries = {{"acme", "web", {{"ci.yml", {"master"}}}}};
  record.items = {{"acme", "web", "ci.yml", "master", "idle", Build(1, "SUCCESS")}};
  EngineFixture engine(/*with_token=*/false);
  // The repository exists on the fake server and fits the pattern, so the empty result can only
  // come from the missing token.
  engine.gitee_.AddRepo(Namespace::kOrg, "acme", "web");
  Watch(engine, {}, {{"acme", "w.*", ""}});
  SaveCache(engine, record);
  Start(engine);
  MonitorPeer::ReloadClient(*engine.monitor_);

  MonitorPeer::RefreshMatched(*engine.monitor_, Context::Background());
  EXPECT_EQ(engine.gitee_.request_count(), 0u);
  Result<config::MatchedRepos> written = engine.store_->LoadMatched();
  ASSERT_TRUE(written.ok());
  EXPECT_THAT(written->repos, IsEmpty());
  EXPECT_THAT(written->errors, IsEmpty());
  EXPECT_EQ(written->discoveries, record.discoveries);
  EXPECT_EQ(written->items, record.items);
}

// The pattern "web-.*" matches web-a and web-b but not api, and each match takes over the
// pattern's branch "main". The second pattern, "(", is not a valid regular expression. It ends up
// as an error row and does not stop the first pattern's matches from being kept and written.
TEST(MatchedCacheTest, RefreshExpandsThePatternsAndWritesTheResults) {
  EngineFixture engine;
  engine.gitee_.AddRepo(Namespace::kOrg, "acme", "web-b");
  engine.gitee_.AddRepo(Namespace::kOrg, "acme", "web-a");
  engine.gitee_.AddRepo(Namespace::kOrg, "acme", "api");
  Watch(engine, {{"acme", "api", ""}}, {{"acme", "web-.*", "main"}, {"nobody", "(", ""}});
  MonitorPeer::ReloadClient(*engine.monitor_);

  MonitorPeer::RefreshMatched(*engine.monitor_, Context::Background());
  const std::vector<config::Repo> matched = {{"acme", "web-a", "main"}, {"acme", "web-b", "main"}};
  engine.Locked([&] { EXPECT_EQ(MonitorPeer::pat_repos(*engine.monitor_), matched); });
  Result<config::MatchedRepos> written = engine.store_->LoadMatched();
  ASSERT_TRUE(written.ok());
  EXPECT_EQ(written->repos, matched);
  // The size is asserted first because the next lines index into the list.
  ASSERT_EQ(written->errors.size(), 1u);
  EXPECT_EQ(written->errors[0].owner, "nobody");
  EXPECT_EQ(written->errors[0].repo, "(");
}

// The poll pass writes the same record as discovery and the refresh: the items with their
// state and build, next to the pattern results and discoveries in force.
TEST(MatchedCacheTest, PollPassWritesTheSameRecord) {
  EngineFixture engine;
  engine.gitee_.AddRepo(Namespace::kOrg, "acme", "web");
  engine.gitee_.SetPipelineFiles("acme", "web", {{"ci.yml", {"master"}}});
  engine.gitee_.SetLastBuild("acme", "web", "ci.yml", "master",
                             vantrel::testing::FakeBuild(41).Status("FAILED"));
  Watch(engine, {}, {{"acme", "web", ""}});
  MonitorPeer::ReloadClient(*engine.monitor_);
  // The order is needed: no repository is watched directly, so discovery has nothing to look at
  // until the pattern refresh has put acme/web among the matches.
  MonitorPeer::RefreshMatched(*engine.monitor_, Context::Background());
  MonitorPeer::Discover(*engine.monitor_, Context::Background());
  // A poll pass takes only items due at the time it is given. Five seconds carry the clock past
  // the first slot of the newly discovered item.
  engine.clock_.Advance(seconds(5));

  MonitorPeer::PollDue(*engine.monitor_, Context::Background(), engine.clock_.Now());
  Result<config::MatchedRepos> written = engine.store_->LoadMatched();
  ASSERT_TRUE(written.ok());
  EXPECT_EQ(written->repos, (std::vector<config::Repo>{{"acme", "web", ""}}));
  EXPECT_EQ(written->discoveries,
            (std::vector<config::RepoDiscovery>{{"acme", "web", {{"ci.yml", {"master"}}}}}));
  ASSERT_EQ(written->items.size(), 1u);
  // The state tells only that no build is running; that the build failed is kept in the build's
  // own status.
  EXPECT_EQ(written->items[0].state, "idle");
  ASSERT_TRUE(written->items[0].build.has_value());
  EXPECT_EQ(written->items[0].build->id, 41);
  EXPECT_EQ(written->items[0].build->status, "FAILED");
}

// ---- a write that would change nothing but the time stamp is skipped ----

// The time stamp of the cache file (Unix seconds): the engine's clock when it was last written.
std::int64_t WrittenAt(EngineFixture& engine) {
  Result<config::MatchedRepos> cache = engine.store_->LoadMatched();
  // An unreadable file gives -1, which no clock time in these tests equals, so a comparison fails
  // instead of passing by accident.
  return cache.ok() ? cache->updated_at.UnixSeconds() : -1;
}

// The one item of the cache file with its state and build, as "state ID STATUS".
std::string WrittenItem(EngineFixture& engine) {
  Result<config::MatchedRepos> cache = engine.store_->LoadMatched();
  // This text equals none of the expected strings, so a missing file or a wrong number of items
  // shows up in the failed comparison.
  if (!cache.ok() || cache->items.size() != 1) return "no single item";
  const config::CachedItem& item = cache->items[0];
  if (!item.build) return item.state;
  return item.state + " " + std::to_string(item.build->id) + " " + item.build->status;
}

// A poll pass every 10 s while a build runs: only the passes that change the cached state write.
TEST(MatchedCacheTest, PollPassesWriteOnlyWhatChanged) {
  EngineFixture engine;
  MonitorPeer::ReloadClient(*engine.monitor_);
  engine.gitee_.SetLastBuild("acme", "web", "ci.yml", "master",
                             vantrel::testing::FakeBuild(41).Running());
  // The item is put straight into the engine, so this test needs neither a configuration nor a
  // discovery.
  engine.AddItems({NewItem("acme", "web", "ci.yml", "master")});

  MonitorPeer::PollDue(*engine.monitor_, Context::Background(), engine.clock_.Now());
  // The clock does not move during a pass, so reading it afterwards gives the time the pass ran
  // at.
  const std::int64_t started = engine.clock_.Now().UnixSeconds();
  EXPECT_EQ(WrittenAt(engine), started);
  EXPECT_EQ(WrittenItem(engine), "running 41 RUNNING");

  // Three passes at 10, 20 and 30 seconds find the same running build. With the first pass that
  // makes four requests, while the time stamp stays at the first pass's time.
  for (int pass = 0; pass < 3; ++pass) {
    engine.clock_.Advance(seconds(10));
    MonitorPeer::PollDue(*engine.monitor_, Context::Background(), engine.clock_.Now());
  }
  EXPECT_EQ(engine.gitee_.request_count(), 4u);  // every pass polled the running build
  EXPECT_EQ(WrittenAt(engine), started);

  // The id stays 41, but the state goes from "running" to "idle" and the status from RUNNING to
  // FAILED. The pass 40 seconds after the start therefore writes.
  engine.gitee_.SetLastBuild("acme", "web", "ci.yml", "master",
                             vantrel::testing::FakeBuild(41).Status("FAILED"));
  engine.clock_.Advance(seconds(10));
  MonitorPeer::PollDue(*engine.monitor_, Context::Background(), engine.clock_.Now());
  EXPECT_EQ(WrittenAt(engine), engine.clock_.Now().UnixSeconds());
  EXPECT_EQ(WrittenItem(engine), "idle 41 FAILED");
  // Written before the notification, as always.
  EXPECT_THAT(engine.notifier_->notes(),
              ElementsAre(testing::Notification{
                  "构建失败", "acme/web · ci.yml@master #41\n失败于 构建 › 编译", true}));
}

// Three passes: the first writes build 41, the second finds build 42 but cannot write it, and the
// third finds 42 again. The third has to write although its poll brings nothing new, so the
// comparison must be with what the file holds and not with the previous pass.
TEST(MatchedCacheTest, AFailedWriteIsTriedAgainByTheNextPass) {
  EngineFixture engine;
  MonitorPeer::ReloadClient(*engine.monitor_);
  engine.gitee_.SetLastBuild("acme", "web", "ci.yml", "master",
                             vantrel::testing::FakeBuild(41).Running());
  engine.AddItems({NewItem("acme", "web", "ci.yml", "master")});
  MonitorPeer::PollDue(*engine.monitor_, Context::Background(), engine.clock_.Now());
  const std::int64_t first = engine.clock_.Now().UnixSeconds();

  // A directory where the write puts its temporary file: the next write fails.
  const std::string blocker = engine.store_->MatchedPath() + ".tmp";
  // create_directory returns false if the path already exists, so this also checks that the first
  // write left no temporary file behind.
  ASSERT_TRUE(std::filesystem::create_directory(blocker));
  engine.gitee_.SetLastBuild("acme", "web", "ci.yml", "master",
                             vantrel::testing::FakeBuild(42).Running());
  engine.clock_.Advance(seconds(10));
  MonitorPeer::PollDue(*engine.monitor_, Context::Background(), engine.clock_.Now());
  // The failed write stops at the temporary file, so the cache file still holds the complete
  // earlier record with its old time stamp.
  EXPECT_EQ(WrittenAt(engine), first);
  EXPECT_EQ(WrittenItem(engine), "running 41 RUNNING");

  // The same state again: what failed to be written is written now.
  std::filesystem::remove(blocker);
  engine.clock_.Advance(seconds(10));
  MonitorPeer::PollDue(*engine.monitor_, Context::Background(), engine.clock_.Now());
  EXPECT_EQ(WrittenAt(engine), engine.clock_.Now().UnixSeconds());
  EXPECT_EQ(WrittenItem(engine), "running 42 RUNNING");
}

// The full refresh writes through the same check: a refresh that finds everything as the file
// holds it leaves the file alone.
TEST(MatchedCacheTest, ARefreshThatFindsNothingNewWritesNothing) {
  EngineFixture engine;
  engine.gitee_.SetPipelineFiles("acme", "web", {{"ci.yml", {"master"}}});
  engine.gitee_.SetLastBuild("acme", "web", "ci.yml", "master",
                             vantrel::testing::FakeBuild(41).Status("SUCCESS"));
  Watch(engine, {{"acme", "web", ""}});
  MonitorPeer::RunRefresh(*engine.monitor_, Context::Background());
  // The pass is given a time 5 seconds ahead to reach the new item's first slot, while the
  // engine's clock stays where it is. The time stamp comes from that clock, so the expected value
  // is the unadvanced time.
  MonitorPeer::PollDue(*engine.monitor_, Context::Background(),
                       engine.clock_.Now().Add(seconds(5)));
  const std::int64_t polled = engine.clock_.Now().UnixSeconds();
  ASSERT_EQ(WrittenItem(engine), "idle 41 SUCCESS");
  ASSERT_EQ(WrittenAt(engine), polled);

  // Without moving the clock, a second write would leave the same time stamp and could not be told
  // from no write at all.
  engine.clock_.Advance(seconds(60));
  MonitorPeer::RunRefresh(*engine.monitor_, Context::Background());
  EXPECT_EQ(WrittenAt(engine), polled);

  engine.gitee_.SetLastBuild("acme", "web", "ci.yml", "master",
                             vantrel::testing::FakeBuild(42).Status("SUCCESS"));
  engine.clock_.Advance(seconds(60));
  // The item is known by now, so the full refresh polls it itself, and build 42 reaches the file
  // without a separate poll pass.
  MonitorPeer::RunRefresh(*engine.monitor_, Context::Background());
  EXPECT_EQ(WrittenAt(engine), engine.clock_.Now().UnixSeconds());
  EXPECT_EQ(WrittenItem(engine), "idle 42 SUCCESS");
}

// ---- a failed namespace listing loses nothing ----

void WatchBothNamespaces(EngineFixture& engine) {
  // Both owners are watched through patterns only, so their repositories depend entirely on the
  // namespace listings, which the following tests make fail.
  Watch(engine, {}, {{"acme", ".*", ""}, {"beta", ".*", ""}});
}

// Two namespaces matched by patterns: acme (web, whose build failed, and api) and beta (tool).
void TwoNamespaces(EngineFixture& engine) {
  for (const auto& [owner, repo] : {std::pair{"acme", "web"}, {"acme", "api"}, {"beta", "tool"}}) {
    engine.gitee_.AddRepo(Namespace::kOrg, owner, repo);
    engine.gitee_.SetPipelineFiles(owner, repo, {{"ci.yml", {"master"}}});
    engine.gitee_.SetLastBuild(owner, repo, "ci.yml", "master",
                               vantrel::testing::FakeBuild(7).Status("SUCCESS"));
  }
  // This replaces the successful build 7 that the loop gave acme/web, so it must come after the
  // loop.
  engine.gitee_.SetLastBuild("acme", "web", "ci.yml", "master",
                             vantrel::testing::FakeBuild(8).Status("FAILED"));
  WatchBothNamespaces(engine);
}

// Failures and replies are queued for this one path, so acme's listing can fail while beta's still
// answers.
std::string AcmeListing() { return vantrel::testing::FakeGitee::V5Path("/orgs/acme/repos"); }

void FullRefresh(EngineFixture& engine) {
  MonitorPeer::RunRefresh(*engine.monitor_, Context::Background());
}

// Listed in sorted order, to be compared with SortedKeys.
const std::vector<std::string> kAllThree = {"acme/api|ci.yml|master", "acme/web|ci.yml|master",
                                            "beta/tool|ci.yml|master"};

// The snapshot is ordered for display, which may depend on state and time. Sorting limits these
// checks to which items exist.
std::vector<std::string> SortedKeys(EngineFixture& engine) {
  std::vector<std::string> keys = ItemKeys(engine);
  std::sort(keys.begin(), keys.end());
  return keys;
}

TEST(MatchedCacheTest, AFailedListingKeepsItsMatchesItemsAndNotifiesNothingTwice) {
  EngineFixture engine;
  TwoNamespaces(engine);
  FullRefresh(engine);
  ASSERT_EQ(SortedKeys(engine), kAllThree);
  // The first refresh reports web's failed build once. The notifier collects its titles, so this
  // single entry is the baseline for the later checks.
  ASSERT_EQ(engine.notifier_->titles(), std::vector<std::string>{"构建失败"});

  // The owner's listing is refused (as for an expired token) on every later refresh.
  for (int refresh = 0; refresh < 2; ++refresh) {
    SCOPED_TRACE(refresh);
    // One refusal is queued per refresh, so it has to be queued again in each round.
    engine.gitee_.FailNext(AcmeListing(), {401});
    FullRefresh(engine);
    EXPECT_EQ(SortedKeys(engine), kAllThree);
    const monitor::Snapshot shown = engine.monitor_->Snapshot();
    ASSERT_EQ(shown.repo_errors.size(), 1u);
    EXPECT_EQ(shown.repo_errors[0].owner, "acme");
    EXPECT_EQ(Shown(engine, "acme/web|ci.yml|master").last_build->status, "FAILED");
    // Still one entry: a second would mean that the known failure was taken for a new one after
    // the listing failed.
    EXPECT_EQ(engine.notifier_->titles(), std::vector<std::string>{"构建失败"});
    Result<config::MatchedRepos> written = engine.store_->LoadMatched();
    ASSERT_TRUE(written.ok());
    // The expected order goes by repository name across the owners: api, tool, web.
    EXPECT_EQ(written->repos, (std::vector<config::Repo>{
                                  {"acme", "api", ""}, {"beta", "tool", ""}, {"acme", "web", ""}}));
    EXPECT_EQ(written->items.size(), 3u);
  }
}

// Matches survive a listing that fails, but not one that succeeds without them. The refused
// refresh in between shows that keeping api once does not keep it for good.
TEST(MatchedCacheTest, ASuccessfulListingWithoutARepositoryStillDropsIt) {
  EngineFixture engine;
  TwoNamespaces(engine);
  FullRefresh(engine);
  engine.gitee_.FailNext(AcmeListing(), {401});
  FullRefresh(engine);
  ASSERT_EQ(SortedKeys(engine), kAllThree);

  // The listing answers again, without api.
  engine.gitee_.QueueReplies(
      AcmeListing(), {vantrel::testing::FakeReply(
                         200, R"([{"path": "web", "name": "web", "full_name": "acme/web"}])")});
  // The reply names only web, so acme/api goes, while beta/tool comes from its own listing and
  // stays.
  FullRefresh(engine);
  EXPECT_EQ(SortedKeys(engine),
            (std::vector<std::string>{"acme/web|ci.yml|master", "beta/tool|ci.yml|master"}));
  // The error row left by the refused listing must go once the listing answers.
  EXPECT_THAT(engine.monitor_->Snapshot().repo_errors, IsEmpty());
  EXPECT_EQ(engine.notifier_->titles(), std::vector<std::string>{"构建失败"});
}

// A restart: the items come from the cache, and the first full refresh cannot list acme (offline
// at the start, as far as that namespace goes). They stay, with their cached builds.
TEST(MatchedCacheTest, AFailedListingAtTheStartKeepsTheCachedItems) {
  EngineFixture engine;
  TwoNamespaces(engine);
  FullRefresh(engine);
  // Removes the failure reported by the first refresh, so that whatever is found at the end was
  // raised after the restart.
  engine.notifier_->Clear();

  WatchBothNamespaces(engine);  // a new engine on the same folder
  // The items must be there before the refresh: the new engine knows acme's repositories only from
  // the cache file.
  Start(engine);
  engine.gitee_.FailNext(AcmeListing(), {503, 503, 503, 503});  // the first try and 3 retries
  FullRefresh(engine);
  EXPECT_EQ(SortedKeys(engine), kAllThree);
  // Web's failed build 8 is polled again after the restart, but it is already known from the cache
  // and must not be reported a second time.
  EXPECT_THAT(engine.notifier_->titles(), IsEmpty());
}

// ---- the last completed status comes from the cached build ----

TEST(MatchedCacheTest, NotificationsAfterARestartFollowTheCachedBuild) {
  struct Case {
    std::string name;
    config::BuildInfo cached;
    std::vector<vantrel::testing::FakeBuild> polled;
    std::vector<std::string> want;
  };
  // A success is reported only after a known failure, so a cached RUNNING or CANCELLED build leads
  // to no message. A failure is reported only under a new id: build 6 after a cached failure 5
  // counts, while 5 failing again does not, even when it was seen running in between.
  const std::vector<Case> cases = {
      {"cached failure, then success",
       Build(5, "FAILED"),
       {vantrel::testing::FakeBuild(6).Status("SUCCESS")},
       {"构建恢复成功"}},
      {"cached failure unchanged",
       Build(5, "FAILED"),
       {vantrel::testing::FakeBuild(5).Status("FAILED")},
       {}},
      {"cached failure re-run under its id and failed again",
       Build(5, "FAILED"),
       {vantrel::testing::FakeBuild(5).Running(), vantrel::testing::FakeBuild(5).Status("FAILED")},
       {}},
      {"cached failure, then a new failure",
       Build(5, "FAILED"),
       {vantrel::testing::FakeBuild(6).Status("FAILED")},
       {"构建失败"}},
      {"cached success, then success",
       Build(5, "SUCCESS"),
       {vantrel::testing::FakeBuild(6).Status("SUCCESS")},
       {}},
      {"cached running build, then success: what came before is unknown",
       Build(5, "RUNNING"),
       {vantrel::testing::FakeBuild(5).Status("SUCCESS")},
       {}},
      {"cached cancelled build, then success",
       Build(5, "CANCELLED"),
       {vantrel::testing::FakeBuild(6).Status("SUCCESS")},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    config::MatchedRepos record;
    record.discoveries = {{"acme", "api", {{"ci.yml", {"master"}}}}};
    record.items = {{"acme", "api", "ci.yml", "master", "idle", c.cached}};
    // A new engine for each case keeps titles and items of one case out of the next.
    EngineFixture engine;
    Watch(engine, {{"acme", "api", ""}});
    SaveCache(engine, record);
    Start(engine);
    MonitorPeer::ReloadClient(*engine.monitor_);
    for (const vantrel::testing::FakeBuild& build : c.polled) {
      engine.gitee_.SetLastBuild("acme", "api", "ci.yml", "master", build);
      // Cached items have no poll scheduled, and the clock stands still between the rounds. Making
      // every item due now lets each entry of polled get its own pass.
      MonitorPeer::ResetPollTimes(*engine.monitor_);
      MonitorPeer::PollDue(*engine.monitor_, Context::Background(), engine.clock_.Now());
    }
    EXPECT_EQ(engine.notifier_->titles(), c.want);
  }
}

// Where a cached failure failed survives a restart: the cache keeps it, the item made from the
// cache shows it at once, and the same failure polled again keeps it without asking its status.
TEST(MatchedCacheTest, WhereACachedFailureFailedIsKeptAcrossARestart) {
  config::BuildInfo cached = Build(5, "FAILED");
  // The cached stage and job differ from those the fake server is given below, so the final values
  // show which of the two sources was used.
  cached.failed_stage = "测试";
  cached.failed_job = "接口测试";
  config::MatchedRepos record;
  record.discoveries = {{"acme", "api", {{"ci.yml", {"master"}}}}};
  record.items = {{"acme", "api", "ci.yml", "master", "idle", cached}};
  EngineFixture engine;
  Watch(engine, {{"acme", "api", ""}});
  SaveCache(engine, record);
  Start(engine);
  const std::string key = "acme/api|ci.yml|master";
  ASSERT_NE(Shown(engine, key).last_build, nullptr);
  EXPECT_EQ(Shown(engine, key).last_build->failed_stage, "测试");

  MonitorPeer::ReloadClient(*engine.monitor_);
  engine.gitee_.SetLastBuild("acme", "api", "ci.yml", "master",
                             vantrel::testing::FakeBuild(5).FailedAt("构建", "编译"));
  MonitorPeer::ResetPollTimes(*engine.monitor_);
  MonitorPeer::PollDue(*engine.monitor_, Context::Background(), engine.clock_.Now());
  // The place of a failure would be asked for under a path ending in "/status". No such request
  // may appear, because the cached build 5 already has its place.
  for (const auto& request : engine.gitee_.requests()) {
    EXPECT_FALSE(request.decoded_path.ends_with("/status")) << request.decoded_path;
  }
  const Item shown = Shown(engine, key);
  // Guards the dereferences below, in case the poll had left the item without a build.
  ASSERT_NE(shown.last_build, nullptr);
  EXPECT_EQ(shown.last_build->failed_stage, "测试");
  EXPECT_EQ(shown.last_build->failed_job, "接口测试");
  Result<config::MatchedRepos> written = engine.store_->LoadMatched();
  ASSERT_TRUE(written.ok()) << written.error().message();
  ASSERT_EQ(written->items.size(), 1u);
  ASSERT_TRUE(written->items[0].build.has_value());
  EXPECT_EQ(written->items[0].build->failed_job, "接口测试");
  // The failure was known before the restart, so polling it again raises nothing.
  EXPECT_TRUE(engine.notifier_->notes().empty());
}

}  // namespace
}  // namespace vantrel::monitor
