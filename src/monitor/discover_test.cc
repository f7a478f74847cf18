/*
 * Checks the ref filter and the item builder as plain functions on literal lists, then runs a
 * Monitor's discovery against a fake Gitee server. The discovery tests mostly follow one order:
 * set up what the server lists, call Watch with the explicit entries and the patterns, call
 * Prepare for the client and the pattern expansion, and only then seed old items, arm failures or
 * attach a push recorder. Discover runs after that, and the results are read from the item list,
 * the error rows of a snapshot, the recorded pushes and the matched-repositories cache on disk.
 * Request counters are cleared after Prepare where a count matters, because the expansion sends
 * requests of its own.
 */
#include "monitor/discover.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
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
using std::chrono::seconds;
using ::testing::ElementsAre;
using testing::EngineFixture;
using ::testing::IsEmpty;
using testing::ItemKeys;
using testing::SnapshotRecorder;
using testing::Watch;
using vantrel::testing::FakeBuild;
using vantrel::testing::FakeGitee;
using vantrel::testing::Namespace;

const std::string kFileBranches = "/rest/v5/pipelines/file-branches";

// The same path serves to arm a failure, to hold an answer back and to count requests, so it must
// equal what the client asks for exactly; a differing path would leave a failure unused and a
// count at zero.
std::string FileBranchesPath(const std::string& owner, const std::string& repo) {
  return FakeGitee::GatewayPath(owner, repo, kFileBranches);
}

// ---- FilterBranches ----

struct FilterCase {
  // Becomes the suffix of the generated test name, so it must be unique in the table and made of
  // letters, digits and underscores only.
  std::string name;
  std::string ref;
  // Compared as a whole, so the order of files and of the branches inside each file counts.
  std::vector<config::PipelineFile> kept;
  // Equals the ref only for a literal one; RepoItems later reads a non-empty value as "one item
  // per file".
  std::string item_ref;
  bool is_regexp;
  // Counts branches per file, not distinct names: "dev" in two files gives 2.
  std::size_t matched;
};

class FilterBranchesTest : public ::testing::TestWithParam<FilterCase> {};

// "dev" stands in two files so that the count of matches differs from the count of names, and
// empty.yml has no branch, so that only the empty ref can keep it.
const std::vector<config::PipelineFile> kListed = {
    {"ci.yml", {"master", "dev", "release/1.0"}},
    {"nightly.yml", {"dev"}},
    {"empty.yml", {}},
};

// Owner and name are the same for each case; only the ref varies. The result is asserted to be ok
// before its fields are read, since a failed one has no value to look into.
TEST_P(FilterBranchesTest, KeepsTheAcceptedBranches) {
  const FilterCase& c = GetParam();
  Result<FilteredBranches> got = FilterBranches("acme", "api", c.ref, kListed);
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(got->files, c.kept);
  EXPECT_EQ(got->item_repo, (config::Repo{"acme", "api", c.item_ref}));
  EXPECT_EQ(got->is_regexp, c.is_regexp);
  EXPECT_EQ(got->matched, c.matched);
}

// Two cases traced: "d." covers just the "de" of "dev", so a whole-name match fails and nothing is
// kept, while "master|dev" takes both names from ci.yml and "dev" from nightly.yml, which makes 3.
// Expressions leave item_ref empty even when they match a single branch, as "release/.*" does.
INSTANTIATE_TEST_SUITE_P(
    Refs, FilterBranchesTest,
    ::testing::Values(
        // The empty ref keeps everything as listed, the file without branches too.
        FilterCase{"Empty", "", kListed, "", false, 0},
        FilterCase{
            "Literal", "dev", {{"ci.yml", {"dev"}}, {"nightly.yml", {"dev"}}}, "dev", false, 2},
        FilterCase{"LiteralNowhere", "main", {}, "main", false, 0},
        // A regular expression must match the whole name.
        FilterCase{"Regexp", "release/.*", {{"ci.yml", {"release/1.0"}}}, "", true, 1},
        FilterCase{"RegexpWholeName", "d.", {}, "", true, 0},
        FilterCase{"RegexpAlternatives",
                   "master|dev",
                   {{"ci.yml", {"master", "dev"}}, {"nightly.yml", {"dev"}}},
                   "",
                   true,
                   3},
        FilterCase{"RegexpNothing", "feature/.+", {}, "", true, 0}),
    [](const ::testing::TestParamInfo<FilterCase>& info) { return info.param.name; });

