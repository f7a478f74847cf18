/*
 * Pins down how service records become build summaries and user texts. Small builders make times,
 * sources, triggers and stages, and most tests run a table of cases through the functions, with a
 * case name or trace to identify a failure. Duration cases go through both BuildInfo and
 * HistoryBuildInfo, and stage counts through both summary functions, so that each pair must agree.
 * The failure tests decode JSON first and then follow the result through BuildInfo to the final
 * text.
 */
#include "monitor/build_info.h"

#include <gtest/gtest.h>

#include <string>

#include "giteego/client.h"
#include "giteego/decode.h"

namespace vantrel::monitor {
namespace {

using giteego::FlexTime;

// Offset from UTC in seconds: 28800 for UTC+8.
constexpr int kShanghai = 8 * 3600;

// Returns an optional so that a case can pass either this or std::nullopt for a missing time.
std::optional<FlexTime> At(std::int64_t unix_seconds, std::int64_t nanos = 0) {
  return FlexTime(Time::FromUnix(unix_seconds, nanos, kShanghai));
}

// The detail is present even when all three strings are empty, unlike in a default BuildSourceVO,
// so both ways of having no value can be tested. The event is left unset, so such a source does
// not count as a pull request.
giteego::BuildSourceVO Source(std::string message, std::string revision, std::string branch) {
  giteego::BuildSourceVO source;
  source.name = "repo";
  giteego::BuildSourceDetail detail;
  detail.message = std::move(message);
  detail.revision = std::move(revision);
  detail.branch = std::move(branch);
  source.source = detail;
  return source;
}

// With std::nullopt the trigger has no data at all, which is the case BuildInfo must check before
// it reads the type.
giteego::BuildTriggerVO Trigger(std::string username, std::optional<std::string> data_type) {
  giteego::BuildTriggerVO trigger;
  trigger.username = std::move(username);
  if (data_type) trigger.data = giteego::TriggerData{*data_type};
  return trigger;
}

// The record's own message and ref and the trigger type are set too, to show that they lose to the
// sources and the user name.
TEST(BuildInfoTest, TakesTheFirstNonEmptyValueOfTheSources) {
  giteego::PipelineBuildVO build;
  build.id = 9001;
  build.build_number = 17;
  build.status = "FAILED";
  build.start_time = At(1700000000);
  build.end_time = At(1700000061, 500'000'000);
  build.message = "record message";
  build.ref = "master";
  build.trigger = Trigger("alice", "API");
  giteego::BuildSourceVO without_detail;
  // The first source has no detail and the second has empty values; both are passed over, and the
  // third wins over the fourth.
  build.sources = {without_detail, Source("", "", ""), Source("fix: 修复", "abc123", "dev"),
                   Source("later", "def456", "main")};

  config::BuildInfo want;
  want.id = 9001;
  want.build_number = 17;
  want.status = "FAILED";
  want.started_at = Time::FromUnix(1700000000, 0, kShanghai);
  want.finished_at = Time::FromUnix(1700000061, 500'000'000, kShanghai);
  // The times are 61.5 seconds apart; the half second is dropped.
  want.duration_sec = 61;
  want.commit_message = "fix: 修复";
  want.commit_sha = "abc123";
  want.branch = "dev";
  want.trigger = "alice";
  EXPECT_EQ(*BuildInfo(build), want);
}

// Sources with empty values must lead to the record's message and ref. The revision has no such
// fallback and stays empty.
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
    build.id = 1;
    build.status = "RUNNING";
    // No end time is set, as for a running build, hence the zero finished_at and the duration of 0
    // expected below.
    build.start_time = At(1700000000);
    build.message = "record message";
    build.ref = "release";
    build.trigger = c.trigger;
    build.sources = {Source("", "", "")};
    auto info = BuildInfo(build);
    EXPECT_EQ(info->trigger, c.want_trigger) << c.name;
    EXPECT_EQ(info->commit_message, "record message") << c.name;
    EXPECT_EQ(info->commit_sha, "") << c.name;
    EXPECT_EQ(info->branch, "release") << c.name;
    EXPECT_TRUE(info->finished_at.IsZero()) << c.name;
    EXPECT_EQ(info->duration_sec, 0) << c.name;
  }
}

// Each of these Chinese characters takes three bytes in UTF-8, so the length of the ASCII part
// decides whether one fits within the 80 bytes.
TEST(BuildInfoTest, CutsTheCommitMessageAt80BytesWithoutSplittingACharacter) {
  giteego::PipelineBuildVO build;
  const std::string head(79, 'a');
  build.message = head + "中文";  // the first Chinese character spans bytes 80 to 82
  EXPECT_EQ(BuildInfo(build)->commit_message, head);

  // 78 + 3 is 81, one byte too many, so the whole character goes.
  build.message = std::string(78, 'a') + "中文";
  EXPECT_EQ(BuildInfo(build)->commit_message, std::string(78, 'a'));

  // 77 + 3 is exactly 80: the first character stays and the second goes.
  build.message = std::string(77, 'a') + "中文";
  EXPECT_EQ(BuildInfo(build)->commit_message, std::string(77, 'a') + "中");

  // A message exactly at the limit is kept whole.
  build.message = std::string(80, 'b');
  EXPECT_EQ(BuildInfo(build)->commit_message, std::string(80, 'b'));
}

