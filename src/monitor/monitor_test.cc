/*
 * Checks the monitor engine one step at a time: a test builds an EngineFixture with a fake Gitee
 * service and a clock it can move, calls a step directly and compares the state left behind.
 * MonitorPeer reaches the engine's internal steps and fields, and the tests touch the shared
 * fields inside Locked. ReloadClient reads the token and makes the client, so it has to run before
 * ValidateAccount can send a request. A step that alters what is shown sets the changed flag,
 * which Fire turns into one numbered snapshot for the update handler.
 */
#include "monitor/monitor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "base/context.h"
#include "config/testing/gated_key_source.h"
#include "giteego/testing/client_peer.h"
#include "monitor/testing/engine_fixture.h"
#include "monitor/testing/monitor_peer.h"

namespace vantrel::monitor {
namespace {

using std::chrono::hours;
using std::chrono::seconds;
using testing::EngineFixture;
using vantrel::testing::FakeBuild;
using vantrel::testing::FakeGitee;
using vantrel::testing::GatedKeySource;
using vantrel::testing::SealerOf;

TEST(MonitorAccountTest, WithoutTokenClearsAccountAndSendsNothing) {
  EngineFixture engine(/*with_token=*/false);
  MonitorPeer::ReloadClient(*engine.monitor_);
  // Stale values are planted first, so the empty strings checked below prove that ValidateAccount
  // cleared them and not merely that they were never set.
  engine.Locked([&] {
    MonitorPeer::account(*engine.monitor_) = "alice";
    MonitorPeer::last_error(*engine.monitor_) = "old";
  });
  MonitorPeer::ValidateAccount(*engine.monitor_, Context::Background());
  EXPECT_EQ(engine.gitee_.request_count(), 0u);
  engine.Locked([&] {
    EXPECT_EQ(MonitorPeer::account(*engine.monitor_), "");
    EXPECT_EQ(MonitorPeer::last_error(*engine.monitor_), "");
    EXPECT_TRUE(MonitorPeer::client(*engine.monitor_).has_value());  // made for an empty token
    EXPECT_EQ(MonitorPeer::client(*engine.monitor_)->token(), "");
  });
}

TEST(MonitorAccountTest, WithoutClientSendsNothing) {
  // This engine has a token, but ReloadClient is left out on purpose: with no client made yet,
  // validation must return without a request and leave the account empty.
  EngineFixture engine;
  MonitorPeer::ValidateAccount(*engine.monitor_, Context::Background());
  EXPECT_EQ(engine.gitee_.request_count(), 0u);
  EXPECT_EQ(engine.monitor_->Snapshot().account, "");
}

TEST(MonitorAccountTest, SuccessThenFailure) {
  EngineFixture engine;
  MonitorPeer::ReloadClient(*engine.monitor_);
  MonitorPeer::ValidateAccount(*engine.monitor_, Context::Background());
  engine.Locked([&] {
    EXPECT_EQ(MonitorPeer::account(*engine.monitor_), "alice");
    EXPECT_EQ(MonitorPeer::last_error(*engine.monitor_), "");
    EXPECT_TRUE(MonitorPeer::changed(*engine.monitor_));
    // Cleared by hand because Fire, which normally clears it, is not called here; otherwise the
    // next validation could not be seen to leave it alone.
    MonitorPeer::changed(*engine.monitor_) = false;
  });
  // Read before the second validation, so exactly one request is expected, carrying the fixture's
  // token as a bearer header.
  const auto requests = engine.gitee_.requests(FakeGitee::V5Path("/user"));
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Header("Authorization"), "Bearer tok");

  // The same account again changes nothing.
  MonitorPeer::ValidateAccount(*engine.monitor_, Context::Background());
  EXPECT_FALSE(engine.Locked([&] { return MonitorPeer::changed(*engine.monitor_); }));

