/*
 * Drives poll passes of the monitor against a fake Gitee service and checks what they leave
 * behind: item state, schedule, notifications, cache file and snapshot. A test serves a build
 * through the fake, makes an item due, calls PollDue with a time, then reads the item under the
 * engine's lock. ReloadClient has to run first, since a pass without a client sends no request.
 * The table tests build a fresh EngineFixture for each row, so no notification, request count or
 * item state carries over to the next one.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "base/context.h"
#include "config/json.h"
#include "monitor/build_info.h"
#include "monitor/monitor.h"
#include "monitor/snapshot.h"
#include "monitor/testing/engine_fixture.h"
#include "monitor/testing/monitor_peer.h"

namespace vantrel::monitor {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using testing::EngineFixture;
using testing::Notification;
using vantrel::testing::FakeBuild;
using vantrel::testing::FakeGitee;

// The engine, the fake service, the clock and the notifier come from EngineFixture as members, and
// the helpers here act on that engine. A test that builds a local EngineFixture cannot use
// PollNow, Copy or StatusRequests for it: they would lock, poll or count on the wrong engine.
class PollTest : public ::testing::Test, public EngineFixture {
 protected:
  // Without a client the passes would send no request and leave the items' state as it was; see
  // PollWithoutClientOnlyClearsRefreshing.
  PollTest() { MonitorPeer::ReloadClient(*monitor_); }

  // The returned pointer is the item the engine itself holds, so tests read and change it under
  // Locked. It is due at once, because AddItems is called without due=false.
  std::shared_ptr<Item> AddShop() {
    return AddItems({NewItem("acme", "shop", "ci.yml", "master")}).front();
  }
  // Makes the item due now and runs one pass.
  void PollNow(const std::shared_ptr<Item>& item) {
    // Needed before a repeated poll: a completed build leaves next_poll at zero and a running one
    // puts it seconds ahead, so the item would otherwise be skipped.
    Locked([&] { item->next_poll = clock_.Now(); });
    MonitorPeer::PollDue(*monitor_, Context::Background(), clock_.Now());
  }
  // Copies the item by value under the lock, so that checks can run after the lock is released.
  // The last_build pointer is copied, not the build behind it.
  Item Copy(const std::shared_ptr<Item>& item) {
    return Locked([&] { return *item; });
  }
  // The requests for status records so far.
  std::size_t StatusRequests() const {
    std::size_t count = 0;
    // Counts by the end of the path: a failed build costs one request ending in /builds/last and
    // one ending in /status, and the second kind is what the tests limit.
    for (const auto& request : gitee_.requests()) {
      if (request.decoded_path.ends_with("/status")) ++count;
    }
    return count;
  }
  // Where the item's latest build failed, as the stage and the job.
  std::pair<std::string, std::string> Where(const std::shared_ptr<Item>& item) {
    // An empty pair comes back both when there is no build and when the build's place is not
    // known, so a test that must tell these apart has to look at last_build itself.
    return Locked([&] {
      // The pair type is spelled out because both returns of the lambda must deduce the same type.
      if (item->last_build == nullptr) return std::pair<std::string, std::string>();
      return std::pair(item->last_build->failed_stage, item->last_build->failed_job);
    });
  }
};

// One build the service reports, in the order the polls see them.
struct Step {
  // Steps with the same id are one build seen again, a new id is another build; the notification
  // rules depend on this difference.
  std::int64_t id;
  std::string status;
};

// Plays each sequence one poll per step and compares all the titles raised. The rules the rows pin
// down: one failure notice per build id, and a recovery notice when a success follows a completed
// failure, with running polls in between making no difference. A cancelled build in between does:
// after 5 FAILED, 6 CANCELLED, 7 SUCCESS the last completed build is no failure, so no recovery is
// raised.
TEST_F(PollTest, NotificationSequences) {
  struct Case {
    std::string name;
    bool on_failure;
    bool on_recovery;
    // A build the item knows without a poll of this run having recorded its status (an item
    // made from the cache records it: matched_cache_test.cc).
    std::shared_ptr<const config::BuildInfo> cached;
    std::vector<Step> steps;
    std::vector<std::string> want;
  };
  // Has the same id as the first step of its row, so that the first poll meets a failure the item
  // already knows and stays silent. The success of build 6 is silent too, as no completed failure
  // was recorded.
  auto cached_failure = std::make_shared<config::BuildInfo>();
  cached_failure->id = 5;
  cached_failure->build_number = 5;
  cached_failure->status = "FAILED";
  // The two switches are independent: with failure notices off the failure is still remembered,
  // and the success of build 6 raises its recovery notice.
  const Case cases[] = {
      {"first poll of a failed build", true, true, nullptr, {{5, "FAILED"}}, {"构建失败"}},
      {"known failed build without its status recorded, unchanged, then success",
       true,
       true,
       cached_failure,
       {{5, "FAILED"}, {6, "SUCCESS"}},
       {}},
      {"failure, running, success",
       true,
       true,
       nullptr,
       {{5, "FAILED"}, {6, "RUNNING"}, {6, "SUCCESS"}},
       {"构建失败", "构建恢复成功"}},
      {"failure, cancelled, success",
       true,
       true,
       nullptr,
       {{5, "FAILED"}, {6, "CANCELLED"}, {7, "SUCCESS"}},
       {"构建失败"}},
      {"failure notifications off",
       false,
       true,
       nullptr,
       {{5, "FAILED"}, {6, "SUCCESS"}},
       {"构建恢复成功"}},
      {"recovery notifications off",
       true,
       false,
       nullptr,
       {{5, "FAILED"}, {6, "SUCCESS"}},
       {"构建失败"}},
      {"re-run under the same id",
       true,
       true,
       nullptr,
       {{5, "FAILED"}, {5, "RUNNING"}, {5, "FAILED"}},
       {"构建失败"}},
      {"failed again under a new id",
       true,
       true,
       nullptr,
       {{5, "FAILED"}, {6, "FAILED"}, {6, "FAILED"}},
       {"构建失败", "构建失败"}},
      {"same success seen twice after a failure",
       true,
       true,
       nullptr,
       {{5, "FAILED"}, {6, "SUCCESS"}, {6, "SUCCESS"}},
       {"构建失败", "构建恢复成功"}},
      {"waiting is running too",
       true,
       true,
       nullptr,
       {{5, "FAILED"}, {6, "WAITTING"}, {6, "SUCCESS"}},
       {"构建失败", "构建恢复成功"}},
      {"a build that ran out of time failed, and success recovers it",
       true,
       true,
       nullptr,
       {{5, "TIMEOUT"}, {6, "RUNNING"}, {6, "SUCCESS"}},
       {"构建失败", "构建恢复成功"}},
      {"a time-out seen again raises nothing more",
       true,
       true,
       nullptr,
       {{5, "TIMEOUT"}, {5, "TIMEOUT"}, {6, "FAILED"}},
       {"构建失败", "构建失败"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    config::Config settings = config::DefaultConfig();
    settings.notifications.on_failure = c.on_failure;
    settings.notifications.on_recovery = c.on_recovery;
    // The settings are handed over at construction, so each row needs an engine of its own.
    EngineFixture engine(true, settings);
    MonitorPeer::ReloadClient(*engine.monitor_);
    auto item = engine.AddItems({NewItem("acme", "shop", "ci.yml", "master")}).front();
    // Null for all rows but one, which leaves the item as one that has not seen a build.
    engine.Locked([&] { item->last_build = c.cached; });
    for (const Step& step : c.steps) {
      FakeBuild build(step.id);
      // Running() also gives the build a stage, which a poll of a running build reads for its
      // summary; the other texts go in as they are.
      if (step.status == "RUNNING") {
        build.Running();
      } else {
        build.Status(step.status);
      }
      engine.gitee_.SetLastBuild("acme", "shop", "ci.yml", "master", build);
      // The item is made due by hand in each step, since after a completed build it is no longer
      // scheduled and the second step would be skipped.
      engine.Locked([&] { item->next_poll = engine.clock_.Now(); });
      MonitorPeer::PollDue(*engine.monitor_, Context::Background(), engine.clock_.Now());
    }
    // Compares the whole list in order, so an extra, a missing or a swapped notice fails the row.
    EXPECT_EQ(engine.notifier_->titles(), c.want);
  }
}

// What each status text the service sends means: a running build, a failure (counted, pinned,
// red when newest, notified once), a success, or another completed build.
TEST(PollStatusTest, EachStatusTextCountsAsTheServiceMeansIt) {
  struct Case {
    std::string status;
    std::string state;  // the item's state after the poll
    // Success, failed and running counts, in this order. With a single item at most one of them is
    // 1.
    std::string tooltip_counts;
    std::string icon;
    std::vector<std::string> notified;
  };
  // TIMEOUT is handled just like FAILED. Cancelled and skipped builds, the empty text and texts
  // the engine does not know end as idle with all counts at 0 and raise nothing, so a new status
  // text from the service would not show up as a failure.
  const Case cases[] = {
      {"SUCCESS", "idle", "成功 1 · 失败 0 · 运行中 0", "success", {}},
      {"FAILED", "idle", "成功 0 · 失败 1 · 运行中 0", "failed", {"构建失败"}},
      {"TIMEOUT", "idle", "成功 0 · 失败 1 · 运行中 0", "failed", {"构建失败"}},
      {"CANCELLED", "idle", "成功 0 · 失败 0 · 运行中 0", "idle", {}},
      {"SKIPPED", "idle", "成功 0 · 失败 0 · 运行中 0", "idle", {}},
      {"WAITTING", "running", "成功 0 · 失败 0 · 运行中 1", "running", {}},
      {"RUNNING", "running", "成功 0 · 失败 0 · 运行中 1", "running", {}},
      {"", "idle", "成功 0 · 失败 0 · 运行中 0", "idle", {}},
      {"PAUSED", "idle", "成功 0 · 失败 0 · 运行中 0", "idle", {}},
      {"timeout", "idle", "成功 0 · 失败 0 · 运行中 0", "idle", {}},  // compared whole
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("status \"" + c.status + "\"");
    EngineFixture engine(true, config::DefaultConfig());
    MonitorPeer::ReloadClient(*engine.monitor_);
    auto item = engine.AddItems({NewItem("acme", "shop", "ci.yml", "master")}).front();
    engine.gitee_.SetLastBuild("acme", "shop", "ci.yml", "master", FakeBuild(5).Status(c.status));
    engine.Locked([&] { item->next_poll = engine.clock_.Now(); });
    MonitorPeer::PollDue(*engine.monitor_, Context::Background(), engine.clock_.Now());

    // Read through the public Snapshot call, so the row covers the counts and the icon as well as
    // the item's own state.
    const Snapshot snapshot = engine.monitor_->Snapshot();
    // An assertion rather than an expectation, because items[0] is read next.
    ASSERT_EQ(snapshot.items.size(), 1u);
    EXPECT_EQ(snapshot.items[0].state, c.state);
    EXPECT_EQ(snapshot.tooltip, "Vantrel | " + c.tooltip_counts);
    EXPECT_EQ(snapshot.icon_state, c.icon);
    EXPECT_EQ(engine.notifier_->titles(), c.notified);
  }
}

// The text shows the build number while the engine remembers the id. The two differ here (id 5
// with number 42, id 6 with number 43), so mixing them up would fail. The failure text has a
// second line with stage and job, the recovery text does not.
TEST_F(PollTest, NotificationTextNamesThePipelineAndBuildNumber) {
  auto item = AddShop();
  gitee_.SetLastBuild("acme", "shop", "ci.yml", "master", FakeBuild(5).Number(42).Status("FAILED"));
  PollNow(item);
  gitee_.SetLastBuild("acme", "shop", "ci.yml", "master",
                      FakeBuild(6).Number(43).Status("SUCCESS"));
  PollNow(item);
  // The last field of each note is cache_written, which must be true: the cache was written before
  // the notice went out.
  EXPECT_EQ(notifier_->notes(),
            (std::vector<Notification>{
                {"构建失败", "acme/shop · ci.yml@master #42\n失败于 构建 › 编译", true},
                {"构建恢复成功", "acme/shop · ci.yml@master #43", true}}));
  // Holds the id of the failure, not its number 42, and the later success does not reset it.
  EXPECT_EQ(Copy(item).notified_failed_for, 5);
  EXPECT_EQ(Copy(item).last_completed_status, "SUCCESS");
}

TEST_F(PollTest, NeverMoreThanSixPollsAtOnceAndNotificationsAfterTheCacheWrite) {
  // Thirteen is two full rounds of six and one more, so the limit is reached while further items
  // still wait for a place.
  constexpr int kItems = 13;
  std::vector<std::shared_ptr<Item>> items;
  for (int i = 0; i < kItems; ++i) {
    const std::string repo = "repo-" + std::to_string(i);
    items.push_back(NewItem("acme", repo, "ci.yml", "master"));
    gitee_.SetLastBuild("acme", repo, "ci.yml", "master", FakeBuild(100 + i).Status("FAILED"));
  }
  AddItems(items);
  // Every request waits at the gate once it has arrived: six polls must be in flight at once, and
  // no seventh may start before one of them has its answer.
  gitee_.Hold();
  // The pass runs on its own thread because it blocks while the gate is held. A future from
  // std::async waits for its task when destroyed, so a test that left early with the gate shut
  // would hang.
  std::future<void> pass = std::async(std::launch::async, [&] {
    MonitorPeer::PollDue(*monitor_, Context::Background(), clock_.Now());
  });
  // Locals are destroyed in reverse order, so being declared after the future makes the gate open
  // first. When the test runs to its end, Release is called twice, once directly and once here.
  struct OpenGate {
    FakeGitee& gitee;
    ~OpenGate() { gitee.Release(); }  // before the pass is waited for, also on a failed check
  } open_gate{gitee_};
  ASSERT_TRUE(gitee_.WaitForInFlight(6, seconds(20)));
  // A seventh poll cannot start while the six wait, so nothing here can fail a bounded pass; the
  // short look only gives a broken bound the time to show itself.
  EXPECT_FALSE(gitee_.WaitForInFlight(7, milliseconds(300)));
  // The first request of each poll asks for the latest build, so six held polls mean exactly six
  // requests.
  EXPECT_EQ(gitee_.request_count(), 6u);
  gitee_.Release();
  // Waits for the whole pass, and would rethrow an exception thrown in it; the checks below need
  // its final results.
  pass.get();

  // The peak over the whole pass, so it also covers the polls started after the gate was opened.
  EXPECT_EQ(gitee_.max_in_flight(), 6);
  // Each failed build's latest record, then its status record (where it failed).
  EXPECT_EQ(gitee_.request_count(), static_cast<std::size_t>(2 * kItems));
  const std::vector<Notification> notes = notifier_->notes();
  ASSERT_EQ(notes.size(), static_cast<std::size_t>(kItems));
  for (const Notification& note : notes) {
    EXPECT_EQ(note.title, "构建失败");
    // Checked on each note: no notice may go out before the cache holds the pass's results.
    EXPECT_TRUE(note.cache_written) << note.body;
  }
}

// Each row starts from an item full of old values (running, an error, build 1, a stage summary,
// refreshing) and polls it once, so a field the poll should replace or clear but does not is
// visible. A denied or missing pipeline keeps the old build and summary beside the new error; an
// answer that there is no build clears both.
TEST_F(PollTest, StateTransitions) {
  struct Case {
    std::string name;
    std::function<void(FakeGitee&)> serve;
    std::string want_state;
    std::string want_err;
    std::int64_t want_build_id;  // 0: no build
    std::string want_stages;
    // True for the running rows: errors, missing builds and completed builds drop out of the
    // schedule until something else makes them due.
    bool want_scheduled;
  };
  // The request for the latest build, which the first two rows make fail.
  const std::string path = FakeGitee::GatewayPath("acme", "shop", "/rest/v5/pipelines/builds/last");
  const Case cases[] = {
      {"query denied", [&](FakeGitee& g) { g.FailNext(path, {403}); }, "error",
       "无权限访问（token 失效或权限不足）", 1, "阶段 1/3", false},
      {"pipeline missing", [&](FakeGitee& g) { g.FailNext(path, {404}); }, "error",
       "流水线不存在或未开通 Gitee Go", 1, "阶段 1/3", false},
      {"no build", [](FakeGitee& g) { g.SetNoBuild("acme", "shop", "ci.yml", "master"); },
       "nobuilds", "", 0, "", false},
      {"running with stages",
       [](FakeGitee& g) {
         // The build's record brings its own stages, so the summary 阶段 0/1 needs no status
         // request.
         g.SetLastBuild("acme", "shop", "ci.yml", "master", FakeBuild(2).Running());
       },
       "running", "", 2, "阶段 0/1", true},
      {"running without stages, status known",
       [](FakeGitee& g) {
         g.SetLastBuild("acme", "shop", "ci.yml", "master", FakeBuild(3).Running().NoStages());
         // With no stages in the build's record the summary comes from the status record: one of
         // the three stages is SUCCESS, giving 1/3. A FAILED job and a FAILED stage without jobs
         // are both present, and the summary shows one failure, not two.
         g.SetBuildStatus("acme", "shop", 3, nlohmann::json::parse(R"({
             "id": 3, "status": "RUNNING", "stages": [
               {"id": 1, "name": "build", "status": "SUCCESS", "jobs": [[{"id": 1, "status": "FAILED"}]]},
               {"id": 2, "name": "test", "status": "FAILED", "jobs": []},
               {"id": 3, "name": "deploy", "status": "WAITTING"}]})"));
       },
       "running", "", 3, "阶段 1/3 · 失败 1", true},
      {"running without stages, status request fails",
       [](FakeGitee& g) {
         g.SetLastBuild("acme", "shop", "ci.yml", "master", FakeBuild(4).Running().NoStages());
         // The build moves on to id 4 and the item stays running and scheduled, without an error.
         // The summary 阶段 1/3 is the one it had before the poll, kept because no newer one could
         // be fetched.
         g.FailNext(FakeGitee::GatewayPath("acme", "shop", "/rest/v5/pipelines/builds/4/status"),
                    {404});
       },
       "running", "", 4, "阶段 1/3", true},
      {"completed",
       [](FakeGitee& g) {
         g.SetLastBuild("acme", "shop", "ci.yml", "master", FakeBuild(5).Status("CANCELLED"));
       },
       "idle", "", 5, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineFixture engine;
    MonitorPeer::ReloadClient(*engine.monitor_);
    auto item = engine.AddItems({NewItem("acme", "shop", "ci.yml", "master")}).front();
    auto previous = std::make_shared<config::BuildInfo>();
    previous->id = 1;
    previous->status = "RUNNING";
    // Filled in one step under the lock, before the service is set up and the pass runs.
    engine.Locked([&] {
      item->state = "running";
      item->err = "old error";
      item->last_build = previous;
      item->stages_summary = "阶段 1/3";
      item->refreshing = true;
    });
    c.serve(engine.gitee_);
    const Time polled_at = engine.clock_.Now();
    MonitorPeer::PollDue(*engine.monitor_, Context::Background(), polled_at);

    const Item got = engine.Locked([&] { return *item; });
    EXPECT_EQ(got.state, c.want_state);
    EXPECT_EQ(got.err, c.want_err);
    // The old build has id 1 and the fake's builds have 2 to 5, so the id tells a kept build from
    // a new one, and 0 means it was cleared.
    EXPECT_EQ(got.last_build ? got.last_build->id : 0, c.want_build_id);
    EXPECT_EQ(got.stages_summary, c.want_stages);
    EXPECT_FALSE(got.refreshing);
    // A running build is polled again ten seconds after the time given to PollDue; the zero Time
    // means not scheduled.
    EXPECT_EQ(got.next_poll, c.want_scheduled ? polled_at.Add(seconds(10)) : Time());
    // The state pushed after the pass tells when the next poll comes (none for a completed build).
    EXPECT_EQ(engine.Locked([&] { return MonitorPeer::next_refresh(*engine.monitor_); }),
              got.next_poll);
    // Set in the failing rows too, since an error also has to reach the pages.
    EXPECT_TRUE(engine.Locked([&] { return MonitorPeer::changed(*engine.monitor_); }));
  }
}

TEST_F(PollTest, RunningIntervalFallsBackBelowThreeSeconds) {
  struct Case {
    std::int64_t running_seconds;
    std::int64_t want;
  };
  // A value below 3 is replaced by 10, not raised to 3: 2 gives 10 while 3 gives 3.
  const Case cases[] = {{1, 10}, {2, 10}, {3, 3}, {45, 45}};
  for (const Case& c : cases) {
    config::Config settings = config::DefaultConfig();
    settings.intervals.running_seconds = c.running_seconds;
    EngineFixture engine(true, settings);
    MonitorPeer::ReloadClient(*engine.monitor_);
    auto item = engine.AddItems({NewItem("acme", "shop", "ci.yml", "master")}).front();
    engine.gitee_.SetLastBuild("acme", "shop", "ci.yml", "master", FakeBuild(2).Running());
    const Time at = engine.clock_.Now();
    MonitorPeer::PollDue(*engine.monitor_, Context::Background(), at);
    EXPECT_EQ(engine.Locked([&] { return item->next_poll; }), at.Add(seconds(c.want)))
        << c.running_seconds;
  }
}

// An item is due when its next_poll is set and not later than the time passed in: three seconds
// ago and exactly now are polled, two seconds ahead is not, and a zero time means unscheduled
// rather than long overdue.
TEST_F(PollTest, DueScanSchedulesAndSkips) {
  const Time now = clock_.Now();
  auto due_earlier = NewItem("acme", "a", "ci.yml", "master");
  auto due_exactly = NewItem("acme", "b", "ci.yml", "master");
  auto later = NewItem("acme", "c", "ci.yml", "master");
  auto unscheduled = NewItem("acme", "d", "ci.yml", "master");
  due_earlier->next_poll = now.Add(-seconds(3));
  due_exactly->next_poll = now;
  later->next_poll = now.Add(seconds(2));
  // With due=false the times set by hand above stay in place.
  AddItems({due_earlier, due_exactly, later, unscheduled}, /*due=*/false);
  for (const char* repo : {"a", "b", "c", "d"}) {
    gitee_.SetLastBuild("acme", repo, "ci.yml", "master", FakeBuild(1).Status("SUCCESS"));
  }
  // Sets the clock apart from the time passed to the pass, so the checks can tell which of the two
  // is used: scheduling goes by the argument, last_refresh by the clock, now 1.5 seconds ahead.
  clock_.Advance(milliseconds(1500));
  MonitorPeer::PollDue(*monitor_, Context::Background(), now);

  std::vector<std::string> asked;
  for (const auto& request : gitee_.requests()) asked.push_back(request.decoded_path);
  // Polls run side by side, so the order of the requests is not fixed.
  std::sort(asked.begin(), asked.end());
  EXPECT_EQ(asked,
            (std::vector<std::string>{"/acme/a/gitee-go/ipipe/rest/v5/pipelines/builds/last",
                                      "/acme/b/gitee-go/ipipe/rest/v5/pipelines/builds/last"}));
  Locked([&] {
    // The earliest poll after the pass: the polled builds completed, so the waiting item's.
    EXPECT_EQ(MonitorPeer::next_refresh(*monitor_), now.Add(seconds(2)));
    EXPECT_TRUE(MonitorPeer::last_refresh(*monitor_).Identical(clock_.Now()));
    EXPECT_EQ(later->next_poll, now.Add(seconds(2)));
    // The state a new item starts with, still there because this one was not polled.
    EXPECT_EQ(later->state, "nobuilds");
    EXPECT_TRUE(unscheduled->next_poll.IsZero());
    EXPECT_EQ(due_earlier->state, "idle");
  });
}