TEST(BuildInfoTest, DurationRules) {
  struct Case {
    std::string name;
    std::optional<FlexTime> start;
    std::optional<FlexTime> end;
    std::int64_t want;
  };
  // In the second case the parts differ by 2 seconds and -800'000'000 nanoseconds, which makes 1.
  // An end half a second early has equal seconds and a negative fraction, so it must give 0 rather
  // than -1. The case without a start relies on the check for zero times, as the distance would
  // otherwise be huge.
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
    build.start_time = c.start;
    build.end_time = c.end;
    EXPECT_EQ(BuildInfo(build)->duration_sec, c.want) << c.name;
    // The same times go through the history path, which must apply the same rules.
    giteego::PipelineBuildSimpleVO entry;
    entry.start_time = c.start;
    entry.end_time = c.end;
    EXPECT_EQ(HistoryBuildInfo(entry).duration_sec, c.want) << c.name;
  }
}

// The record's message and ref and the trigger type are filled in here precisely because
// HistoryBuildInfo must ignore them.
TEST(HistoryBuildInfoTest, HasNoFallbacksNoCutAndNoBranch) {
  giteego::PipelineBuildSimpleVO entry;
  entry.id = 55;
  entry.build_number = 7;
  entry.status = "SUCCESS";
  entry.start_time = At(1700000000);
  entry.end_time = At(1700000030);
  entry.message = "record message";
  entry.ref = "master";
  entry.trigger = Trigger("", "API");
  // 103 bytes, over the 80 that BuildInfo would keep, so any cut would show.
  const std::string long_message = std::string(100, 'x') + "尾";
  // The first source has just a branch: the search for message and revision moves on to the
  // second, and neither branch reaches the summary.
  entry.sources = {Source("", "", "dev"), Source(long_message, "c0ffee", "main")};

  config::BuildInfo want;
  want.id = 55;
  want.build_number = 7;
  want.status = "SUCCESS";
  want.started_at = Time::FromUnix(1700000000, 0, kShanghai);
  want.finished_at = Time::FromUnix(1700000030, 0, kShanghai);
  want.duration_sec = 30;
  want.commit_message = long_message;
  want.commit_sha = "c0ffee";
  EXPECT_EQ(HistoryBuildInfo(entry), want);

  // With no sources left the commit message is empty, although the record's own message is still
  // set.
  entry.sources.clear();
  entry.trigger = Trigger("carol", std::nullopt);
  config::BuildInfo bare = HistoryBuildInfo(entry);
  EXPECT_EQ(bare.commit_message, "");
  EXPECT_EQ(bare.trigger, "carol");
  EXPECT_EQ(bare.branch, "");
}

// Sets the status alone, which is all that StageSummary reads from a stage.
giteego::StageBuildVO Stage(std::string status) {
  giteego::StageBuildVO stage;
  stage.status = std::move(status);
  return stage;
}

TEST(StageSummaryTest, CountsSucceededAndFailedStages) {
  struct Case {
    std::vector<std::string> statuses;
    std::string want;
  };
  // Statuses are compared exactly, so "success" and "Failed" count as neither succeeded nor
  // failed. WAITTING and CANCELLED add to the total only.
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
    // Builds both record types from the same statuses, so one expected text serves both functions.
    for (const std::string& s : c.statuses) {
      stages.push_back(Stage(s));
      giteego::StageStatusVO stage_status;
      stage_status.status = s;
      // Jobs are not looked at, whatever they say.
      stage_status.jobs = {{{1, "job", "FAILED"}}};
      status.stages.push_back(stage_status);
    }
    EXPECT_EQ(StageSummary(stages), c.want);
    EXPECT_EQ(StageSummaryFromStatus(status), c.want);
  }
}

TEST(FriendlyErrTest, MapsStatusNumbersAndCutsOtherTexts) {
  struct Case {
    Error err;
    std::string want;
  };
  // A cut at 120 would fall inside that character, so 118 bytes remain.
  const std::string long_text = std::string(118, 'e') + "错误";  // "错" spans bytes 119 to 121
  // The message with both numbers gets the 404 text although 401 comes first in it, because the
  // order of the checks decides. The wrapped error shows that the number is found behind a prefix.
  // The 120 z's fill the limit exactly and lose just the tail.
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
  for (const Case& c : cases) EXPECT_EQ(FriendlyErr(c.err), c.want) << c.err.message();
}