  // Only the next request for this path fails. The 401 must drop the known account, store the
  // message with its prefix and mark a change, because both shown values differ from before.
  engine.gitee_.FailNext(FakeGitee::V5Path("/user"), {401});
  MonitorPeer::ValidateAccount(*engine.monitor_, Context::Background());
  engine.Locked([&] {
    EXPECT_EQ(MonitorPeer::account(*engine.monitor_), "");
    EXPECT_EQ(MonitorPeer::last_error(*engine.monitor_),
              "校验账号失败: HTTP 401: 401 Unauthorized: Access token does not exist");
    EXPECT_TRUE(MonitorPeer::changed(*engine.monitor_));
  });
  // The public snapshot must carry the same error text as the internal field.
  monitor::Snapshot snapshot = engine.monitor_->Snapshot();
  EXPECT_EQ(snapshot.last_error,
            "校验账号失败: HTTP 401: 401 Unauthorized: Access token does not exist");
}

TEST(MonitorAccountTest, EmptyLoginTakesTheDisplayName) {
  EngineFixture engine(/*with_token=*/false);
  // The variable has to be set before ReloadClient, which is where the token is read; validation
  // then uses the client made from it.
  vantrel::testing::ScopedEnv token("GITEE_TOKEN", "nameless");
  // The account registered for this token has an empty login, so the engine must fall back to the
  // display name.
  engine.gitee_.AddAccount("nameless", "", "无名氏");
  MonitorPeer::ReloadClient(*engine.monitor_);
  MonitorPeer::ValidateAccount(*engine.monitor_, Context::Background());
  EXPECT_EQ(engine.monitor_->Snapshot().account, "无名氏");
}

TEST(MonitorAccountTest, ReloadClientTakesTheNewTokenAndHosts) {
  EngineFixture engine(/*with_token=*/false);
  // The first reload leaves a client with an empty token, so the second must replace an existing
  // client and not just fill an empty slot.
  MonitorPeer::ReloadClient(*engine.monitor_);
  vantrel::testing::ScopedEnv token("GITEE_TOKEN", "tok");
  MonitorPeer::ReloadClient(*engine.monitor_);
  engine.Locked([&] {
    const auto& client = MonitorPeer::client(*engine.monitor_);
    // A failed ASSERT returns only from this lambda, which is enough here because every
    // dereference of the optional follows inside it.
    ASSERT_TRUE(client.has_value());
    EXPECT_EQ(client->token(), "tok");
    EXPECT_EQ(giteego::ClientPeer::go_api_host(*client), engine.gitee_.go_api_host());
    EXPECT_EQ(giteego::ClientPeer::v5_base(*client), engine.gitee_.v5_base());
  });
}

TEST(MonitorStateTest, ResetPollTimesMakesEveryItemDueNow) {
  EngineFixture engine;
  auto items = engine.AddItems(
      {NewItem("acme", "a", "ci.yml", "master"), NewItem("acme", "b", "ci.yml", "master")},
      /*due=*/false);
  // Moves the clock off its starting value, so times equal to Now() can only come from the reset.
  // The odd half second would also expose rounding to whole seconds.
  engine.clock_.Advance(std::chrono::milliseconds(2500));
  MonitorPeer::ResetPollTimes(*engine.monitor_);
  engine.Locked([&] {
    for (const auto& item : items) EXPECT_EQ(item->next_poll, engine.clock_.Now());
    // The repository refresh is made due together with the items, not only the polls.
    EXPECT_EQ(MonitorPeer::next_refresh(*engine.monitor_), engine.clock_.Now());
  });
}

TEST(MonitorStateTest, RefreshRequestsCollapseIntoOne) {
  EngineFixture engine;
  engine.monitor_->Refresh();
  engine.monitor_->Refresh();
  engine.monitor_->Refresh();
  // The wake signal holds at most one request: after three calls the first take succeeds and the
  // second finds nothing, so a burst of clicks costs one pass.
  EXPECT_TRUE(MonitorPeer::wake(*engine.monitor_).TryTake());
  EXPECT_FALSE(MonitorPeer::wake(*engine.monitor_).TryTake());
}

TEST(MonitorPushTest, FirePushesOnlyPendingChanges) {
  EngineFixture engine;
  std::vector<monitor::Snapshot> pushed;
  // The handler runs inside Fire on the calling thread, which is why the vector can be checked
  // right after each call without waiting.
  engine.monitor_->SetUpdateHandler([&](monitor::Snapshot s) {
    // The lock is released before the handler runs, so it may ask for a snapshot itself.
    EXPECT_EQ(engine.monitor_->Snapshot().items.size(), s.items.size());
    pushed.push_back(std::move(s));
  });
  MonitorPeer::Fire(*engine.monitor_);
  EXPECT_TRUE(pushed.empty());

  engine.AddItems({NewItem("acme", "a", "ci.yml", "master")});
  // Adding items through the fixture is not relied on to mark a change, so the flag is set here.
  engine.Locked([&] { MonitorPeer::changed(*engine.monitor_) = true; });
  MonitorPeer::Fire(*engine.monitor_);
  // The first call takes the flag and pushes; the second finds it cleared, so one change gives one
  // push.
  MonitorPeer::Fire(*engine.monitor_);
  ASSERT_EQ(pushed.size(), 1u);
  EXPECT_EQ(pushed[0].items.size(), 1u);
  EXPECT_FALSE(engine.Locked([&] { return MonitorPeer::changed(*engine.monitor_); }));
}

TEST(MonitorPushTest, FireWithoutHandlerClearsTheChange) {
  EngineFixture engine;
  engine.Locked([&] { MonitorPeer::changed(*engine.monitor_) = true; });
  // The flag is cleared even though nobody receives the snapshot, so a handler installed later is
  // not handed this old change by the next Fire.
  MonitorPeer::Fire(*engine.monitor_);
  EXPECT_FALSE(engine.Locked([&] { return MonitorPeer::changed(*engine.monitor_); }));
}

TEST(MonitorSnapshotTest, TokenSetFollowsAccountOrTheTokenLastRead) {
  EngineFixture without(/*with_token=*/false);
  MonitorPeer::ReloadClient(*without.monitor_);
  EXPECT_FALSE(without.monitor_->Snapshot().token_set);
  // While an account is known the token counts as set, even if it is gone from the store.
  without.Locked([&] { MonitorPeer::account(*without.monitor_) = "alice"; });
  EXPECT_TRUE(without.monitor_->Snapshot().token_set);

  EngineFixture with;
  MonitorPeer::ReloadClient(*with.monitor_);
  EXPECT_TRUE(with.monitor_->Snapshot().token_set);
  // The snapshot shows the token as the engine last read it; the next read takes the change.
  vantrel::testing::ScopedEnv removed("GITEE_TOKEN", std::nullopt);
  EXPECT_TRUE(with.monitor_->Snapshot().token_set);
  MonitorPeer::ReloadClient(*with.monitor_);
  EXPECT_FALSE(with.monitor_->Snapshot().token_set);
}

// Reading the token may wait for the desktop's Secret Service (here one that keeps the call
// waiting at a gate); the engine reads it without its lock, and a snapshot taken meanwhile
// answers from what the engine knows without asking the service.
TEST(MonitorTokenTest, ASnapshotAnswersWhileTheSecretServiceKeepsATokenReadWaiting) {
  auto keyring = std::make_shared<GatedKeySource>();
  EngineFixture engine(/*with_token=*/false, config::DefaultConfig(), SealerOf(keyring));
  // SaveToken returns an error or nothing, so false means the token was stored.
  ASSERT_FALSE(engine.store_->SaveToken("tok"));
  // Done while the service still answers, so the engine already knows a token is set before the
  // gate closes.
  MonitorPeer::ReloadClient(*engine.monitor_);

  keyring->Set(GatedKeySource::Mode::kHold);
  // Counted after the reload, so only calls made from here on are measured.
  const int calls_before = keyring->calls();
  std::future<void> reading = std::async(std::launch::async, [&] {
    MonitorPeer::ValidateAccount(*engine.monitor_, Context::Background());
  });
  // Declared after the reading future and therefore destroyed before it. The destructor of a
  // future from std::async waits for its task, so if the check below failed with the gate still
  // shut, the test would hang instead of failing.
  struct OpenGate {
    GatedKeySource& keyring;
    ~OpenGate() { keyring.Set(GatedKeySource::Mode::kAnswer); }  // also on a failed check
  } open_gate{*keyring};
  ASSERT_TRUE(keyring->WaitForCallsAbove(calls_before));  // the engine waits for the service

  // Runs on its own thread so that a snapshot blocked on the service can be timed instead of
  // blocking the test.
  std::future<monitor::Snapshot> shown =
      std::async(std::launch::async, [&] { return engine.monitor_->Snapshot(); });
  // A generous bound only turns a snapshot stuck behind the service into a failure.
  const bool answered = shown.wait_for(seconds(20)) == std::future_status::ready;
  EXPECT_TRUE(answered) << "the snapshot waited for the Secret Service";
  // Must come before reading.get(), which waits for the validation that is still held at the gate.
  keyring->Set(GatedKeySource::Mode::kAnswer);
  reading.get();
  EXPECT_TRUE(shown.get().token_set);
  // The one extra call is the token read in ValidateAccount; the snapshot must add none.
  EXPECT_EQ(keyring->calls(), calls_before + 1) << "the snapshot asked the Secret Service";
  EXPECT_EQ(engine.monitor_->Snapshot().account, "alice");
}

TEST(MonitorSnapshotTest, CopiesSortsAndDerivesFromTheEngine) {
  config::Config settings = config::DefaultConfig();
  // With one pinned day, a failure 2 hours old is pinned to the top and one 30 hours old is not.
  settings.pin_failed_days = 1;
  EngineFixture engine(/*with_token=*/false, settings);
  const Time now = engine.clock_.Now();
  // The finish time and duration stay at their defaults, which is why the JSON below shows year 1
  // and 0 for them.
  auto build = [&](std::int64_t id, std::string status, Time started) {
    auto b = std::make_shared<config::BuildInfo>();
    b->id = id;
    b->build_number = id;
    b->status = std::move(status);
    b->started_at = started;
    return b;
  };
  auto quiet = NewItem("acme", "quiet", "ci.yml", "master");
  quiet->state = "idle";
  quiet->last_build = build(1, "SUCCESS", now.Add(-hours(1)));
  auto old_failure = NewItem("acme", "old", "ci.yml", "master");
  old_failure->state = "idle";
  old_failure->last_build = build(2, "FAILED", now.Add(-hours(30)));  // beyond one pinned day
  auto fresh_failure = NewItem("acme", "fresh", "ci.yml", "master");
  fresh_failure->state = "idle";
  fresh_failure->last_build = build(3, "FAILED", now.Add(-hours(2)));
  // Added as quiet, old, fresh, an order that differs from the expected one, so the sort has to do
  // the work.
  engine.AddItems({quiet, old_failure, fresh_failure}, /*due=*/false);
  engine.Locked([&] {
    // The row and the refreshing flag are planted directly, so they can be checked without running
    // a refresh.
    MonitorPeer::repo_errs(*engine.monitor_) = {{"acme", "gone", "流水线不存在或未开通 Gitee Go"}};
    MonitorPeer::refreshing(*engine.monitor_) = true;
  });

  // The first snapshot of this engine, hence seq 1 in the JSON.
  monitor::Snapshot snapshot = engine.monitor_->Snapshot();
  // A later change of the engine does not reach the copy.
  engine.Locked([&] { quiet->state = "error"; });

  // Expected order is fresh (pinned failure), quiet (1 hour old), old (30 hours old). The icon is
  // success because quiet has the newest build, while the tooltip still counts both failures. The
  // clock stands at 13:45:10, so 30 hours earlier is 07:45:10 the day before. Items still read
  // idle although quiet was changed after the copy.
  EXPECT_EQ(
      SnapshotJSON(snapshot).dump(),
      R"({"account":"","tokenSet":false,"items":[)"
      R"({"key":"acme/fresh|ci.yml|master","owner":"acme","repo":"fresh",)"
      R"("fileName":"ci.yml","ref":"master","state":"idle","lastBuild":{"id":3,)"
      R"("buildNumber":3,"status":"FAILED","startedAt":"2024-05-01T11:45:10+08:00",)"
      R"("finishedAt":"0001-01-01T00:00:00Z","durationSec":0,"commitMessage":"",)"
      R"("commitSha":"","branch":"","trigger":"","prIid":0,"prTitle":"","failedStage":"",)"
      R"("failedJob":""}},)"
      R"({"key":"acme/quiet|ci.yml|master","owner":"acme","repo":"quiet",)"
      R"("fileName":"ci.yml","ref":"master","state":"idle","lastBuild":{"id":1,)"
      R"("buildNumber":1,"status":"SUCCESS","startedAt":"2024-05-01T12:45:10+08:00",)"
      R"("finishedAt":"0001-01-01T00:00:00Z","durationSec":0,"commitMessage":"",)"
      R"("commitSha":"","branch":"","trigger":"","prIid":0,"prTitle":"","failedStage":"",)"
      R"("failedJob":""}},)"
      R"({"key":"acme/old|ci.yml|master","owner":"acme","repo":"old",)"
      R"("fileName":"ci.yml","ref":"master","state":"idle","lastBuild":{"id":2,)"
      R"("buildNumber":2,"status":"FAILED","startedAt":"2024-04-30T07:45:10+08:00",)"
      R"("finishedAt":"0001-01-01T00:00:00Z","durationSec":0,"commitMessage":"",)"
      R"("commitSha":"","branch":"","trigger":"","prIid":0,"prTitle":"","failedStage":"",)"
      R"("failedJob":""}}],)"
      R"("repoErrors":[{"owner":"acme","repo":"gone","err":"流水线不存在或未开通 Gitee Go"}],)"
      R"("iconState":"success","tooltip":"Vantrel | 成功 1 · 失败 2 · 运行中 0",)"
      R"("lastRefreshAt":"0001-01-01T00:00:00Z","nextRefreshAt":"0001-01-01T00:00:00Z",)"
      R"("refreshing":true,"seq":1})");
  // The snapshot shares the engine's build records.
  EXPECT_EQ(snapshot.items[1].last_build.get(), quiet->last_build.get());
}

// Every snapshot the engine makes, pushed or asked for, is numbered one higher than the one
// before, so a reader can tell the older of two that overtook each other.
TEST(MonitorTest, SnapshotsAreNumberedInTheOrderTheyAreMade) {
  EngineFixture engine;
  std::vector<std::int64_t> pushed;
  engine.monitor_->SetUpdateHandler(
      [&pushed](monitor::Snapshot snapshot) { pushed.push_back(snapshot.seq); });
  // Asking for a snapshot uses up a number just as a push does, so this one takes 1 and the push
  // below takes 2.
  const std::int64_t first = engine.monitor_->Snapshot().seq;
  engine.Locked([&] { MonitorPeer::changed(*engine.monitor_) = true; });
  MonitorPeer::Fire(*engine.monitor_);
  MonitorPeer::Fire(*engine.monitor_);  // nothing changed: no push, no number
  const std::int64_t last = engine.monitor_->Snapshot().seq;
  EXPECT_EQ(first, 1);
  EXPECT_EQ(pushed, std::vector<std::int64_t>{2});
  // Would be 4 if the second Fire, which had nothing to push, had used up a number.
  EXPECT_EQ(last, 3);
}

}  // namespace
}  // namespace vantrel::monitor