// A pass with no item due still updates next_refresh and last_refresh, but sends no request,
// writes no cache file and leaves changed alone.
TEST_F(PollTest, PassWithNothingDueAsksNothingWritesNothingAndMarksNothing) {
  auto item = AddShop();
  // The item was added as due, so it is moved ahead; changed is cleared so that only the pass
  // could set it again.
  Locked([&] {
    item->next_poll = clock_.Now().Add(seconds(5));
    MonitorPeer::changed(*monitor_) = false;
  });
  MonitorPeer::PollDue(*monitor_, Context::Background(), clock_.Now());
  EXPECT_EQ(gitee_.request_count(), 0u);
  EXPECT_FALSE(std::filesystem::exists(store_->MatchedPath()));
  Locked([&] {
    EXPECT_FALSE(MonitorPeer::changed(*monitor_));
    EXPECT_EQ(MonitorPeer::next_refresh(*monitor_), clock_.Now().Add(seconds(5)));
    EXPECT_TRUE(MonitorPeer::last_refresh(*monitor_).Identical(clock_.Now()));
  });

  // No item scheduled at all: next_refresh_ becomes zero.
  Locked([&] { item->next_poll = Time(); });
  MonitorPeer::PollDue(*monitor_, Context::Background(), clock_.Now());
  EXPECT_TRUE(Locked([&] { return MonitorPeer::next_refresh(*monitor_); }).IsZero());
}

