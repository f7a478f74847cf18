#include "monitor/build_info.h"

#include <gtest/gtest.h>

#include <string>

#include "giteego/client.h"

namespace vantrel::monitor {
namespace {

using giteego::FlexTime;

constexpr int kShanghai = 8 * 3600;

std::optional<FlexTime> At(std::int64_t unix_seconds, std::int64_t nanos = 0) {
  return FlexTime(Time::FromUnix(unix_seconds, nanos, kShanghai));
}

giteego::BuildSourceVO Source(std::string message, std::string revision, std::string branch) {
  giteego::BuildSourceVO source;
  source.Name = "repo";
  giteego::BuildSourceDetail detail;
  detail.Message = std::move(message);
  detail.Revision = std::move(revision);
  detail.Branch = std::move(branch);
  source.Source = detail;
  return source;
}

giteego::BuildTriggerVO Trigger(std::string username, std::optional<std::string> data_type) {
  giteego::BuildTriggerVO trigger;
  trigger.Username = std::move(username);
  if (data_type) trigger.Data = giteego::TriggerData{*data_type};
  return trigger;
}

TEST(BuildInfoTest, TakesTheFirstNonEmptyValueOfTheSources) {
  giteego::PipelineBuildVO build;
  build.ID = 9001;
  build.BuildNumber = 17;
  build.Status = "FAILED";
  build.StartTime = At(1700000000);
  build.EndTime = At(1700000061, 500'000'000);
  build.Message = "record message";
  build.Ref = "master";
  build.Trigger = Trigger("alice", "API");
  giteego::BuildSourceVO without_detail;
  build.Sources = {without_detail, Source("", "", ""), Source("fix: 修复", "abc123", "dev"),
                   Source("later", "def456", "main")};

  config::BuildInfo want;
  want.ID = 9001;
  want.BuildNumber = 17;
  want.Status = "FAILED";
  want.StartedAt = Time::FromUnix(1700000000, 0, kShanghai);
  want.FinishedAt = Time::FromUnix(1700000061, 500'000'000, kShanghai);
  want.DurationSec = 61;
  want.CommitMessage = "fix: 修复";
  want.CommitSHA = "abc123";
  want.Branch = "dev";
  want.Trigger = "alice";
  EXPECT_EQ(*buildInfo(build), want);
}

TEST(BuildInfoTest, FallsBackToTheRecordAndTheTriggerType) {
  struct Case {
    std::string name;
    std::optional<giteego::BuildTriggerVO> trigger;
    std::string want_trigger;
  };
  const Case cases[] = {
      {"user name", Trigger("bob", "API"), "bob"},
      {"type when no user name", Trigger("", "API"), "API"},
      {"no user name, no data", Trigger("", std::nullopt), ""},
      {"no trigger", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    giteego::PipelineBuildVO build;
    build.ID = 1;
    build.Status = "RUNNING";
    build.StartTime = At(1700000000);
    build.Message = "record message";
    build.Ref = "release";
    build.Trigger = c.trigger;
    build.Sources = {Source("", "", "")};
    auto info = buildInfo(build);
    EXPECT_EQ(info->Trigger, c.want_trigger) << c.name;
    EXPECT_EQ(info->CommitMessage, "record message") << c.name;
    EXPECT_EQ(info->CommitSHA, "") << c.name;
    EXPECT_EQ(info->Branch, "release") << c.name;
    EXPECT_TRUE(info->FinishedAt.IsZero()) << c.name;
    EXPECT_EQ(info->DurationSec, 0) << c.name;
  }
}

TEST(BuildInfoTest, CutsTheCommitMessageAt80BytesWithoutSplittingACharacter) {
  giteego::PipelineBuildVO build;
  const std::string head(79, 'a');
  build.Message = head + "中文";  // the first Chinese character spans bytes 80 to 82
  EXPECT_EQ(buildInfo(build)->CommitMessage, head);

  build.Message = std::string(78, 'a') + "中文";
  EXPECT_EQ(buildInfo(build)->CommitMessage, std::string(78, 'a'));

  build.Message = std::string(77, 'a') + "中文";
  EXPECT_EQ(buildInfo(build)->CommitMessage, std::string(77, 'a') + "中");

  build.Message = std::string(80, 'b');
  EXPECT_EQ(buildInfo(build)->CommitMessage, std::string(80, 'b'));
}

TEST(BuildInfoTest, DurationRules) {
  struct Case {
    std::string name;
    std::optional<FlexTime> start;
    std::optional<FlexTime> end;
    std::int64_t want;
  };
  const Case cases[] = {
      {"whole seconds", At(100), At(190), 90},
      {"fraction cut off", At(100, 900'000'000), At(102, 100'000'000), 1},
      {"fraction below a second", At(100, 100'000'000), At(100, 900'000'000), 0},
      {"end before start", At(200), At(100), 0},
      {"end half a second before start", At(100, 500'000'000), At(100), 0},
      {"no end", At(100), std::nullopt, 0},
      {"end without start", std::nullopt, At(1700000000), 0},
      {"end present but empty", At(100), FlexTime(), 0},
  };
  for (const Case& c : cases) {
    giteego::PipelineBuildVO build;
    build.StartTime = c.start;
    build.EndTime = c.end;
    EXPECT_EQ(buildInfo(build)->DurationSec, c.want) << c.name;
    giteego::PipelineBuildSimpleVO entry;
    entry.StartTime = c.start;
    entry.EndTime = c.end;
    EXPECT_EQ(historyBuildInfo(entry).DurationSec, c.want) << c.name;
  }
}

TEST(HistoryBuildInfoTest, HasNoFallbacksNoCutAndNoBranch) {
  giteego::PipelineBuildSimpleVO entry;
  entry.ID = 55;
  entry.BuildNumber = 7;
  entry.Status = "SUCCESS";
  entry.StartTime = At(1700000000);
  entry.EndTime = At(1700000030);
  entry.Message = "record message";
  entry.Ref = "master";
  entry.Trigger = Trigger("", "API");
  const std::string long_message = std::string(100, 'x') + "尾";
  entry.Sources = {Source("", "", "dev"), Source(long_message, "c0ffee", "main")};

  config::BuildInfo want;
  want.ID = 55;
  want.BuildNumber = 7;
  want.Status = "SUCCESS";
  want.StartedAt = Time::FromUnix(1700000000, 0, kShanghai);
  want.FinishedAt = Time::FromUnix(1700000030, 0, kShanghai);
  want.DurationSec = 30;
  want.CommitMessage = long_message;
  want.CommitSHA = "c0ffee";
  EXPECT_EQ(historyBuildInfo(entry), want);

  entry.Sources.clear();
  entry.Trigger = Trigger("carol", std::nullopt);
  config::BuildInfo bare = historyBuildInfo(entry);
  EXPECT_EQ(bare.CommitMessage, "");
  EXPECT_EQ(bare.Trigger, "carol");
  EXPECT_EQ(bare.Branch, "");
}

giteego::StageBuildVO Stage(std::string status) {
  giteego::StageBuildVO stage;
  stage.Status = std::move(status);
  return stage;
}

TEST(StageSummaryTest, CountsSucceededAndFailedStages) {
  struct Case {
    std::vector<std::string> statuses;
    std::string want;
  };
  const Case cases[] = {
      {{}, "阶段 0/0"},
      {{"SUCCESS", "RUNNING"}, "阶段 1/2"},
      {{"SUCCESS", "SUCCESS", "FAILED", "WAITTING"}, "阶段 2/4 · 失败 1"},
      {{"SUCCESS", "TIMEOUT", "FAILED"}, "阶段 1/3 · 失败 2"},  // ran out of time: failed
      {{"success", "Failed", "CANCELLED"}, "阶段 0/3"},
  };
  for (const Case& c : cases) {
    std::vector<giteego::StageBuildVO> stages;
    giteego::PipelineBuildStatusVO status;
    for (const std::string& s : c.statuses) {
      stages.push_back(Stage(s));
      giteego::StageStatusVO stage_status;
      stage_status.Status = s;
      // Jobs are not looked at, whatever they say.
      stage_status.Jobs = {{{1, "job", "FAILED"}}};
      status.Stages.push_back(stage_status);
    }
    EXPECT_EQ(stageSummary(stages), c.want);
    EXPECT_EQ(stageSummaryFromStatus(status), c.want);
  }
}

TEST(FriendlyErrTest, MapsStatusNumbersAndCutsOtherTexts) {
  struct Case {
    Error err;
    std::string want;
  };
  const std::string long_text = std::string(118, 'e') + "错误";  // "错" spans bytes 119 to 121
  const Case cases[] = {
      {giteego::APIError::Make(403, "403 Forbidden"), "无权限访问（token 失效或权限不足）"},
      // A rate limit is neither: it says what it is.
      {giteego::APIError::Make(429, "请求过于频繁，稍后重试"), "HTTP 429: 请求过于频繁，稍后重试"},
      {giteego::APIError::Make(401, ""), "无权限访问（token 失效或权限不足）"},
      {giteego::APIError::Make(404, "Not Found Project"), "流水线不存在或未开通 Gitee Go"},
      {Error("HTTP 500: 401 and 404 both"), "流水线不存在或未开通 Gitee Go"},
      {Error::Wrap("查询: ", Error("HTTP 401")), "无权限访问（token 失效或权限不足）"},
      {Error("couldn't connect to server"), "couldn't connect to server"},
      {Error(long_text), std::string(118, 'e')},
      {Error(std::string(120, 'z') + "tail"), std::string(120, 'z')},
  };
  for (const Case& c : cases) EXPECT_EQ(friendlyErr(c.err), c.want) << c.err.message();
}

}  // namespace
}  // namespace vantrel::monitor
