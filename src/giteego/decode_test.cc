/*
 * Checks how JSON text becomes records: the cases run literal texts through ParseJSON, either
 * directly or by way of DecodeText, which then picks the DecodeJSON overload from the type of the
 * destination. An Err equal to std::nullopt means success, so the tests assert that before they
 * read the fields. Decoding failures are compared by their full message, which makes the wording
 * part of the tested behaviour. The tests share no state except the constant build record, which
 * one of them reads.
 */
#include "giteego/decode.h"

#include <gtest/gtest.h>

namespace vantrel::giteego {
namespace {

// A last-build record as the service sends it, with keys the program does not read.
constexpr char kBuild[] = R"({
  "id": 9001, "buildNumber": 42, "startTime": 1714542310000, "endTime": null,
  "status": "RUNNING", "message": "修复登录", "fileName": "ci.yml", "ref": "master",
  "belongType": "GIT_OPS", "belongIdentifier": "1~@~master~@~ci.yml", "param": {"a": [1, 2]},
  "trigger": {"username": "alice", "userId": "1001", "data": {"type": "PUSH", "x": 1}},
  "sources": [{"name": "shop", "type": "GITEE", "identifier": "s1",
               "source": {"pathWithNamespace": "acme/shop", "event": "merge_request_hooks",
                          "branch": "feat", "revision": "abc123", "refPath": "refs/heads/feat",
                          "prSourceBranch": "feat", "prIid": "12", "prTitle": "登录",
                          "message": "修复登录"}}],
  "stages": [{"id": 1, "name": "构建", "status": "SUCCESS", "startTime": "2024-05-01 13:45:10",
              "endTime": "2024-05-01T05:46:10Z", "jobs": [[{"id": 5}]]}]
})";

// Covers one record with nested objects and lists. Keys such as belongType, param and refPath are
// in the text without an expectation here; their presence must not make decoding fail.
TEST(DecodeTest, ReadsListedKeysAndIgnoresOthers) {
  PipelineBuildVO b;
  ASSERT_EQ(DecodeText(kBuild, &b), std::nullopt);
  EXPECT_EQ(b.id, 9001);
  EXPECT_EQ(b.build_number, 42);
  ASSERT_TRUE(b.start_time.has_value());
  // A number is taken as milliseconds since the epoch: 1714542310000 / 1000 = 1714542310 seconds.
  EXPECT_EQ(b.start_time->time().UnixSeconds(), 1714542310);
  EXPECT_FALSE(b.end_time.has_value());
  EXPECT_EQ(b.status, "RUNNING");
  EXPECT_EQ(b.message, "修复登录");
  EXPECT_EQ(b.file_name, "ci.yml");
  EXPECT_EQ(b.ref, "master");
  ASSERT_TRUE(b.trigger.has_value());
  EXPECT_EQ(b.trigger->username, "alice");
  EXPECT_EQ(b.trigger->user_id, "1001");
  ASSERT_TRUE(b.trigger->data.has_value());
  EXPECT_EQ(b.trigger->data->type, "PUSH");
  ASSERT_EQ(b.sources.size(), 1u);
  ASSERT_TRUE(b.sources[0].source.has_value());
  const BuildSourceDetail& s = *b.sources[0].source;
  EXPECT_EQ(s.path_with_namespace, "acme/shop");
  EXPECT_EQ(s.event, "merge_request_hooks");
  EXPECT_EQ(s.branch, "feat");
  EXPECT_EQ(s.revision, "abc123");
  EXPECT_EQ(s.pr_source_branch, "feat");
  // The text has prIid as the string "12"; it still arrives as an integer.
  EXPECT_EQ(s.pr_iid.value, 12);
  EXPECT_EQ(s.pr_title, "登录");
  ASSERT_EQ(b.stages.size(), 1u);
  EXPECT_EQ(b.stages[0].name, "构建");
  ASSERT_TRUE(b.stages[0].start_time && b.stages[0].end_time);
  // A time without an offset is taken as +08:00, while one ending in Z stays in UTC.
  // 13:45:10+08:00 is 05:45:10Z, so this stage ran for exactly one minute.
  EXPECT_EQ(b.stages[0].start_time->time().RFC3339(), "2024-05-01T13:45:10+08:00");
  EXPECT_EQ(b.stages[0].end_time->time().RFC3339(), "2024-05-01T05:46:10Z");
}

TEST(DecodeTest, NullAndAbsentLeaveFieldsEmpty) {
  PipelineBuildVO b;
  ASSERT_EQ(DecodeText(R"({"id": null, "status": null, "trigger": null, "sources": null,
                            "startTime": null})",
                       &b),
            std::nullopt);
  EXPECT_EQ(b.id, 0);
  EXPECT_EQ(b.status, "");
  EXPECT_FALSE(b.trigger.has_value());
  EXPECT_TRUE(b.sources.empty());
  EXPECT_TRUE(b.stages.empty());  // absent
  EXPECT_FALSE(b.start_time.has_value());

  // With an optional destination, null as the whole text is a success that leaves it empty, which
  // keeps "no record" apart from a failure.
  std::optional<PipelineBuildVO> last;
  ASSERT_EQ(DecodeText("null", &last), std::nullopt);
  EXPECT_FALSE(last.has_value());
}

