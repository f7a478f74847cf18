/*
 * Drives Timeline with explicit moments instead of a real clock, so that each phase boundary can
 * be checked to the millisecond. The tests share one base time and one three-stage timing, which
 * some of them adjust before building a timeline. They call AdvanceTo or StartNow to create
 * builds, then compare the phases, the rendered JSON and the next change with values worked out by
 * hand.
 */
#include "timeline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantrel::sim {
namespace {

constexpr std::int64_t kStart = 1700000000000;

// A build of this timing queues until 5000, starts its stages at 5000, 15000 and 25000 and ends at
// 35000, well before the next start at 60000. With no history and the default offset of 0, the
// first build starts exactly at the timeline's start_ms.
Timing ThreeStages() {
  Timing timing;
  timing.every_ms = 60000;
  timing.queued_ms = 5000;
  timing.stage_ms = 10000;
  timing.stages = {"构建", "测试", "部署"};
  timing.outcomes = {"SUCCESS", "FAILED", "CANCELLED"};
  timing.history = 0;
  return timing;
}

// The record is kept in a local because the loop refers to elements inside it.
std::vector<std::string> StageStatuses(const testing::FakeBuild& build) {
  std::vector<std::string> statuses;
  const nlohmann::json record = build.ToJson();
  for (const auto& stage : record["stages"]) statuses.push_back(stage["status"]);
  return statuses;
}

TEST(TimelineTest, ABuildWaitsRunsEachStageAndEndsWithItsOutcome) {
  Timeline timeline(ThreeStages(), kStart, 100000);
  // A start equal to now_ms counts as started, so this adds exactly one build.
  timeline.AdvanceTo(kStart);
  ASSERT_EQ(timeline.builds().size(), 1u);
  const SimBuild build = timeline.builds().front();
  EXPECT_EQ(build.number, 1);
  EXPECT_EQ(build.id, 100001);

  struct Case {
    std::int64_t at;
    std::string status;
    std::vector<std::string> stages;
  };
  // The moments sit on both sides of the boundaries: 4999 is the last queued millisecond and 5000
  // the first running one, while 34999 is still in the last stage and 35000 has ended.
  const std::vector<Case> cases = {
      {0, "WAITTING", {"WAITTING", "WAITTING", "WAITTING"}},
      {4999, "WAITTING", {"WAITTING", "WAITTING", "WAITTING"}},
      {5000, "RUNNING", {"RUNNING", "WAITTING", "WAITTING"}},
      {15000, "RUNNING", {"SUCCESS", "RUNNING", "WAITTING"}},
      {34999, "RUNNING", {"SUCCESS", "SUCCESS", "RUNNING"}},
      {35000, "SUCCESS", {"SUCCESS", "SUCCESS", "SUCCESS"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at);
    // The timeline is not advanced again here: Render needs just the build and a moment.
    const testing::FakeBuild record = timeline.Render(build, kStart + c.at);
    const auto json = record.ToJson();
    EXPECT_EQ(json["status"], c.status);
    EXPECT_EQ(StageStatuses(record), c.stages);
    EXPECT_EQ(json["startTime"], kStart);
    if (c.status == "SUCCESS") {
      EXPECT_EQ(json["endTime"], kStart + 35000);
    } else {
      EXPECT_TRUE(json["endTime"].is_null());
    }
  }
}

TEST(TimelineTest, ScheduledBuildsTakeTheOutcomesInTurnAndFailInTheirLastStage) {
  Timeline timeline(ThreeStages(), kStart, 0);
  // This is the moment the fifth build ends: starts 0 to 240000 have passed and the one at 300000
  // has not. Three outcomes serve five builds, so build 3 wraps to SUCCESS and build 4 to FAILED.
  timeline.AdvanceTo(kStart + 4 * 60000 + 35000);
  ASSERT_EQ(timeline.builds().size(), 5u);
  const std::vector<std::string> expected = {"SUCCESS", "FAILED", "CANCELLED", "SUCCESS", "FAILED"};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const SimBuild& build = timeline.builds()[i];
    EXPECT_EQ(build.start_ms, kStart + static_cast<std::int64_t>(i) * 60000);
    // Ten minutes in, even the last build, which ended at 275000, shows its outcome.
    const testing::FakeBuild record = timeline.Render(build, kStart + 10 * 60000);
    EXPECT_EQ(record.ToJson()["status"], expected[i]);
    EXPECT_EQ(StageStatuses(record), (std::vector<std::string>{"SUCCESS", "SUCCESS", expected[i]}));
  }
}

TEST(TimelineTest, HistoryIsScheduledBeforeTheStart) {
  Timing timing = ThreeStages();
  timing.history = 3;
  Timeline timeline(timing, kStart, 0);
  timeline.AdvanceTo(kStart);
  ASSERT_EQ(timeline.builds().size(), 4u);  // three before the start, one at it
  EXPECT_EQ(timeline.builds().front().start_ms, kStart - 3 * 60000);
  // Build 2 started 60000 before kStart and ended 25000 before it, so it already shows the third
  // outcome. Build 3 starts at kStart itself and is still queued.
  EXPECT_EQ(timeline.PhaseAt(timeline.builds()[2], kStart).status, "CANCELLED");
  EXPECT_EQ(timeline.PhaseAt(timeline.builds()[3], kStart).status, "WAITTING");
}

TEST(TimelineTest, NextChangeIsTheNextPhaseOrStart) {
  Timeline timeline(ThreeStages(), kStart, 0);
  timeline.AdvanceTo(kStart + 1000);
  EXPECT_EQ(timeline.NextChange(kStart + 1000), kStart + 5000);
  EXPECT_EQ(timeline.NextChange(kStart + 5000), kStart + 15000);
  // 29000 ms into the run is stage 2, so the next change is 5000 + 3 * 10000 = 35000, the end of
  // the build.
  EXPECT_EQ(timeline.NextChange(kStart + 34000), kStart + 35000);
  EXPECT_EQ(timeline.NextChange(kStart + 35000), kStart + 60000);  // the next scheduled start
}

TEST(TimelineTest, ABuildStartedByHandFollowsTheScheduledOnes) {
  Timing timing = ThreeStages();
  timing.every_ms = 0;  // nothing scheduled
  Timeline timeline(timing, kStart, 500);
  // A full hour passes without a build, since a zero period makes AdvanceTo return at once.
  timeline.AdvanceTo(kStart + 3600000);
  EXPECT_TRUE(timeline.builds().empty());
  EXPECT_EQ(timeline.NextChange(kStart), INT64_MAX);

  // Both results are copied, so they do not depend on what the timeline keeps. Numbering starts at
  // 1 on top of the id base 500, which gives the second build id 502.
  const SimBuild first = timeline.StartNow(kStart + 1000, "FAILED", "alice");
  const SimBuild second = timeline.StartNow(kStart + 2000, "SUCCESS", "bob");
  EXPECT_EQ(first.number, 1);
  EXPECT_EQ(second.number, 2);
  EXPECT_EQ(second.id, 502);
  EXPECT_EQ(timeline.PhaseAt(first, kStart + 1000 + 35000).status, "FAILED");
  // The moment lies before this build's start; the trigger is the same at any time.
  EXPECT_EQ(timeline.Render(second, kStart).ToJson()["trigger"]["username"], "bob");
}

TEST(TimelineTest, OnlyTheNewestBuildsAreKept) {
  Timing timing = ThreeStages();
  timing.every_ms = 1000;
  Timeline timeline(timing, kStart, 0);
  // Starts at 0, 1000 and so on up to 99000 make 100 builds. Keeping 50 drops numbers 1 to 50, and
  // the numbers of the rest do not change.
  timeline.AdvanceTo(kStart + 99000);
  ASSERT_EQ(timeline.builds().size(), Timeline::kKept);
  EXPECT_EQ(timeline.builds().front().number, 51);
  EXPECT_EQ(timeline.builds().back().number, 100);
}

// A failed build fails in one job of its last stage; the others of that stage succeed. Scheduled
// builds take their triggers in turn, and a pipeline of a pull request says so in every build.
TEST(TimelineTest, AFailedBuildFailsInItsFailingJobAndBuildsCarryTriggerAndPullRequest) {
  Timing timing = ThreeStages();
  timing.outcomes = {"FAILED", "SUCCESS", "TIMEOUT"};
  // Only the last stage lists jobs; the other two fall back to one job of their own name.
  timing.jobs = {{"部署", {"打包", "发布"}}};
  timing.triggers = {"li-lei", "han-meimei"};
  timing.pr_iid = 12;
  timing.pr_title = "登录页支持扫码登录";
  struct Case {
    std::string failing_job;
    std::vector<std::vector<std::string>> want;  // per build: the statuses of 打包 and 发布
  };
  // Each row holds the FAILED, SUCCESS and TIMEOUT builds in that order. An empty name picks the
  // first job, 打包, and a name that matches nothing leaves both jobs at SUCCESS.
  const Case cases[] = {
      {"发布", {{"SUCCESS", "FAILED"}, {"SUCCESS", "SUCCESS"}, {"SUCCESS", "TIMEOUT"}}},
      {"", {{"FAILED", "SUCCESS"}, {"SUCCESS", "SUCCESS"}, {"TIMEOUT", "SUCCESS"}}},
      {"不存在", {{"SUCCESS", "SUCCESS"}, {"SUCCESS", "SUCCESS"}, {"SUCCESS", "SUCCESS"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("failing job \"" + c.failing_job + "\"");
    timing.failing_job = c.failing_job;
    Timeline timeline(timing, kStart, 0);
    timeline.AdvanceTo(kStart + 2 * 60000);
    ASSERT_EQ(timeline.builds().size(), 3u);
    const std::vector<std::string> triggers = {"li-lei", "han-meimei", "li-lei"};
    for (std::size_t i = 0; i < 3; ++i) {
      // The third build ends at 155000, so all three have finished by this moment.
      const nlohmann::json record =
          timeline.Render(timeline.builds()[i], kStart + 10 * 60000).ToJson();
      EXPECT_EQ(record["trigger"]["username"], triggers[i]);
      EXPECT_EQ(record["message"], "登录页支持扫码登录");
      const nlohmann::json& source = record["sources"][0]["source"];
      EXPECT_EQ(source["event"], "merge_request_hooks");
      EXPECT_EQ(source["prIid"], 12);
      EXPECT_EQ(source["prTitle"], "登录页支持扫码登录");
      const nlohmann::json& deploy = record["stages"][2];
      EXPECT_EQ(deploy["name"], "部署");
      std::vector<std::string> jobs;
      // jobs is a list of groups, and the stage's jobs all sit side by side in the first one.
      for (const auto& job : deploy["jobs"][0]) jobs.push_back(job["status"]);
      EXPECT_EQ(jobs, c.want[i]) << "build " << i;
      EXPECT_EQ(record["stages"][0]["jobs"][0][0]["name"], "构建");  // one job of its own name
    }
  }
  // A pipeline of its ref builds pushes.
  Timeline pushes(ThreeStages(), kStart, 0);
  // pr_iid is left at 0, so Render skips PullRequest and the record keeps its push source; the
  // trigger is the default from Timing.
  pushes.AdvanceTo(kStart);
  const nlohmann::json record = pushes.Render(pushes.builds()[0], kStart).ToJson();
  EXPECT_EQ(record["sources"][0]["source"]["event"], "push_hooks");
  EXPECT_EQ(record["trigger"]["username"], "scheduler");
}

}  // namespace
}  // namespace vantrel::sim