// The message shows the pattern after wrapping. In "^(?:release-()$" the wrapper's closing
// parenthesis closes the one the ref opened, so the outer group stays open and compilation fails.
TEST(FilterBranchesErrorTest, RefThatDoesNotCompile) {
  Result<FilteredBranches> got = FilterBranches("acme", "api", "release-(", kListed);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message(), "missing ): ^(?:release-()$");
}

// ---- RepoItems ----

const Time kNow = Time::FromUnix(1714542310, 0, 8 * 3600);

// The position runs on across files: b.yml's first branch is position 4 and waits 4 seconds, its
// second is position 5 and starts again at 0. A count restarted per file would give 0 and 1 there.
TEST(RepoItemsTest, NewItemsAreStaggeredByPosition) {
  const std::vector<config::PipelineFile> files = {
      {"a.yml", {"b1", "b2", "b3", "b4"}},
      {"b.yml", {"b1", "b2", "b3"}},
  };
  // The empty ref in the item repository selects the path that makes an item per listed branch,
  // and the empty lookup makes each of them new.
  const auto made = RepoItems({"acme", "api", ""}, files, {}, kNow);
  ASSERT_EQ(made.size(), 7u);
  const int offsets[] = {0, 1, 2, 3, 4, 0, 1};
  for (std::size_t i = 0; i < made.size(); ++i) {
    SCOPED_TRACE(made[i]->key);
    EXPECT_EQ(made[i]->next_poll, kNow.Add(seconds(offsets[i])));
    EXPECT_EQ(made[i]->state, "nobuilds");
    EXPECT_EQ(made[i]->last_build, nullptr);
    EXPECT_FALSE(made[i]->refreshing);
  }
  EXPECT_EQ(made[0]->key, "acme/api|a.yml|b1");
  EXPECT_EQ(made[6]->key, "acme/api|b.yml|b3");
}

// b2 comes from the lookup yet uses up position 1, so b3 is due after 2 seconds; counting new
// items only would give 1.
TEST(RepoItemsTest, ReusesItemsByKeyAndCountsThemInTheStagger) {
  auto existing = NewItem("acme", "api", "a.yml", "b2");
  existing->state = "running";
  // 60 seconds lies outside the stagger's 0 to 4, so a due time overwritten by the stagger could
  // not pass unnoticed.
  existing->next_poll = kNow.Add(seconds(60));
  ItemLookup lookup{{existing->key, existing}};

  const auto made = RepoItems({"acme", "api", ""}, {{"a.yml", {"b1", "b2", "b3"}}}, lookup, kNow);
  ASSERT_EQ(made.size(), 3u);
  EXPECT_EQ(made[1], existing);  // the very item, untouched
  EXPECT_EQ(made[1]->state, "running");
  EXPECT_EQ(made[1]->next_poll, kNow.Add(seconds(60)));
  EXPECT_EQ(made[2]->next_poll, kNow.Add(seconds(2)));
  EXPECT_EQ(lookup.size(), 1u);  // new items are not added
}

// With a ref in the item repository the key takes its last part from there and the file's branch
// list is not walked.
TEST(RepoItemsTest, LiteralRefGivesOneItemPerFile) {
  const auto made =
      RepoItems({"acme", "api", "main"}, {{"a.yml", {"main"}}, {"b.yml", {"main"}}}, {}, kNow);
  ASSERT_EQ(made.size(), 2u);
  EXPECT_EQ(made[0]->key, "acme/api|a.yml|main");
  EXPECT_EQ(made[1]->key, "acme/api|b.yml|main");
  EXPECT_EQ(made[1]->ref, "main");
}

// ---- discover against the fake Gitee ----

// Runs the steps of a full refresh that come before discovery.
void Prepare(Monitor& monitor) {
  // The engine has no client until this call, so it comes before the expansion.
  MonitorPeer::ReloadClient(monitor);
  MonitorPeer::RefreshMatched(monitor, Context::Background());
}

// Reads the merged view of a snapshot, not the monitor's separate lists, so a test sees which
// discovery and pattern rows are really shown and in what order.
std::vector<RepoError> Rows(EngineFixture& engine) {
  return engine.monitor_->Snapshot().repo_errors;
}

