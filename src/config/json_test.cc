#include "config/json.h"

#include <gtest/gtest.h>

namespace vantrel::config {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

BuildInfo SampleBuild() {
  BuildInfo b;
  b.id = 9007199254740993;  // beyond a double's exact range
  b.build_number = 42;
  b.status = "FAILED";
  b.started_at = Time::FromUnix(1714542310, 500000000, 8 * 3600);
  b.duration_sec = 75;
  b.commit_message = "修复 \"登录\"";
  b.commit_sha = "abc123";
  b.branch = "master";
  b.trigger = "张三";
  b.pr_iid = 12;
  b.pr_title = "修复登录";
  b.failed_stage = "测试";
  b.failed_job = "接口测试";
  return b;
}

TEST(JsonTest, BuildInfoWritesEveryKeyInOrder) {
  const ordered_json j = SampleBuild();
  EXPECT_EQ(j.dump(),
            R"({"id":9007199254740993,"buildNumber":42,"status":"FAILED",)"
            R"("startedAt":"2024-05-01T13:45:10.5+08:00","finishedAt":"0001-01-01T00:00:00Z",)"
            R"("durationSec":75,"commitMessage":"修复 \"登录\"","commitSha":"abc123",)"
            R"("branch":"master","trigger":"张三","prIid":12,"prTitle":"修复登录",)"
            R"("failedStage":"测试","failedJob":"接口测试"})");
  const json empty = BuildInfo{};
  EXPECT_EQ(empty.dump(),
            R"({"branch":"","buildNumber":0,"commitMessage":"","commitSha":"","durationSec":0,)"
            R"("failedJob":"","failedStage":"","finishedAt":"0001-01-01T00:00:00Z","id":0,)"
            R"("prIid":0,"prTitle":"","startedAt":"0001-01-01T00:00:00Z","status":"",)"
            R"("trigger":""})");
}

TEST(JsonTest, RepoLeavesAnEmptyRefOut) {
  EXPECT_EQ(ordered_json(Repo{"acme", "shop", ""}).dump(), R"({"owner":"acme","repo":"shop"})");
  EXPECT_EQ(ordered_json(Repo{"acme", "shop", "dev"}).dump(),
            R"({"owner":"acme","repo":"shop","ref":"dev"})");
  EXPECT_EQ(ordered_json(Repo{}).dump(), R"({"owner":"","repo":""})");
}

TEST(JsonTest, IntervalsAndNotifications) {
  EXPECT_EQ(ordered_json(Intervals{7}).dump(), R"({"runningSeconds":7,"idleMinutes":0})");
  EXPECT_EQ(ordered_json(Intervals{7, 5}).dump(), R"({"runningSeconds":7,"idleMinutes":5})");
  EXPECT_EQ(ordered_json(Notifications{false, true}).dump(),
            R"({"onFailure":false,"onRecovery":true})");
}

TEST(JsonTest, DecodesWhatItWrites) {
  const BuildInfo build = SampleBuild();
  auto back = DecodeBuildInfo(json(build));
  ASSERT_TRUE(back.ok()) << back.error().message();
  EXPECT_EQ(*back, build);

  auto repo = DecodeRepo(json::parse(R"({"owner":"acme","repo":"shop","extra":1})"));
  ASSERT_TRUE(repo.ok());
  EXPECT_EQ(*repo, (Repo{"acme", "shop", ""}));

  auto intervals = DecodeIntervals(json::parse(R"({"runningSeconds":30})"));
  ASSERT_TRUE(intervals.ok());
  EXPECT_EQ(intervals->running_seconds, 30);
  EXPECT_EQ(intervals->idle_minutes, 0);
  auto idle = DecodeIntervals(json::parse(R"({"idleMinutes":5})"), Intervals{30, 0});
  ASSERT_TRUE(idle.ok());
  EXPECT_EQ(*idle, (Intervals{30, 5}));

  // Missing keys and null keep what the record had.
  auto notifications =
      DecodeNotifications(json::parse(R"({"onRecovery":null})"), Notifications{false, false});
  ASSERT_TRUE(notifications.ok());
  EXPECT_EQ(*notifications, (Notifications{false, false}));
}

TEST(JsonTest, RejectsValuesOfTheWrongType) {
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {R"({"runningSeconds":""})",
       "json: cannot unmarshal string into field Intervals.runningSeconds of type int64"},
      {R"({"runningSeconds":1.5})",
       "json: cannot unmarshal number 1.5 into field Intervals.runningSeconds of type int64"},
      {R"({"runningSeconds":10.0})",
       "json: cannot unmarshal number 10.0 into field Intervals.runningSeconds of type int64"},
      {R"({"runningSeconds":true})",
       "json: cannot unmarshal bool into field Intervals.runningSeconds of type int64"},
      {R"({"runningSeconds":9223372036854775808})",
       "json: cannot unmarshal number 9223372036854775808 into field Intervals.runningSeconds of "
       "type int64"},
      {R"([1])", "json: cannot unmarshal array into Intervals"},
  };
  for (const Case& c : cases) {
    auto decoded = DecodeIntervals(json::parse(c.text));
    ASSERT_FALSE(decoded.ok()) << c.text;
    EXPECT_EQ(decoded.error().message(), c.want);
  }
  auto repo = DecodeRepo(json::parse(R"({"owner":5})"));
  ASSERT_FALSE(repo.ok());
  EXPECT_EQ(repo.error().message(),
            "json: cannot unmarshal number 5 into field Repo.owner of type string");
  auto notifications = DecodeNotifications(json::parse(R"({"onFailure":"false"})"));
  ASSERT_FALSE(notifications.ok());
  EXPECT_EQ(notifications.error().message(),
            "json: cannot unmarshal string into field Notifications.onFailure of type bool");
  auto build = DecodeBuildInfo(json::parse(R"({"startedAt":"yesterday"})"));
  ASSERT_FALSE(build.ok());
  EXPECT_EQ(build.error().message(),
            "json: field BuildInfo.startedAt: 不是 RFC 3339 时间: yesterday");
  auto negative = DecodeIntervals(json::parse(R"({"runningSeconds":-9223372036854775808})"));
  ASSERT_TRUE(negative.ok());
  EXPECT_EQ(negative->running_seconds, INT64_MIN);
}

}  // namespace
}  // namespace vantrel::config