// The cache is written from the engine's whole state, not just from what was polled: shop is
// polled in this pass, api is not, and both are stored.
TEST_F(PollTest, PassWritesTheCacheFromTheEngineState) {
  auto shop = AddShop();
  auto api = AddItems({NewItem("acme", "api", "ci.yml", "dev")}, /*due=*/false).front();
  // Puts pattern results into the engine by hand. Only api is in pat_repos, so the check of
  // cache->repos shows that this list is not built from the items, where shop is present as well.
  Locked([&] {
    MonitorPeer::pat_repos(*monitor_) = {{"acme", "api", ""}};
    MonitorPeer::pat_errs(*monitor_) = {{"ghost", "api-.*", "空间 ghost 不存在"}};
    MonitorPeer::discs(*monitor_) = {{"acme", "api", {{"ci.yml", {"dev"}}}}};
  });
  gitee_.SetLastBuild("acme", "shop", "ci.yml", "master",
                      FakeBuild(8).Status("SUCCESS").Message("ok"));
  MonitorPeer::PollDue(*monitor_, Context::Background(), clock_.Now());

  Result<config::MatchedRepos> cache = store_->LoadMatched();
  ASSERT_TRUE(cache.ok()) << cache.error().message();
  EXPECT_EQ(cache->repos, (std::vector<config::Repo>{{"acme", "api", ""}}));
  EXPECT_EQ(cache->errors,
            (std::vector<config::MatchedError>{{"ghost", "api-.*", "空间 ghost 不存在"}}));
  ASSERT_EQ(cache->discoveries.size(), 1u);
  // Items keep the order in which they were added, which the indexes below rely on.
  ASSERT_EQ(cache->items.size(), 2u);
  EXPECT_EQ(cache->items[0].owner, "acme");
  EXPECT_EQ(cache->items[0].repo, "shop");
  EXPECT_EQ(cache->items[0].state, "idle");
  ASSERT_TRUE(cache->items[0].build.has_value());
  // The stored build must survive writing and loading with all compared fields equal to the one in
  // memory.
  EXPECT_EQ(*cache->items[0].build, *Copy(shop).last_build);
  EXPECT_EQ(cache->items[1].repo, "api");
  EXPECT_EQ(cache->items[1].ref, "dev");
  EXPECT_EQ(cache->items[1].state, "nobuilds");
  // An item without a build is stored with the field left out rather than with an empty build.
  EXPECT_FALSE(cache->items[1].build.has_value());
  (void)api;
}