// Neither Prepare nor ReloadClient is called, so the monitor has no client. The seeded item must
// survive: a missing client is not taken as an empty listing.
TEST(DiscoverTest, WithoutClientChangesNothing) {
  EngineFixture engine;
  Watch(engine, {{"acme", "api", ""}});
  engine.AddItems({NewItem("acme", "api", "ci.yml", "master")});
  MonitorPeer::Discover(*engine.monitor_, Context::Background());
  EXPECT_THAT(ItemKeys(engine), ElementsAre("acme/api|ci.yml|master"));
  EXPECT_EQ(engine.gitee_.request_count(), 0u);
}

// Unlike a missing client, a missing token clears the state. The client is reloaded here without a
// token, and the seeded item and row are there so that the clearing can be seen.
TEST(DiscoverTest, WithoutTokenEmptiesItemsAndRowsWithoutARequest) {
  EngineFixture engine(/*with_token=*/false);
  Watch(engine, {{"acme", "api", ""}});
  engine.AddItems({NewItem("acme", "api", "ci.yml", "master")});
  // Planted directly under the lock, since no earlier discovery ran that could have left a row.
  engine.Locked([&] { MonitorPeer::repo_errs(*engine.monitor_) = {{"acme", "api", "old"}}; });
  SnapshotRecorder pushes;
  pushes.Attach(*engine.monitor_);

  MonitorPeer::ReloadClient(*engine.monitor_);
  MonitorPeer::Discover(*engine.monitor_, Context::Background());
  EXPECT_THAT(ItemKeys(engine), IsEmpty());
  EXPECT_THAT(Rows(engine), IsEmpty());
  EXPECT_EQ(engine.gitee_.request_count(), 0u);
  EXPECT_EQ(pushes.count(), 0u);  // the full refresh pushes when it ends
  // The emptied lists are only flagged as a change, which leaves the push to the caller.
  EXPECT_TRUE(engine.Locked([&] { return MonitorPeer::changed(*engine.monitor_); }));
  // This early way out writes no cache.
  EXPECT_FALSE(std::filesystem::exists(engine.store_->MatchedPath()));
}

// "web-.*" does not match acme's only repository "shop", and "ghost" is an unknown namespace. With
// no explicit entry and no match there is nothing to list, and the pattern row, though stored,
// stays out of the snapshot.
TEST(DiscoverTest, OnlyPatternsAndNoneMatchedShowsNoRowsAtAll) {
  EngineFixture engine;
  engine.gitee_.AddRepo(Namespace::kOrg, "acme", "shop");
  Watch(engine, {}, {{"acme", "web-.*", ""}, {"ghost", "x", ""}});
  Prepare(*engine.monitor_);
  // The expansion found nothing and has a row for the unknown namespace.
  ASSERT_EQ(engine.Locked([&] { return MonitorPeer::pat_errs(*engine.monitor_).size(); }), 1u);
  // Drops the requests of the expansion, so the zero below speaks of Discover alone.
  engine.gitee_.ClearRequests();

  MonitorPeer::Discover(*engine.monitor_, Context::Background());
  EXPECT_THAT(ItemKeys(engine), IsEmpty());
  EXPECT_THAT(Rows(engine), IsEmpty());
  EXPECT_EQ(engine.gitee_.request_count(), 0u);
}

// The same 404 has two outcomes. The explicit entry keeps its old item and gets a row, while the
// repository that came in through a pattern loses its item and gets none.
TEST(DiscoverTest, NotFoundShowsARowForAnExplicitRepositoryAndDropsAMatchedOneSilently) {
  EngineFixture engine;
  // Makes the expansion find acme/web; its listing is failed separately below.
  engine.gitee_.AddRepo(Namespace::kOrg, "acme", "web");
  // acme/api is unknown to the pipeline gateway; acme/web has the pipeline service switched off.
  Watch(engine, {{"acme", "api", ""}}, {{"acme", "web", ""}});
  Prepare(*engine.monitor_);
  engine.gitee_.FailNext(FileBranchesPath("acme", "web"), {404});
  engine.AddItems(
      {NewItem("acme", "api", "ci.yml", "master"), NewItem("acme", "web", "ci.yml", "master")},
      /*due=*/false);

  MonitorPeer::Discover(*engine.monitor_, Context::Background());
  EXPECT_THAT(ItemKeys(engine), ElementsAre("acme/api|ci.yml|master"));
  EXPECT_THAT(Rows(engine), ElementsAre(RepoError{"acme", "api", "流水线不存在或未开通 Gitee Go"}));
  // No record for either: the cache keeps no discovery of them.
  Result<config::MatchedRepos> cached = engine.store_->LoadMatched();
  ASSERT_TRUE(cached.ok());
  EXPECT_THAT(cached->discoveries, IsEmpty());
  // Losing its items does not take the repository out of the matched list; the cache still names
  // it.
  EXPECT_EQ(cached->repos, (std::vector<config::Repo>{{"acme", "web", ""}}));
}