// A build of a pull request (its source's event says so) carries the request's number and title;
// a push build carries neither, whatever its source's empty PR keys hold.
TEST(BuildInfoTest, PullRequestNumberAndTitleFromTheSourceOfAPullRequest) {
  struct Case {
    std::string name;
    std::string event;
    std::int64_t pr_iid;
    std::string pr_title;
    std::int64_t want_iid;
    std::string want_title;
  };
  // 79 + 3 is 82 bytes, so the title is cut back to its 79 ASCII characters.
  const std::string long_title = std::string(79, 'p') + "中文";
  // The event alone decides whether the build belongs to a pull request: number 3 with an old
  // title is ignored for a push.
  const Case cases[] = {
      {"merge request", "merge_request_hooks", 12, "修复登录", 12, "修复登录"},
      {"comment on a merge request", "note_hooks", 7, "重跑", 7, "重跑"},
      {"push", "push_hooks", 0, "", 0, ""},
      {"push with PR keys left over", "push_hooks", 3, "旧标题", 0, ""},
      {"merge request without a title: the record's message", "merge_request_hooks", 5, "", 5,
       "record message"},
      {"title cut like a commit message", "merge_request_hooks", 9, long_title, 9,
       std::string(79, 'p')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    giteego::PipelineBuildVO build;
    build.id = 1;
    build.status = "SUCCESS";
    build.message = "record message";
    giteego::BuildSourceVO source = Source("commit message", "abc1234def", "feature");
    source.source->event = c.event;
    source.source->pr_iid.value = c.pr_iid;
    source.source->pr_title = c.pr_title;
    // The leading source without a detail must be skipped when the pull request is looked up.
    build.sources = {giteego::BuildSourceVO{}, source};
    auto info = BuildInfo(build);
    EXPECT_EQ(info->pr_iid, c.want_iid);
    EXPECT_EQ(info->pr_title, c.want_title);
    // The commit message stays that of the source, even where the title falls back to the record's
    // message.
    EXPECT_EQ(info->commit_message, "commit message");
  }
}

// Where a build failed, read from its status record as the service sends it (jobs in groups).
TEST(BuildInfoTest, FailedWhereIsTheFirstFailedStageAndItsFirstFailedJob) {
  struct Case {
    std::string name;
    std::string stages_json;
    FailedWhere want;
    std::string want_text;
  };
  // Failures are looked for stage by stage, then group by group. With several of them, 静态分析 wins:
  // its stage comes before 测试, and it precedes 许可证 in its group. A TIMEOUT job counts as failed
  // even though its stage is RUNNING, while CANCELLED is no failure, and an empty group is passed
  // over.
  const Case cases[] = {
      {"failed job in the second group of jobs",
       R"([{"name":"构建","status":"SUCCESS","jobs":[[{"name":"编译","status":"SUCCESS"}]]},
           {"name":"测试","status":"FAILED","jobs":[
             [{"name":"准备","status":"SUCCESS"}],
             [{"name":"单元测试","status":"SUCCESS"},{"name":"接口测试","status":"FAILED"}]]}])",
       {"测试", "接口测试"},
       "失败于 测试 › 接口测试"},
      {"a stage that failed without a failed job",
       R"([{"name":"构建","status":"FAILED","jobs":[[{"name":"编译","status":"SUCCESS"}]]}])",
       {"构建", ""},
       "失败于 构建"},
      {"a stage without jobs at all",
       R"([{"name":"部署","status":"TIMEOUT"}])",
       {"部署", ""},
       "失败于 部署"},
      {"several failures: the first in order",
       R"([{"name":"构建","status":"SUCCESS","jobs":[[{"name":"编译","status":"SUCCESS"}]]},
           {"name":"检查","status":"FAILED","jobs":[[{"name":"规范","status":"SUCCESS"}],
             [{"name":"静态分析","status":"FAILED"},{"name":"许可证","status":"FAILED"}]]},
           {"name":"测试","status":"FAILED","jobs":[[{"name":"单元测试","status":"FAILED"}]]}])",
       {"检查", "静态分析"},
       "失败于 检查 › 静态分析"},
      {"a failed job in a stage not marked failed",
       R"([{"name":"构建","status":"SUCCESS","jobs":[[{"name":"编译","status":"SUCCESS"}]]},
           {"name":"测试","status":"RUNNING","jobs":[[{"name":"单元测试","status":"TIMEOUT"}]]}])",
       {"测试", "单元测试"},
       "失败于 测试 › 单元测试"},
      {"nothing failed", R"([{"name":"构建","status":"CANCELLED","jobs":[[]]}])", {}, ""},
      {"no stages", "[]", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    giteego::PipelineBuildStatusVO status;
    // DecodeText gives a false value on success; a failed decode ends the test here, before a
    // half-filled status is used.
    ASSERT_FALSE(giteego::DecodeText(R"({"id":5,"status":"FAILED","stages":)" + c.stages_json + "}",
                                     &status));
    const FailedWhere where = FailedWhereFromStatus(status);
    EXPECT_EQ(where, c.want);
    giteego::PipelineBuildVO build;
    build.status = "FAILED";
    // Passing the place through BuildInfo also checks that both fields are copied into the
    // summary.
    EXPECT_EQ(FailedWhereText(*BuildInfo(build, where)), c.want_text);
  }
}

}  // namespace
}  // namespace vantrel::monitor