TEST_F(PollTest, PollWithoutClientOnlyClearsRefreshing) {
  EngineFixture engine;  // ReloadClient never ran
  // Added to the local engine, as the fixture's own one already has a client.
  auto item = engine.AddItems({NewItem("acme", "shop", "ci.yml", "master")}).front();
  const Time scheduled = engine.clock_.Now();
  engine.Locked([&] { item->refreshing = true; });
  MonitorPeer::PollDue(*engine.monitor_, Context::Background(), scheduled);
  EXPECT_EQ(engine.gitee_.request_count(), 0u);
  engine.Locked([&] {
    EXPECT_FALSE(item->refreshing);
    // The schedule is untouched, so the item stays due and is taken up by a later pass once there
    // is a client.
    EXPECT_EQ(item->next_poll, scheduled);
    EXPECT_EQ(item->state, "nobuilds");
    EXPECT_TRUE(MonitorPeer::changed(*engine.monitor_));
  });
}

// In UTF-8 the message is 79 single bytes and two characters of three bytes each, 85 in all. The
// cut falls within 中, at bytes 80 to 82, and the whole character is dropped, since part of it
// would be invalid UTF-8.
TEST_F(PollTest, CutCommitMessageStaysValidText) {
  auto item = AddShop();
  gitee_.SetLastBuild("acme", "shop", "ci.yml", "master",
                      FakeBuild(9).Message(std::string(79, 'a') + "中文").NoSources());
  PollNow(item);
  const Item got = Copy(item);
  // Stops the test before the pointer is followed.
  ASSERT_NE(got.last_build, nullptr);
  EXPECT_EQ(got.last_build->commit_message, std::string(79, 'a'));
}