// A 403 says nothing about whether pipelines exist, so nothing is dropped, and even a matched
// repository gets a row. The server would list "dev" as well, so a listing that went through would
// show up as a second key.
TEST(DiscoverTest, OtherFailuresKeepThePreviousItemsOfMatchedRepositoriesToo) {
  EngineFixture engine;
  engine.gitee_.AddRepo(Namespace::kOrg, "acme", "web");
  engine.gitee_.SetPipelineFiles("acme", "web", {{"ci.yml", {"master", "dev"}}});
  Watch(engine, {}, {{"acme", "web", ""}});
  Prepare(*engine.monitor_);
  auto before = engine.AddItems({NewItem("acme", "web", "ci.yml", "master")}, false);
  engine.Locked([&] { before[0]->state = "idle"; });
  engine.gitee_.FailNext(FileBranchesPath("acme", "web"), {403});

  MonitorPeer::Discover(*engine.monitor_, Context::Background());
  EXPECT_THAT(ItemKeys(engine), ElementsAre("acme/web|ci.yml|master"));
  // Compares pointers: the old item itself has to stay, not a new one under the same key.
  EXPECT_EQ(engine.Locked([&] { return MonitorPeer::items(*engine.monitor_)[0]; }), before[0]);
  EXPECT_THAT(Rows(engine),
              ElementsAre(RepoError{"acme", "web", "无权限访问（token 失效或权限不足）"}));
}

TEST(DiscoverTest, RefsOfOneRepositoryListedTwiceShareOneRequest) {
  EngineFixture engine;
  engine.gitee_.SetPipelineFiles("acme", "api",
                                 {{"ci.yml", {"master", "dev", "main"}}, {"f", {"dev"}}});
  Watch(engine, {{"acme", "api", "main"}, {"acme", "api", "dev"}, {"acme", "api", "release/.*"}});
  Prepare(*engine.monitor_);
  engine.gitee_.ClearRequests();

  MonitorPeer::Discover(*engine.monitor_, Context::Background());
  EXPECT_EQ(engine.gitee_.requests(FileBranchesPath("acme", "api")).size(), 1u);
  EXPECT_THAT(ItemKeys(engine),
              ElementsAre("acme/api|ci.yml|main", "acme/api|ci.yml|dev", "acme/api|f|dev"));
  // Only an expression that hits nothing earns this row; a literal ref without a hit stays silent,
  // as EmptyLiteralAndBrokenRefs shows.
  EXPECT_THAT(Rows(engine), ElementsAre(RepoError{
                                "acme", "api", R"(ref 正则 "release/.*" 未命中任何分支或标签)"}));
  // A record is kept per entry, not per repository, and holds the filtered files: f has no "main"
  // and so is missing from the first. The expression without a hit leaves no record.
  Result<config::MatchedRepos> cached = engine.store_->LoadMatched();
  ASSERT_TRUE(cached.ok());
  EXPECT_EQ(cached->discoveries, (std::vector<config::RepoDiscovery>{
                                     {"acme", "api", {{"ci.yml", {"main"}}}},
                                     {"acme", "api", {{"ci.yml", {"dev"}}, {"f", {"dev"}}}},
                                 }));
}