// A number, the same number as text, null and a missing key are all accepted. The last two both
// give 0, so a reader of the field cannot tell them apart.
TEST(DecodeTest, PrIidForms) {
  const std::pair<std::string, std::int64_t> cases[] = {
      {R"("prIid": 42)", 42}, {R"("prIid": "42")", 42}, {R"("prIid": null)", 0}, {"", 0}};
  for (const auto& [member, want] : cases) {
    // An empty member stands for the missing key, so the comma is added only together with a
    // member to keep the JSON valid. The first case gives {"sources": [{"source": {"branch": "b",
    // "prIid": 42}}]}.
    const std::string text = R"({"sources": [{"source": {"branch": "b")" +
                             (member.empty() ? "" : ", " + member) + "}}]}";
    PipelineBuildVO b;
    ASSERT_EQ(DecodeText(text, &b), std::nullopt) << text;
    ASSERT_TRUE(b.sources.at(0).source.has_value());
    EXPECT_EQ(b.sources[0].source->pr_iid.value, want) << text;
  }
}

// Both ends of the 64-bit range must survive unchanged. A detour through double would break this:
// 9223372036854775807 has no exact double and would round up to 9223372036854775808.
TEST(DecodeTest, Int64LimitsAreExact) {
  PipelineBuildVO b;
  ASSERT_EQ(DecodeText(R"({"id": 9223372036854775807, "buildNumber": -9223372036854775808})", &b),
            std::nullopt);
  EXPECT_EQ(b.id, INT64_MAX);
  EXPECT_EQ(b.build_number, INT64_MIN);
}

// Pins the message for each kind of mismatch. A field error names the record that directly holds
// the field, so a bad stage name is reported as StageBuildVO.name and not under PipelineBuildVO.
// 2.0 is refused although its value is whole, and 9223372036854775808 is one above the largest
// int64. Bad times and bad prIid texts have messages of their own that name no field.
TEST(DecodeTest, WrongTypesFailWithExactTexts) {
  const std::pair<std::string, std::string> cases[] = {
      {R"({"id": "5"})",
       "json: cannot unmarshal string into field PipelineBuildVO.id of type int64"},
      {R"({"id": 1.5})",
       "json: cannot unmarshal number 1.5 into field PipelineBuildVO.id of type int64"},
      {R"({"id": 2.0})",
       "json: cannot unmarshal number 2.0 into field PipelineBuildVO.id of type int64"},
      {R"({"id": true})",
       "json: cannot unmarshal bool into field PipelineBuildVO.id of type int64"},
      {R"({"id": 9223372036854775808})",
       "json: cannot unmarshal number 9223372036854775808 into field PipelineBuildVO.id of type "
       "int64"},
      {R"({"status": 5})",
       "json: cannot unmarshal number 5 into field PipelineBuildVO.status of type string"},
      {R"({"sources": {}})",
       "json: cannot unmarshal object into field PipelineBuildVO.sources of type list"},
      {R"({"trigger": "alice"})",
       "json: cannot unmarshal string into field PipelineBuildVO.trigger of type BuildTriggerVO"},
      {R"({"stages": [{"id": 1, "name": 2}]})",
       "json: cannot unmarshal number 2 into field StageBuildVO.name of type string"},
      {R"({"stages": [{"startTime": ""}]})", R"(giteego: 不支持的时间格式 "")"},
      {R"({"startTime": 1.5})",
       "giteego: 解析时间 1.5: json: cannot unmarshal number 1.5 into value of type int64"},
      {R"({"sources": [{"source": {"prIid": ""}}]})",
       R"(giteego: 解析整数 "": strconv.ParseInt: parsing "": invalid syntax)"},
      {R"({"sources": [{"source": {"prIid": "x1"}}]})",
       R"(giteego: 解析整数 "x1": strconv.ParseInt: parsing "x1": invalid syntax)"},
      {"[]", "json: cannot unmarshal array into field PipelineBuildVO of type PipelineBuildVO"},
  };
  for (const auto& [text, error] : cases) {
    // A new record for each case keeps whatever an earlier case wrote out of the next one.
    PipelineBuildVO b;
    const Err err = DecodeText(text, &b);
    // If decoding succeeded, ASSERT ends the test here, because err->message() below needs an
    // error to read.
    ASSERT_TRUE(err.has_value()) << text;
    EXPECT_EQ(err->message(), error);
  }
}

