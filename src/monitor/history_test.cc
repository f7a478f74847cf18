/*
 * Asks a Monitor for the build history of an item key and checks both sides of the call: the
 * request that reaches the fake Gitee gateway and the list or error that comes back. The shared
 * fixture loads the client first, because without one the call fails before it sends anything. A
 * test then sets the server's records, calls HistoryForKey and compares request parameters or
 * mapped fields. The missing client and the time limit need a different setup and build their own
 * engine.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "base/context.h"
#include "monitor/monitor.h"
#include "monitor/snapshot.h"
#include "monitor/testing/engine_fixture.h"
#include "monitor/testing/monitor_peer.h"

namespace vantrel::monitor {
namespace {

using std::chrono::milliseconds;
using testing::EngineFixture;
using vantrel::testing::FakeBuild;
using vantrel::testing::FakeGitee;

const std::string kHistoryPath =
    FakeGitee::GatewayPath("acme", "shop", "/rest/v5/pipelines/builds/history");

// EngineFixture is a base class so that tests reach its members directly; bases are built before
// the constructor body runs, so monitor_ exists when the client is loaded.
class HistoryTest : public ::testing::Test, public EngineFixture {
 protected:
  HistoryTest() { MonitorPeer::ReloadClient(*monitor_); }
};

// Counts from 1 to 20 pass through and others fall back to 5 instead of the nearest bound: 21 asks
// for 5, not 20. Both edges are in the table.
TEST_F(HistoryTest, CountOutsideOneToTwentyAsksForFive) {
  struct Case {
    std::int64_t count;
    std::string want_page_size;
  };
  const Case cases[] = {{0, "5"}, {-3, "5"}, {21, "5"}, {1, "1"}, {20, "20"}, {7, "7"}};
  gitee_.SetBuildHistory("acme", "shop", "ci.yml", "master", {FakeBuild(1)});
  for (const Case& c : cases) {
    // All cases share one engine, so the log is emptied to keep one request per case.
    gitee_.ClearRequests();
    auto builds = monitor_->HistoryForKey("acme/shop|ci.yml|master", c.count);
    ASSERT_TRUE(builds.ok()) << builds.error().message();
    const auto requests = gitee_.requests(kHistoryPath);
    ASSERT_EQ(requests.size(), 1u) << c.count;
    EXPECT_EQ(requests[0].Param("pageSize"), c.want_page_size) << c.count;
    EXPECT_EQ(requests[0].Param("current"), "1") << c.count;
    EXPECT_EQ(requests[0].Param("fileName"), "ci.yml") << c.count;
    EXPECT_EQ(requests[0].Param("ref"), "master") << c.count;
  }
}

// The first two keys have fewer than two bars and are quoted whole. The other three split well but
// lack an owner or a repository name, so only the part before the first bar is quoted.
TEST_F(HistoryTest, MalformedKeysFailBeforeAnyRequest) {
  struct Case {
    std::string key;
    std::string want;
  };
  const Case cases[] = {
      {"acme/shop|ci.yml", "非法的监控项键: \"acme/shop|ci.yml\""},
      {"acme/shop", "非法的监控项键: \"acme/shop\""},
      {"acme|ci.yml|master", "非法的仓库键: \"acme\""},
      {"/shop|ci.yml|master", "非法的仓库键: \"/shop\""},
      {"acme/|ci.yml|master", "非法的仓库键: \"acme/\""},
  };
  for (const Case& c : cases) {
    auto builds = monitor_->HistoryForKey(c.key, 5);
    ASSERT_FALSE(builds.ok()) << c.key;
    EXPECT_EQ(builds.error().message(), c.want);
  }
  EXPECT_EQ(gitee_.request_count(), 0u);
}

// Only the first two bars separate parts; the rest, "a|b", is the ref.
TEST_F(HistoryTest, ARefWithBarsIsAskedForWhole) {
  gitee_.SetBuildHistory("acme", "shop", "ci.yml", "a|b", {FakeBuild(21).Number(4)});
  auto builds = monitor_->HistoryForKey("acme/shop|ci.yml|a|b", 5);
  ASSERT_TRUE(builds.ok()) << builds.error().message();
  ASSERT_EQ(builds->size(), 1u);
  EXPECT_EQ((*builds)[0].id, 21);
  const auto requests = gitee_.requests(kHistoryPath);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Param("fileName"), "ci.yml");
  EXPECT_EQ(requests[0].Param("ref"), "a|b");
}

// Does not use HistoryTest, whose constructor loads a client. The key is well formed because
// parsing comes first and would otherwise give its own error.
TEST(HistoryWithoutClientTest, SaysTheClientIsNotReady) {
  EngineFixture engine;
  auto builds = engine.monitor_->HistoryForKey("acme/shop|ci.yml|master", 5);
  ASSERT_FALSE(builds.ok());
  EXPECT_EQ(builds.error().message(), "客户端未就绪");
  EXPECT_EQ(engine.gitee_.request_count(), 0u);
}

// "acme/group/shop" splits at the first slash, so the repository is "group/shop". The three
// records cover a finished build, a running one and one without sources.
TEST_F(HistoryTest, MapsTheRecordsInOrderForAnyKey) {
  // No monitored item has this key; the history is fetched all the same.
  gitee_.SetBuildHistory(
      "acme", "group/shop", "ci.yml", "dev",
      {FakeBuild(11).Number(1).Status("FAILED").Message("first").TriggeredBy("bob"),
       FakeBuild(12).Number(2).Running().Message("second").Revision("beef"),
       FakeBuild(13).Number(3).NoSources().TriggeredBy("")});
  auto builds = monitor_->HistoryForKey("acme/group/shop|ci.yml|dev", 5);
  ASSERT_TRUE(builds.ok()) << builds.error().message();
  ASSERT_EQ(builds->size(), 3u);
  // Newest build number first, as the service sends them.
  EXPECT_EQ((*builds)[0].build_number, 3);
  // A record without sources gives empty commit fields, not an error.
  EXPECT_EQ((*builds)[0].commit_message, "");
  EXPECT_EQ((*builds)[0].commit_sha, "");
  EXPECT_EQ((*builds)[0].trigger, "");
  EXPECT_EQ((*builds)[0].branch, "");
  EXPECT_EQ((*builds)[1].id, 12);
  EXPECT_EQ((*builds)[1].status, "RUNNING");
  EXPECT_EQ((*builds)[1].commit_message, "second");
  EXPECT_EQ((*builds)[1].commit_sha, "beef");
  // A running build has no end, so its finish time is zero and its duration 0.
  EXPECT_TRUE((*builds)[1].finished_at.IsZero());
  EXPECT_EQ((*builds)[1].duration_sec, 0);
  EXPECT_EQ((*builds)[2].id, 11);
  EXPECT_EQ((*builds)[2].trigger, "bob");
  EXPECT_EQ((*builds)[2].duration_sec, 60);
  EXPECT_EQ((*builds)[2].branch, "");
  EXPECT_EQ((*builds)[2].started_at, Time::FromUnix(1700000000, 0));
}

// No builds is a success, and the list is written as an empty JSON array, not as null.
TEST_F(HistoryTest, EmptyPageGivesAnEmptyList) {
  gitee_.SetBuildHistory("acme", "shop", "ci.yml", "master", {});
  auto builds = monitor_->HistoryForKey("acme/shop|ci.yml|master", 5);
  ASSERT_TRUE(builds.ok()) << builds.error().message();
  EXPECT_TRUE(builds->empty());
  EXPECT_EQ(BuildListJSON(*builds).dump(), "[]");
}

TEST_F(HistoryTest, ApiErrorsComeBackUnchanged) {
  gitee_.FailNext(kHistoryPath, {404});
  auto builds = monitor_->HistoryForKey("acme/shop|ci.yml|master", 5);
  ASSERT_FALSE(builds.ok());
  EXPECT_EQ(builds.error().message(), "HTTP 404: 404 Not Found");
}

// Builds a second Monitor on the engine's store, as the limit comes in through the options at
// construction.
TEST(HistoryLimitTest, RequestIsBoundedOnItsOwn) {
  EngineFixture engine;
  // A short limit stands in for the 30 seconds; the server would answer much later.
  MonitorOptions options;
  options.clock = engine.clock_.AsFunction();
  options.history_timeout = milliseconds(200);
  config::Config settings = config::DefaultConfig();
  settings.go_api_host = engine.gitee_.go_api_host();
  settings.v5_base = engine.gitee_.v5_base();
  Monitor monitor(engine.store_, std::make_shared<const config::Config>(settings), nullptr,
                  options);
  // The client belongs to the monitor, so this one has to load its own.
  MonitorPeer::ReloadClient(monitor);
  // 60 seconds against a limit of 200 ms, on the history path only. The call passes no context of
  // its own, so the deadline error comes from the limit.
  engine.gitee_.SetDelay(std::chrono::seconds(60), kHistoryPath);
  auto builds = monitor.HistoryForKey("acme/shop|ci.yml|master", 5);
  ASSERT_FALSE(builds.ok());
  EXPECT_TRUE(builds.error().Is(ContextDeadlineExceeded())) << builds.error().message();
}

}  // namespace
}  // namespace vantrel::monitor