// Where a build failed is asked once per failed (or timed-out) build, by the poll that first sees
// it fail; never while it runs, never again for the same failure; the notification ends with it.
TEST_F(PollTest, WhereABuildFailedIsAskedOnceWhenThePollFirstSeesItFail) {
  using Place = std::pair<std::string, std::string>;
  auto item = AddShop();
  gitee_.SetLastBuild("acme", "shop", "ci.yml", "master", FakeBuild(7).Number(70).Running());
  PollNow(item);
  EXPECT_EQ(StatusRequests(), 0u);  // the running build's record has its stages

  gitee_.SetLastBuild("acme", "shop", "ci.yml", "master",
                      FakeBuild(7).Number(70).FailedAt("测试", "接口测试"));
  // The same id 7 goes from running to failed, so the question is triggered by the failure and not
  // by a new id.
  PollNow(item);
  EXPECT_EQ(StatusRequests(), 1u);
  EXPECT_EQ(Where(item), Place("测试", "接口测试"));
  // These polls read the latest build again without asking for its status, so the place must be
  // carried over from the build the item already had.
  PollNow(item);
  PollNow(item);
  EXPECT_EQ(StatusRequests(), 1u);
  EXPECT_EQ(Where(item), Place("测试", "接口测试"));

  gitee_.SetLastBuild("acme", "shop", "ci.yml", "master",
                      FakeBuild(8).Number(71).FailedAt("部署", "发布", "TIMEOUT"));
  PollNow(item);
  // A new id is a new failure, so the count rises by one, and a time-out is asked about like a
  // failure.
  EXPECT_EQ(StatusRequests(), 2u);
  EXPECT_EQ(Where(item), Place("部署", "发布"));
  // A later success knows nothing of failures and asks nothing.
  gitee_.SetLastBuild("acme", "shop", "ci.yml", "master", FakeBuild(9).Number(72));
  PollNow(item);
  EXPECT_EQ(StatusRequests(), 2u);
  EXPECT_EQ(Where(item), Place());

  // Seven polls raised three notices: the running build and the two repeated polls add none.
  EXPECT_EQ(notifier_->notes(),
            (std::vector<Notification>{
                {"构建失败", "acme/shop · ci.yml@master #70\n失败于 测试 › 接口测试", true},
                {"构建失败", "acme/shop · ci.yml@master #71\n失败于 部署 › 发布", true},
                {"构建恢复成功", "acme/shop · ci.yml@master #72", true}}));
  // The snapshot carries it to the pages.
  gitee_.SetLastBuild("acme", "shop", "ci.yml", "master",
                      FakeBuild(10).Number(73).FailedAt("测试", "接口测试"));
  // Done after the notices were compared, so the one raised by build 10 is not in that list.
  PollNow(item);
  const nlohmann::json shown = SnapshotJSON(monitor_->Snapshot())["items"][0]["lastBuild"];
  EXPECT_EQ(shown["failedStage"], "测试");
  EXPECT_EQ(shown["failedJob"], "接口测试");
}