// One repository for each outcome: everything kept, a literal that hits one of two files, a
// literal that hits none, and a ref that does not compile. The broken ref fails its own entry
// only; the other three still finish.
TEST(DiscoverTest, EmptyLiteralAndBrokenRefs) {
  EngineFixture engine;
  engine.gitee_.SetPipelineFiles("acme", "all", {{"f", {"master", "dev"}}});
  engine.gitee_.SetPipelineFiles("acme", "lit", {{"a.yml", {"main", "dev"}}, {"b.yml", {"dev"}}});
  engine.gitee_.SetPipelineFiles("acme", "none", {{"a.yml", {"dev"}}});
  engine.gitee_.SetPipelineFiles("acme", "bad", {{"a.yml", {"dev"}}});
  Watch(engine, {{"acme", "all", ""},
                 {"acme", "lit", "main"},
                 {"acme", "none", "main"},
                 {"acme", "bad", "release-("}});
  Prepare(*engine.monitor_);

  MonitorPeer::Discover(*engine.monitor_, Context::Background());
  std::vector<std::string> keys = ItemKeys(engine);
  std::sort(keys.begin(), keys.end());  // arrival order
  EXPECT_THAT(keys, ElementsAre("acme/all|f|dev", "acme/all|f|master", "acme/lit|a.yml|main"));
  // A literal ref no file lists: no row, no item, but a record with no files.
  EXPECT_THAT(Rows(engine),
              ElementsAre(RepoError{"acme", "bad",
                                    R"(ref 正则 "release-(" 无效: missing ): ^(?:release-()$)"}));
  Result<config::MatchedRepos> cached = engine.store_->LoadMatched();
  ASSERT_TRUE(cached.ok());
  std::vector<std::string> recorded;
  for (const auto& d : cached->discoveries)
    recorded.push_back(d.repo + ":" + std::to_string(d.files.size()));
  // Records follow the arrival of the answers too, so their order is not fixed either.
  std::sort(recorded.begin(), recorded.end());
  // "lit" has one file because b.yml lost its only branch, "none" is recorded with zero files, and
  // "bad" has no record at all.
  EXPECT_THAT(recorded, ElementsAre("all:1", "lit:1", "none:0"));
}

// The three seeded items are a branch no longer listed, a branch still listed and an unwatched
// repository. Only the second survives, with state, build and due time as they were.
TEST(DiscoverTest, ReusesItemsByKeyAndDropsTheRest) {
  EngineFixture engine;
  engine.gitee_.SetPipelineFiles("acme", "api", {{"ci.yml", {"master", "dev"}}});
  Watch(engine, {{"acme", "api", ""}});
  Prepare(*engine.monitor_);
  config::BuildInfo seven;
  seven.id = 7;
  auto build = std::make_shared<const config::BuildInfo>(seven);
  // 90 seconds ahead cannot be confused with a stagger offset.
  const Time later = engine.clock_.Now().Add(seconds(90));
  auto before = engine.AddItems(
      {NewItem("acme", "api", "ci.yml", "gone"), NewItem("acme", "api", "ci.yml", "master"),
       NewItem("other", "repo", "ci.yml", "master")},
      false);
  engine.Locked([&] {
    before[1]->state = "running";
    before[1]->last_build = build;
    before[1]->next_poll = later;
  });

  MonitorPeer::Discover(*engine.monitor_, Context::Background());
  EXPECT_THAT(ItemKeys(engine), ElementsAre("acme/api|ci.yml|master", "acme/api|ci.yml|dev"));
  engine.Locked([&] {
    const auto& items = MonitorPeer::items(*engine.monitor_);
    EXPECT_EQ(items[0], before[1]);
    EXPECT_EQ(items[0]->state, "running");
    EXPECT_EQ(items[0]->last_build, build);
    EXPECT_EQ(items[0]->next_poll, later);
    EXPECT_EQ(items[1]->state, "nobuilds");
    // "dev" is at position 1 after the reused item, hence one second; the clock stands still in
    // this test, so the sum is exact.
    EXPECT_EQ(items[1]->next_poll, engine.clock_.Now().Add(seconds(1)));
  });
}

// Repositories whose keys share a beginning or an end: each result takes out the items of its own
// repository only. Every result pushes, so a wrongly taken item is missed in some push whatever
// the order the answers come in.
TEST(DiscoverTest, EachResultReplacesOnlyTheItemsOfItsOwnRepository) {
  // Each repository already has the one item its listing will yield, so the set of keys should be
  // the same in each push.
  EngineFixture engine;
  // A bare prefix test for "acme/api" would also hit "acme/api-gw|ci.yml|master"; the separator
  // has to be part of the comparison. "ap" and "acme-cn" try the shorter name and the longer
  // owner.
  const std::vector<config::Repo> repos = {
      {"acme", "api", ""}, {"acme", "api-gw", ""}, {"acme", "ap", ""}, {"acme-cn", "api", ""}};
  std::vector<std::shared_ptr<Item>> before;
  for (const config::Repo& repo : repos) {
    engine.gitee_.SetPipelineFiles(repo.owner, repo.repo, {{"ci.yml", {"master"}}});
    before.push_back(NewItem(repo.owner, repo.repo, "ci.yml", "master"));
  }
  // A step of 300 ms per reading exceeds the 250 ms push interval, so no push is held back and
  // each intermediate state can be inspected.
  Watch(engine, repos, {}, [&engine] {
    engine.clock_.Advance(milliseconds(300));
    return engine.clock_.Now();
  });
  Prepare(*engine.monitor_);
  engine.AddItems(before, /*due=*/false);
  SnapshotRecorder pushes;
  pushes.Attach(*engine.monitor_);

  MonitorPeer::Discover(*engine.monitor_, Context::Background());
  // Four results and the final push make five.
  ASSERT_EQ(pushes.count(), repos.size() + 1);
  for (const monitor::Snapshot& pushed : pushes.pushes()) {
    EXPECT_THAT(
        SnapshotRecorder::Keys(pushed),
        ::testing::UnorderedElementsAre("acme/api|ci.yml|master", "acme/api-gw|ci.yml|master",
                                        "acme/ap|ci.yml|master", "acme-cn/api|ci.yml|master"));
  }
  engine.Locked([&] {
    // Compares pointers in any order: each item was taken out and put back as the same object.
    EXPECT_THAT(MonitorPeer::items(*engine.monitor_), ::testing::UnorderedElementsAreArray(before));
  });
}

// acme/api is explicit and unknown to the gateway, which gives the discovery row; the pattern "("
// does not compile, which gives the pattern row. The good pattern beside it still delivers its
// item.
TEST(DiscoverTest, RowsAreDiscoveryRowsThenPatternRows) {
  EngineFixture engine;
  engine.gitee_.AddRepo(Namespace::kOrg, "acme", "web");
  engine.gitee_.SetPipelineFiles("acme", "web", {{"ci.yml", {"master"}}});
  Watch(engine, {{"acme", "api", ""}}, {{"acme", "web", ""}, {"acme", "(", ""}});
  Prepare(*engine.monitor_);

  MonitorPeer::Discover(*engine.monitor_, Context::Background());
  EXPECT_THAT(ItemKeys(engine), ElementsAre("acme/web|ci.yml|master"));
  EXPECT_THAT(Rows(engine), ElementsAre(RepoError{"acme", "api", "流水线不存在或未开通 Gitee Go"},
                                        RepoError{"acme", "(", "无效的正则: missing ): ^(?:()$"}));
}

TEST(DiscoverTest, ResultsAreAppliedInArrivalOrder) {
  EngineFixture engine;
  engine.gitee_.SetPipelineFiles("acme", "slow", {{"ci.yml", {"master"}}});
  engine.gitee_.SetPipelineFiles("acme", "quick", {{"ci.yml", {"master"}}});
  // The first listing asked for is answered only after the second one has been applied.
  const std::string slow_listing = FileBranchesPath("acme", "slow");
  // Must be in place before Discover starts, or the slow listing could be answered first.
  engine.gitee_.Hold(slow_listing);
  Watch(engine, {{"acme", "slow", ""}, {"acme", "quick", ""}});
  Prepare(*engine.monitor_);
  SnapshotRecorder recorder;
  recorder.Attach(*engine.monitor_);

  // Discover returns only when all listings are in, so it needs a thread of its own while this one
  // watches the pushes and opens the gate.
  std::future<void> discovery = std::async(
      std::launch::async, [&] { MonitorPeer::Discover(*engine.monitor_, Context::Background()); });
  // Declared after the future and therefore destroyed before it. The future of std::async blocks
  // in its destructor until the task ends, so with the opposite order a test that left early would
  // wait forever on the held listing.
  struct OpenGate {
    FakeGitee& gitee;
    const std::string& path;
    ~OpenGate() { gitee.Release(path); }  // before discovery is waited for, also on a failure
  } open_gate{engine.gitee_, slow_listing};
  // Waits for a push that holds the quick item alone, which proves that its result was applied
  // while the slow one was pending.
  EXPECT_TRUE(recorder.WaitFor([](const std::vector<monitor::Snapshot>& pushes) {
    return !pushes.empty() && SnapshotRecorder::Keys(pushes.back()) ==
                                  std::vector<std::string>{"acme/quick|ci.yml|master"};
  })) << "the quick result was not applied while the slow one was outstanding";
  engine.gitee_.Release(slow_listing);
  discovery.get();
  // The quick item leads although its entry is second in the list.
  EXPECT_THAT(ItemKeys(engine), ElementsAre("acme/quick|ci.yml|master", "acme/slow|ci.yml|master"));
}

// Twenty repositories are well above the limit, and the delay of 100 ms per answer makes listings
// overlap; without it the requests might finish too fast to show an excess.
TEST(DiscoverTest, AtMostSixListingsAtOnce) {
  EngineFixture engine;
  std::vector<config::Repo> repos;
  for (int i = 0; i < 20; ++i) {
    const std::string name = "r" + std::to_string(i);
    engine.gitee_.SetPipelineFiles("acme", name, {{"ci.yml", {"master"}}});
    repos.push_back({"acme", name, ""});
  }
  engine.gitee_.SetDelay(milliseconds(100));
  Watch(engine, repos);
  Prepare(*engine.monitor_);
  // Forgets the peak left by the expansion. The check below is an upper bound only, so it does not
  // show that six are reached.
  engine.gitee_.ResetMaxInFlight();

  MonitorPeer::Discover(*engine.monitor_, Context::Background());
  EXPECT_EQ(ItemKeys(engine).size(), 20u);
  EXPECT_LE(engine.gitee_.max_in_flight(), 6);
}

// Ten results: with a clock that stands still only the first result and the end push; with a
// clock that moves 300 ms at every reading every result pushes.
TEST(DiscoverTest, PushesAtMostOncePer250Milliseconds) {
  // How far each reading moves the clock, and the pushes expected for ten results: 1 + 1 = 2 when
  // it stands still, 10 + 1 = 11 at 300 ms.
  struct Case {
    milliseconds step;
    std::size_t pushes;
  };
  for (const Case c : {Case{milliseconds(0), 2}, Case{milliseconds(300), 11}}) {
    SCOPED_TRACE(c.step.count());
    EngineFixture engine;
    std::vector<config::Repo> repos;
    for (int i = 0; i < 10; ++i) {
      const std::string name = "r" + std::to_string(i);
      engine.gitee_.SetPipelineFiles("acme", name, {{"ci.yml", {"master"}}});
      repos.push_back({"acme", name, ""});
    }
    // Passed to Watch as the clock; the step is captured by value and the engine, new in each
    // round, by reference.
    Watch(engine, repos, {}, [&engine, step = c.step] {
      engine.clock_.Advance(step);
      return engine.clock_.Now();
    });
    Prepare(*engine.monitor_);
    SnapshotRecorder pushes;
    pushes.Attach(*engine.monitor_);

    MonitorPeer::Discover(*engine.monitor_, Context::Background());
    EXPECT_EQ(pushes.count(), c.pushes);
    // Held-back pushes lose nothing: the final one carries all ten items in both cases.
    EXPECT_EQ(pushes.pushes().back().items.size(), 10u);
  }
}

TEST(DiscoverTest, WritesTheCacheAfterTheFinalPush) {
  EngineFixture engine;
  engine.gitee_.SetPipelineFiles("acme", "api", {{"ci.yml", {"master"}}});
  Watch(engine, {{"acme", "api", ""}});
  MonitorPeer::ReloadClient(*engine.monitor_);  // no expansion: the file does not exist yet
  std::vector<bool> file_at_push;
  SnapshotRecorder pushes;
  // Looks for the file at the moment of each push; looking afterwards could not tell which came
  // first.
  pushes.Attach(*engine.monitor_, [&](const monitor::Snapshot&) {
    file_at_push.push_back(std::filesystem::exists(engine.store_->MatchedPath()));
  });

  MonitorPeer::Discover(*engine.monitor_, Context::Background());
  // Two pushes, one for the single result and one at the end, and the file is absent at both, so
  // it is written later.
  EXPECT_THAT(file_at_push, ElementsAre(false, false));
  Result<config::MatchedRepos> cached = engine.store_->LoadMatched();
  ASSERT_TRUE(cached.ok());
  ASSERT_EQ(cached->items.size(), 1u);
  EXPECT_EQ(cached->items[0],
            (config::CachedItem{"acme", "api", "ci.yml", "master", "nobuilds", {}}));
}

}  // namespace
}  // namespace vantrel::monitor