TEST(DecodeTest, ListsOfRecords) {
  std::vector<PipelineFileBranchVO> files;
  ASSERT_EQ(DecodeText(R"([{"fileName": "ci.yml", "branches": ["master", "dev"]}, null])", &files),
            std::nullopt);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].branches, (std::vector<std::string>{"master", "dev"}));
  // A null element is kept as a record with empty fields, so the size and positions of the list
  // match the text.
  EXPECT_EQ(files[1].file_name, "");

  // For a bad list element the message names the list field, but the expected type is that of one
  // element: string, not list.
  const Err bad = DecodeText(R"([{"branches": ["master", 3]}])", &files);
  ASSERT_TRUE(bad.has_value());
  EXPECT_EQ(bad->message(),
            "json: cannot unmarshal number 3 into field PipelineFileBranchVO.branches of type "
            "string");

  // jobs is a list of lists. Its second inner list has two entries, because the null counts as an
  // empty job, and jobs[1][0] is the job with id 12.
  PipelineBuildStatusVO status;
  ASSERT_EQ(DecodeText(R"({"id": 7, "status": "FAILED", "stages": [{"id": 1, "name": "测试",
      "status": "FAILED", "jobs": [[{"id": 11, "name": "a", "status": "SUCCESS"}],
                                   [{"id": 12, "name": "b", "status": "FAILED"}, null]]}]})",
                       &status),
            std::nullopt);
  ASSERT_EQ(status.stages.size(), 1u);
  ASSERT_EQ(status.stages[0].jobs.size(), 2u);
  EXPECT_EQ(status.stages[0].jobs[1][0].status, "FAILED");
  EXPECT_EQ(status.stages[0].jobs[1].size(), 2u);

  V5User user;
  ASSERT_EQ(DecodeText(R"({"id": 1, "login": "alice", "name": "爱丽丝", "email": null})", &user),
            std::nullopt);
  EXPECT_EQ(user.login, "alice");
  EXPECT_EQ(user.name, "爱丽丝");

  std::vector<V5Repo> repos;
  ASSERT_EQ(DecodeText(R"([{"path": "shop", "name": "商店", "full_name": "acme/shop",
                            "private": true, "namespace": {"type": "group"}}])",
                       &repos),
            std::nullopt);
  ASSERT_EQ(repos.size(), 1u);
  EXPECT_TRUE(repos[0].is_private);
  EXPECT_EQ(repos[0].full_name, "acme/shop");
}

// The byte 0xFF occurs nowhere in valid UTF-8, so it is replaced by U+FFFD, encoded as EF BF BD,
// and the text around it survives. The literals are split after the escape because a hex escape
// takes in all hex digits that follow, and b is one.
TEST(ParseJSONTest, InvalidUtf8BecomesReplacementCharacter) {
  V5User user;
  ASSERT_EQ(DecodeText("{\"login\": \"a\xff"
                       "b\"}",
                       &user),
            std::nullopt);
  EXPECT_EQ(user.login,
            "a\xEF\xBF\xBD"
            "b");
}

TEST(ParseJSONTest, RefusesMalformedAndDeepInput) {
  Result<nlohmann::json> html = ParseJSON("<html><body>502</body></html>");
  ASSERT_FALSE(html.ok());
  // rfind with position 0 tests for a prefix, so only the start of the message is fixed and the
  // rest may vary.
  EXPECT_EQ(html.error().message().rfind("json: parse error at line 1, column 1", 0), 0u)
      << html.error().message();

  EXPECT_FALSE(ParseJSON("").ok());
  EXPECT_FALSE(ParseJSON("{\"a\": 1").ok());
  // 1001 open brackets go one level past the limit. The text is also unclosed, so the exact
  // message shows that the depth is what gets reported.
  Result<nlohmann::json> deep = ParseJSON(std::string(kMaxJSONDepth + 1, '['));
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(deep.error().message(), "json: exceeded max depth");
  // Brackets inside strings do not count.
  EXPECT_TRUE(ParseJSON("\"" + std::string(5000, '[') + "\"").ok());
}

TEST(ResultVOTest, DecodesEnvelope) {
  ResultVO r;
  ASSERT_EQ(DecodeText(R"({"code": 3, "msg": "无权限", "data": {"x": 1}})", &r), std::nullopt);
  EXPECT_EQ(r.code, 3);
  EXPECT_EQ(r.msg, "无权限");
  // data stays a JSON value, so a payload of any shape can be held until its record type is known.
  EXPECT_EQ(r.data["x"], 1);
  // Unlike prIid, code does not accept a number written as text.
  ResultVO bad;
  const Err err = DecodeText(R"({"code": "0"})", &bad);
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->message(), "json: cannot unmarshal string into field ResultVO.code of type int64");
}

}  // namespace
}  // namespace vantrel::giteego