// A status request that fails (the record is gone, access is refused, the gateway answers an error)
// leaves the failure without its place: the build still shows failed, is notified without the line,
// and is not asked about again; the next failed build is.
TEST_F(PollTest, AFailedStatusRequestLeavesWhereUnknownWithoutRetrying) {
  // Names build 5, so the request for build 6 at the end of each row is not affected.
  const std::string status_path =
      FakeGitee::GatewayPath("acme", "shop", "/rest/v5/pipelines/builds/5/status");
  struct Case {
    std::string name;
    std::function<void(FakeGitee&)> fail;
  };
  const Case cases[] = {
      {"not found", [&](FakeGitee& g) { g.FailNext(status_path, {404}); }},
      {"refused", [&](FakeGitee& g) { g.FailNext(status_path, {403}); }},
      {"the gateway's error envelope",
       [&](FakeGitee& g) { g.SetEnvelopeError(status_path, 500, "系统繁忙"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineFixture engine;
    MonitorPeer::ReloadClient(*engine.monitor_);
    auto item = engine.AddItems({NewItem("acme", "shop", "ci.yml", "master")}).front();
    // The fake does have a place for this failure, so an empty stage and job below can only come
    // from the failed request.
    engine.gitee_.SetLastBuild("acme", "shop", "ci.yml", "master",
                               FakeBuild(5).FailedAt("测试", "接口测试"));
    c.fail(engine.gitee_);
    // The same steps as PollNow and StatusRequests, but on this row's engine.
    const auto poll = [&] {
      engine.Locked([&] { item->next_poll = engine.clock_.Now(); });
      MonitorPeer::PollDue(*engine.monitor_, Context::Background(), engine.clock_.Now());
    };
    const auto asked = [&] {
      std::size_t count = 0;
      for (const auto& request : engine.gitee_.requests()) {
        if (request.decoded_path.ends_with("/status")) ++count;
      }
      return count;
    };
    poll();
    const std::size_t first = asked();
    EXPECT_EQ(first, 1u);
    const Item got = engine.Locked([&] { return *item; });
    EXPECT_EQ(got.state, "idle");
    ASSERT_NE(got.last_build, nullptr);
    EXPECT_EQ(got.last_build->status, "FAILED");
    EXPECT_EQ(got.last_build->failed_stage, "");
    EXPECT_EQ(got.last_build->failed_job, "");
    // The latest build itself was read, so the failed side request does not become an error of the
    // item.
    EXPECT_EQ(got.err, "");
    poll();
    poll();
    // Three polls, still one status request: a failure whose place stayed unknown counts as asked.
    EXPECT_EQ(asked(), first);
    EXPECT_EQ(engine.notifier_->notes(),
              (std::vector<Notification>{{"构建失败", "acme/shop · ci.yml@master #5", true}}));

    engine.gitee_.SetLastBuild("acme", "shop", "ci.yml", "master",
                               FakeBuild(6).FailedAt("构建", "编译"));
    poll();
    // One request for build 5 and one for build 6, whose answer fills in the job.
    EXPECT_EQ(asked(), 2u);
    EXPECT_EQ(engine.Locked([&] { return item->last_build->failed_job; }), "编译");
  }
}

}  // namespace
}  // namespace vantrel::monitor
