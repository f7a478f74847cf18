/*
 * Pins the text that the codec writes and the records and messages that it reads back. Writing
 * tests compare against literal YAML, so a change of indentation, key order or quoting fails them;
 * round-trip tests feed that text to the decoder and compare whole records. A decode writes over
 * what its record already holds, so cases start from a fresh record unless older contents are the
 * point. SampleMatched() and kSampleMatched are two forms of the same data and must be changed
 * together. The expected stamps end in +08:00, so tests that write times need a process whose
 * local zone is UTC+8.
 */
#include "config/yaml_codec.h"

#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include "config/yaml_writer.h"

namespace vantrel::config {
namespace {

// The text of a config with one repo and defaults elsewhere. autostart is written although it is
// false, while the empty go_api_host, v5_base, idle_minutes, patterns and muted leave no key
// behind.
constexpr std::string_view kSampleConfig =
    "intervals:\n"
    "    running_seconds: 10\n"
    "notifications:\n"
    "    on_failure: true\n"
    "    on_recovery: true\n"
    "pin_failed_days: 10\n"
    "autostart: false\n"
    "repos:\n"
    "    - owner: acme\n"
    "      repo: shop\n"
    "      ref: master\n";

// Only repos is set, so the comparison also pins the values a fresh Config starts with, such as 10
// for pin_failed_days. Changing a default breaks this test even when the encoder stays as it is.
TEST(YamlCodecTest, WritesTheConfigSampleByteForByte) {
  Config config;
  config.repos = {{"acme", "shop", "master"}};
  EXPECT_EQ(EncodeConfig(config), kSampleConfig);
}

TEST(YamlCodecTest, WritesEveryConfigKeyInFieldOrder) {
  Config config;
  config.go_api_host = "https://go.example";
  config.v5_base = "https://v5.example/api/v5";
  config.intervals.running_seconds = 5;
  config.notifications = {false, true};
  // Zero has to be written here. If the key were left out like an empty ref, reading would keep
  // the default and 0 would come back as 10.
  config.pin_failed_days = 0;
  config.autostart = true;
  // The first entry has no ref and must lose the key; the second has one and must keep it,
  // unquoted although it ends in a pattern.
  config.repos = {{"acme", "shop", ""}, {"acme", "app", "release-.*"}};
  config.patterns = {{"beta", "^svc-", ""}};
  EXPECT_EQ(EncodeConfig(config),
            "go_api_host: https://go.example\n"
            "v5_base: https://v5.example/api/v5\n"
            "intervals:\n"
            "    running_seconds: 5\n"
            "notifications:\n"
            "    on_failure: false\n"
            "    on_recovery: true\n"
            "pin_failed_days: 0\n"
            "autostart: true\n"
            "repos:\n"
            "    - owner: acme\n"
            "      repo: shop\n"
            "    - owner: acme\n"
            "      repo: app\n"
            "      ref: release-.*\n"
            "patterns:\n"
            "    - owner: beta\n"
            "      repo: ^svc-\n");
  // running_seconds, on_failure, pin_failed_days and autostart all differ from the defaults in
  // back, so equality shows that the text carried them.
  Config back;
  // An Err is true when it holds an error, so ASSERT_FALSE here and below demands a decode that
  // succeeded.
  ASSERT_FALSE(DecodeConfig(EncodeConfig(config), &back));
  EXPECT_EQ(back, config);
}

// The idle check's minutes are written when it is on, and read back; off, the key is left out.
TEST(YamlCodecTest, IdleMinutesAreWrittenOnlyWhenTheIdleCheckIsOn) {
  Config config;
  config.intervals.idle_minutes = 5;
  const std::string text = EncodeConfig(config);
  // The fragment starts at the section's own key, so it checks the place and the indentation of
  // idle_minutes as well as its value.
  EXPECT_NE(text.find("intervals:\n    running_seconds: 10\n    idle_minutes: 5\n"),
            std::string::npos)
      << text;
  Config back;
  ASSERT_FALSE(DecodeConfig(text, &back));
  EXPECT_EQ(back.intervals.idle_minutes, 5);
  EXPECT_EQ(EncodeConfig(Config{}).find("idle_minutes"), std::string::npos);
}

// The muted pipelines: each with its key, and its snooze's end when it has one.
TEST(YamlCodecTest, MutedEntriesRoundTripWithTheirEnds) {
  Config config;
  auto until = Time::ParseRFC3339("2026-12-19T09:00:00+08:00");
  ASSERT_TRUE(until.ok());
  // The zero time stands for a mute without an end and leaves out until. The keys differ in
  // quoting: a | inside a text is harmless, but the colon followed by a space in "a: b" would
  // start a mapping, so the second key is quoted.
  config.muted = {{"acme/shop|.workflow/ci.yml|master", Time()},
                  {"acme/app|.workflow/ci.yml|a: b", *until}};
  const std::string text = EncodeConfig(config);
  EXPECT_NE(text.find("muted:\n"
                      "    - key: acme/shop|.workflow/ci.yml|master\n"
                      "    - key: \"acme/app|.workflow/ci.yml|a: b\"\n"
                      "      until: 2026-12-19T09:00:00+08:00\n"),
            std::string::npos)
      << text;
  Config back;
  ASSERT_FALSE(DecodeConfig(text, &back));
  // Compares the whole list, so the entry without until must come back with the zero time, not
  // with some other moment.
  EXPECT_EQ(back.muted, config.muted);
  EXPECT_EQ(EncodeConfig(Config{}).find("muted"), std::string::npos);
  Config wrong;
  // until is checked while reading: a word that is no RFC 3339 stamp makes the decode fail instead
  // of being taken as no end.
  EXPECT_TRUE(DecodeConfig("muted:\n    - key: k\n      until: tomorrow\n", &wrong));
}

// Quotes are decided by what a YAML reader would make of the bare text. That takes in the older
// YAML 1.1 forms: on, y, 1_000 and 12:30 would be read as booleans or numbers there. Near misses
// stay plain: 1.2.3 and 0123abcd are no numbers, a:b has no space after its colon, and a#b has
// none before its hash.
TEST(YamlCodecTest, QuotesOnlyTextsThatPlainYamlWouldReadOtherwise) {
  struct Case {
    const char* text;
    // The complete scalar as it stands in the file, quotes and escapes included. A backslash alone
    // needs neither, so back\slash stays as it is; the invalid byte 0xFF becomes U+FFFD, the bytes
    // EF BF BD, and does not cause quotes.
    const char* want;
  } cases[] = {
      {"acme", "acme"},
      {"中文仓库", "中文仓库"},
      {"feat/.*", "feat/.*"},
      {"^(main|dev)$", "^(main|dev)$"},
      {"v1.0", "v1.0"},
      {"a:b", "a:b"},
      {"a#b", "a#b"},
      {"x-1", "x-1"},
      {"true", "\"true\""},
      {"True", "\"True\""},
      {"false", "\"false\""},
      {"yes", "\"yes\""},
      {"No", "\"No\""},
      {"on", "\"on\""},
      {"OFF", "\"OFF\""},
      {"y", "\"y\""},
      {"n", "\"n\""},
      {"null", "\"null\""},
      {"Null", "\"Null\""},
      {"~", "\"~\""},
      {"123", "\"123\""},
      {"-7", "\"-7\""},
      {"+1", "\"+1\""},
      {"1.5", "\"1.5\""},
      {".5", "\".5\""},
      {"1e3", "\"1e3\""},
      {"0x1f", "\"0x1f\""},
      {"0o17", "\"0o17\""},
      {".inf", "\".inf\""},
      {".NaN", "\".NaN\""},
      {"2024-05-01", "\"2024-05-01\""},
      {"2024-05-01 13:45:10", "\"2024-05-01 13:45:10\""},
      {"1_000", "\"1_000\""},
      {"12:30", "\"12:30\""},
      {"-.5e3", "\"-.5e3\""},
      {"0123abcd", "0123abcd"},
      {"1.2.3", "1.2.3"},
      {"3rd", "3rd"},
      {".", "."},
      {"1 2", "1 2"},
      {"<<", "\"<<\""},
      {"", "\"\""},
      {"-", "\"-\""},
      {"- x", "\"- x\""},
      {"? x", "\"? x\""},
      {"[0-9]+", "\"[0-9]+\""},
      {"{a}", "\"{a}\""},
      {"*alias", "\"*alias\""},
      {"&anchor", "\"&anchor\""},
      {"!tag", "\"!tag\""},
      {"|", "\"|\""},
      {">", "\">\""},
      {"'q'", "\"'q'\""},
      {"\"q\"", "\"\\\"q\\\"\""},
      {"%x", "\"%x\""},
      {"@x", "\"@x\""},
      {"`x", "\"`x\""},
      {"#c", "\"#c\""},
      {"a #c", "\"a #c\""},
      {"a: b", "\"a: b\""},
      {"end:", "\"end:\""},
      {" lead", "\" lead\""},
      {"trail ", "\"trail \""},
      {"two\nlines", "\"two\\nlines\""},
      {"tab\there", "\"tab\\there\""},
      {"back\\slash", "back\\slash"},
      {"bell\a", "\"bell\\a\""},
      {"del\x7f", "\"del\\x7F\""},
      {"nel\u0085", "\"nel\\u0085\""},
      {"ls\u2028", "\"ls\\u2028\""},
      {"ps\u2029", "\"ps\\u2029\""},
      {"bom\ufeff", "\"bom\\uFEFF\""},
      {"bad\xff", "bad\xef\xbf\xbd"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(YamlScalar(c.text), c.want) << c.text;
  }
}

// Checks the quoting from the other side: whatever form the writer picks, two readers must get the
// original text back. A text that is quoted without need passes here and fails only in the table
// above.
TEST(YamlCodecTest, TrickyNamesReadBackAsTheSameText) {
  const char* names[] = {"true",      "123",         "null",
                         "~",         "on",          "1.5",
                         "",          "- x",         "a: b",
                         "#c",        " lead",       "trail ",
                         "\"q\"",     "'q'",         "two\nlines",
                         "tab\there", "back\\slash", "中文",
                         "[a]",       "{b}",         "*c",
                         "&d",        "!e",          "%f",
                         "@g",        "`h",          "|",
                         ">",         "?",           "-",
                         "x: ",       "a #b",        "bell\a",
                         "nel\u0085", "ls\u2028",    "bom\ufeff",
                         "0x1F",      ".inf",        "2024-05-01T13:45:10+08:00"};
  for (const char* name : names) {
    Config config;
    // The name is used twice because the two keys treat an empty text differently: owner is
    // written as "", while ref is left out and comes back empty from the default of the record.
    config.repos = {{name, "shop", name}};
    const std::string text = EncodeConfig(config);
    // yaml-cpp itself reads the text back unchanged…
    const YAML::Node node = YAML::Load(text);
    // Scalar() gives the text without converting it, so 0x1F must come back as those four
    // characters and not as 31.
    EXPECT_EQ(node["repos"][0]["owner"].Scalar(), name) << text;
    // …and so does the decoder.
    Config back;
    ASSERT_FALSE(DecodeConfig(text, &back)) << text;
    // Stops the test before repos[0] is touched, since indexing an empty vector is undefined.
    ASSERT_EQ(back.repos.size(), 1u) << text;
    EXPECT_EQ(back.repos[0].owner, name) << text;
    EXPECT_EQ(back.repos[0].ref, name) << text;
  }
}

// Builds a cache that mixes full and sparse records, so that one comparison covers both written
// and left-out keys. kSampleMatched is its expected text.
MatchedRepos SampleMatched() {
  MatchedRepos m;
  // The arguments are seconds, nanoseconds and the offset in seconds: 120000000 ns is written as
  // .12, without trailing zeros, and 8 * 3600 gives +08:00.
  m.updated_at = Time::FromUnix(1714542310, 120000000, 8 * 3600);
  m.repos = {{"acme", "shop", ""}, {"acme", "app", "dev"}};
  m.errors = {{"beta", "^x", "列出仓库失败: 404"}};
  // Covers three depths of emptiness: a file with branches, a file without any, which keeps only
  // its file key, and a repo without files, which has no files key at all.
  m.discoveries = {
      {"acme", "shop", {{".workflow/master.yml", {"master", "true"}}, {".workflow/pr.yml", {}}}},
      {"acme", "app", {}}};
  BuildInfo build;
  build.id = 9001;
  build.build_number = 12;
  build.status = "FAILED";
  build.started_at = Time::FromUnix(1714542310, 0, 8 * 3600);
  build.finished_at = Time::FromUnix(1714542385, 5000, 0);  // UTC: written in local time
  build.duration_sec = 75;
  build.commit_message = "修复: 登录\n第二行";
  build.commit_sha = "0123abcd";
  build.branch = "master";
  build.trigger = "张三";
  build.pr_iid = 12;
  build.pr_title = "修复登录";
  build.failed_stage = "测试";
  build.failed_job = "接口测试";
  // Sets just three fields; the zero times, the zero numbers and the empty texts must then leave
  // no keys under build.
  BuildInfo running;
  running.id = 9002;
  running.build_number = 3;
  running.status = "RUNNING";
  // The branch named true must be quoted to stay a text. The last item has neither state nor
  // build, so both keys are missing from its entry.
  m.items = {{"acme", "shop", ".workflow/master.yml", "master", "idle", build},
             {"acme", "shop", ".workflow/master.yml", "true", "running", running},
             {"acme", "app", ".workflow/pr.yml", "dev", "", std::nullopt}};
  return m;
}

// The expected text of SampleMatched(). Each nested list or mapping is indented four columns from
// its key, so files at column 6 has its dashes at column 10. finished_at was built with 5000 ns at
// offset 0 and appears as .000005 at +08:00. The line break in commit_message is escaped, which
// keeps the value on one line.
constexpr std::string_view kSampleMatched =
    "updated_at: 2024-05-01T13:45:10.12+08:00\n"
    "repos:\n"
    "    - owner: acme\n"
    "      repo: shop\n"
    "    - owner: acme\n"
    "      repo: app\n"
    "      ref: dev\n"
    "errors:\n"
    "    - owner: beta\n"
    "      repo: ^x\n"
    "      err: \"列出仓库失败: 404\"\n"
    "discoveries:\n"
    "    - owner: acme\n"
    "      repo: shop\n"
    "      files:\n"
    "          - file: .workflow/master.yml\n"
    "            branches:\n"
    "                - master\n"
    "                - \"true\"\n"
    "          - file: .workflow/pr.yml\n"
    "    - owner: acme\n"
    "      repo: app\n"
    "items:\n"
    "    - owner: acme\n"
    "      repo: shop\n"
    "      file: .workflow/master.yml\n"
    "      ref: master\n"
    "      state: idle\n"
    "      build:\n"
    "          id: 9001\n"
    "          build_number: 12\n"
    "          status: FAILED\n"
    "          started_at: 2024-05-01T13:45:10+08:00\n"
    "          finished_at: 2024-05-01T13:46:25.000005+08:00\n"
    "          duration_sec: 75\n"
    "          commit_message: \"修复: 登录\\n第二行\"\n"
    "          commit_sha: 0123abcd\n"
    "          branch: master\n"
    "          trigger: 张三\n"
    "          pr_iid: 12\n"
    "          pr_title: 修复登录\n"
    "          failed_stage: 测试\n"
    "          failed_job: 接口测试\n"
    "    - owner: acme\n"
    "      repo: shop\n"
    "      file: .workflow/master.yml\n"
    "      ref: \"true\"\n"
    "      state: running\n"
    "      build:\n"
    "          id: 9002\n"
    "          build_number: 3\n"
    "          status: RUNNING\n"
    "    - owner: acme\n"
    "      repo: app\n"
    "      file: .workflow/pr.yml\n"
    "      ref: dev\n";

TEST(YamlCodecTest, WritesTheMatchedCache) {
  EXPECT_EQ(EncodeMatched(SampleMatched()), kSampleMatched);
}

TEST(YamlCodecTest, MatchedCacheRoundTripsWithItsTimes) {
  const MatchedRepos original = SampleMatched();
  MatchedRepos back;
  ASSERT_FALSE(DecodeMatched(EncodeMatched(original), &back));
  // Times come back as the same instants, at the local offset they were written in.
  MatchedRepos want = original;
  // The sample holds this time at offset 0, but the decoded one carries the local offset. The
  // expectation is moved to that offset before the records are compared; started_at is at +08:00
  // from the start and needs no such step.
  want.items[0].build->finished_at = want.items[0].build->finished_at.Local();
  EXPECT_EQ(back, want);
  // Checks the instant through its text: 05:46:25 UTC plus eight hours is 13:46:25, and the 5
  // microseconds survive.
  EXPECT_EQ(back.items[0].build->finished_at.RFC3339(), "2024-05-01T13:46:25.000005+08:00");
  // An absent build must stay absent; a BuildInfo with empty fields would be a different state.
  EXPECT_FALSE(back.items[2].build.has_value());
}

// With all keys left out the document still has to be a mapping, hence {} and not an empty text.
// One key that is set is enough to return to the block form.
TEST(YamlCodecTest, EmptyMatchedCacheIsAnEmptyMapping) {
  EXPECT_EQ(EncodeMatched(MatchedRepos{}), "{}\n");
  MatchedRepos only_stamp;
  only_stamp.updated_at = Time::FromUnix(1714542310, 0, 8 * 3600);
  EXPECT_EQ(EncodeMatched(only_stamp), "updated_at: 2024-05-01T13:45:10+08:00\n");
}

TEST(YamlCodecTest, CredentialsHoldTheSingleKeyToken) {
  EXPECT_EQ(EncodeCredentials(""), "{}\n");
  EXPECT_EQ(EncodeCredentials("VlRTMQE="), "token: VlRTMQE=\n");
  EXPECT_EQ(*DecodeCredentials("token: abc\n"), "abc");
  // This is the text the encoder writes for an empty token, so an empty token survives writing and
  // reading.
  EXPECT_EQ(*DecodeCredentials("{}\n"), "");
  EXPECT_EQ(*DecodeCredentials("other: 1\n"), "");
  EXPECT_EQ(*DecodeCredentials("token: 12345\n"), "12345");  // a number-like token is text
}

// Uses forms the writer does not produce: two-column indentation, dashes level with their key,
// entries in braces and comments. Unknown keys are skipped at the top level, inside a section and
// inside a list entry.
TEST(YamlCodecTest, ReadsOverDefaultsAndIgnoresUnknownKeys) {
  Config config;
  ASSERT_FALSE(
      DecodeConfig("# comment\n"
                   "notifications:\n"
                   "  on_failure: false\n"
                   "  colour: blue\n"
                   "future_key: [1, 2]\n"
                   "repos:\n"
                   "- {owner: acme, repo: shop, since: 2020}\n"
                   "pin_failed_days: ~\n",
                   &config));
  // Starts from the defaults, so the comparison also demands that on_recovery, which is missing,
  // stays true and that pin_failed_days, which is null, stays 10.
  Config want;
  want.notifications.on_failure = false;
  want.repos = {{"acme", "shop", ""}};
  EXPECT_EQ(config, want);
}

// The type of the field decides how a scalar is read: 0x1E is 30 for a number and yes is true for
// a boolean, while the unquoted 123 stays text for owner.
TEST(YamlCodecTest, AcceptsTheUsualScalarForms) {
  Config config;
  ASSERT_FALSE(
      DecodeConfig("intervals: {running_seconds: 0x1E}\n"
                   "autostart: yes\n"
                   "pin_failed_days: -3\n"
                   "repos:\n"
                   "  - owner: 123\n"
                   "    repo: 'true'\n",
                   &config));
  EXPECT_EQ(config.intervals.running_seconds, 30);
  EXPECT_TRUE(config.autostart);
  EXPECT_EQ(config.pin_failed_days, -3);  // normalize is the store's business
  EXPECT_EQ(config.repos, (std::vector<Repo>{{"123", "true", ""}}));
}

// Pins the messages word for word. They name the line, the type YAML gives the value, the value
// itself when it is a scalar, the type wanted and, in brackets, the key, or document for the root.
// Quotes make "10" a string, so it is refused as a number; 99999999999999999999 exceeds the int64
// range and is reported as a float. For an unclosed bracket the line is the one where the text
// ends.
TEST(YamlCodecTest, WrongTypesAndBrokenYamlAreErrors) {
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"intervals:\n    running_seconds: abc\n",
       "yaml: line 2: cannot unmarshal !!str `abc` into int64 (running_seconds)"},
      {"intervals:\n    running_seconds: \"10\"\n",
       "yaml: line 2: cannot unmarshal !!str `10` into int64 (running_seconds)"},
      {"intervals:\n    running_seconds: 1.5\n",
       "yaml: line 2: cannot unmarshal !!float `1.5` into int64 (running_seconds)"},
      {"intervals:\n    running_seconds: 99999999999999999999\n",
       "yaml: line 2: cannot unmarshal !!float `99999999999999999999` into int64 "
       "(running_seconds)"},
      {"autostart: 1\n", "yaml: line 1: cannot unmarshal !!int `1` into bool (autostart)"},
      {"autostart: [true]\n", "yaml: line 1: cannot unmarshal !!seq into bool (autostart)"},
      {"intervals: 10\n",
       "yaml: line 1: cannot unmarshal !!int `10` into config.Intervals (intervals)"},
      {"repos: acme/shop\n",
       "yaml: line 1: cannot unmarshal !!str `acme/shop` into []config.Repo (repos)"},
      {"repos:\n  - owner: {a: 1}\n", "yaml: line 2: cannot unmarshal !!map into string (owner)"},
      {"just text\n",
       "yaml: line 1: cannot unmarshal !!str `just text` into config.Config "
       "(document)"},
      {"- a\n- b\n", "yaml: line 1: cannot unmarshal !!seq into config.Config (document)"},
      {"intervals: [\n", "yaml: line 2: did not find expected node content"},
      {"a: b: c\n", "yaml: line 1: mapping values are not allowed in this context"},
      {"\t- x\n", "yaml: line 1: found character that cannot start any token"},
  };
  for (const Case& c : cases) {
    Config config;
    const Err err = DecodeConfig(c.text, &config);
    // Must come before the message is read, because on success there is no error to dereference.
    ASSERT_TRUE(err) << c.text;
    EXPECT_EQ(err->message(), c.want) << c.text;
  }
  MatchedRepos matched;
  // A time is a plain string to YAML, so the failure comes from parsing the stamp. The message
  // therefore has the line and the key, followed by the time parser's own text.
  const Err err = DecodeMatched("items:\n  - build:\n      started_at: yesterday\n", &matched);
  ASSERT_TRUE(err);
  EXPECT_EQ(err->message(), "yaml: line 3: started_at: 不是 RFC 3339 时间: yesterday");
}

// Feeds the decoders hostile or broken text and asks only that they return. The results in the
// loop are dropped because not all inputs are errors: the one with the &r anchor is a sound
// config.
TEST(YamlCodecTest, GarbageNeverCrashes) {
  // 100000 open brackets without an end: a reader that recursed once per level without a limit
  // could exhaust the stack.
  std::string deep(100000, '[');
  std::string binary;
  // 131 is odd, so i * 131 modulo 256 runs through all 256 byte values before it repeats: 0, 131,
  // 6, 137 and so on. 4096 bytes make 16 rounds, with zero bytes and invalid UTF-8 among them.
  for (int i = 0; i < 4096; ++i) binary += static_cast<char>((i * 131) % 256);
  // The list holds an alias inside its own anchor, which would never end if it were simply
  // expanded. The zero bytes are given with their length, since a string built from the bare
  // literal would stop at the first one and be empty.
  const std::string inputs[] = {deep,
                                std::string(100000, '{') + "a",
                                binary,
                                "&a [*a]",
                                "*unknown",
                                "repos: &r\n  - owner: a\n    repo: b\npatterns: *r\n",
                                std::string("\0\0\0", 3),
                                "%YAML 9.9\n---\na: 1\n",
                                "key: \"unterminated\n"};
  for (const std::string& input : inputs) {
    Config config;
    (void)DecodeConfig(input, &config);
    MatchedRepos matched;
    (void)DecodeMatched(input, &matched);
  }
  // The deep nesting and an unknown alias are reported, not read.
  Config config;
  EXPECT_TRUE(DecodeConfig(deep, &config));
  EXPECT_TRUE(DecodeConfig("*unknown", &config));
}

}  // namespace
}  // namespace vantrel::config

namespace vantrel::config {
namespace {

// An alias must read as if its anchored value stood there again, for a whole list in block form as
// well as for a single mapping within braces.
TEST(YamlCodecReadTest, AliasesAreFollowed) {
  Config config;
  ASSERT_FALSE(DecodeConfig("repos: &r\n  - owner: a\n    repo: b\npatterns: *r\n", &config));
  EXPECT_EQ(config.repos, (std::vector<Repo>{{"a", "b", ""}}));
  EXPECT_EQ(config.patterns, config.repos);

  MatchedRepos matched;
  ASSERT_FALSE(
      DecodeMatched("items:\n"
                    "  - {owner: a, repo: b, file: ci.yml, ref: x, build: &b {id: 7, status: OK}}\n"
                    "  - {owner: a, repo: b, file: ci.yml, ref: y, build: *b}\n",
                    &matched));
  ASSERT_EQ(matched.items.size(), 2u);
  // build is optional and is dereferenced below, so the test stops here if the alias gave no
  // value.
  ASSERT_TRUE(matched.items[1].build);
  EXPECT_EQ(matched.items[1].build->id, 7);
  EXPECT_EQ(matched.items[1].build, matched.items[0].build);
}

TEST(YamlCodecReadTest, ASyntaxErrorAnywhereComesBeforeAWrongType) {
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"autostart: 1\nrepos: [\n", "yaml: line 3: did not find expected node content"},
      {"autostart: 1\nrepos: []\n]\n", "yaml: line 3: did not find expected key"},
      {"autostart: 1\na: &x 1\nb: *x\n",
       "yaml: line 1: cannot unmarshal !!int `1` into bool (autostart)"},
      {"autostart: 1\nb: *x\n", "yaml: line 2: unknown anchor 'x' referenced"},
      {"intervals: [1, [2, [3]]]\n",
       "yaml: line 1: cannot unmarshal !!seq into config.Intervals (intervals)"},
  };
  for (const Case& c : cases) {
    Config config;
    const Err err = DecodeConfig(c.text, &config);
    ASSERT_TRUE(err) << c.text;
    EXPECT_EQ(err->message(), c.want) << c.text;
  }
}

TEST(YamlCodecReadTest, OnlyASoundDocumentChangesTheRecord) {
  // A value of the wrong type leaves what was read before it.
  Config config;
  ASSERT_TRUE(DecodeConfig("autostart: true\nintervals: 10\npin_failed_days: 3\n", &config));
  EXPECT_TRUE(config.autostart);
  // The key stands after the wrong value, so its 3 is not read and the default 10 remains.
  EXPECT_EQ(config.pin_failed_days, 10);
  // A syntax error changes nothing, also with an alias in the document.
  for (const char* text : {"autostart: true\nrepos: [\n", "autostart: &t true\nx: *t\n]\n"}) {
    Config untouched;
    ASSERT_TRUE(DecodeConfig(text, &untouched)) << text;
    // Both texts set autostart to true ahead of the error and the default is false, so a value
    // stored before the end of the text was checked would show here.
    EXPECT_EQ(untouched, DefaultConfig()) << text;
  }
  // A list is replaced only when all of its entries read.
  MatchedRepos matched;
  matched.repos = {{"old", "one", ""}};
  // The first entry is sound and the second is not. Neither may reach the record: appending
  // entries as they are read would lose the old list or mix it with the new one.
  ASSERT_TRUE(DecodeMatched("repos:\n  - owner: a\n  - owner: [x]\n", &matched));
  EXPECT_EQ(matched.repos, (std::vector<Repo>{{"old", "one", ""}}));
}

// Long lists are read in pieces: whatever their length, the entries come in file order, and an
// entry that does not read still leaves the list as it was.
TEST(YamlCodecReadTest, LongListsReadInOrderAndWhole) {
  for (const int count : {1, 39, 40, 41, 170, 171, 1000}) {
    SCOPED_TRACE(count);
    MatchedRepos written;
    // Each entry carries its own number in the name, the id and the message, so a lost, doubled or
    // swapped entry breaks the equality below.
    for (int i = 0; i < count; ++i) {
      const std::string name = "repo-" + std::to_string(i);
      written.repos.push_back({"acme", name, ""});
      BuildInfo build;
      build.id = i + 1;
      build.commit_message = "提交 " + std::to_string(i);
      written.items.push_back({"acme", name, "ci.yml", "main", "idle", build});
    }
    MatchedRepos read;
    ASSERT_FALSE(DecodeMatched(EncodeMatched(written), &read));
    EXPECT_EQ(read, written);

    MatchedRepos kept;
    kept.repos = {{"old", "one", ""}};
    // Adds a second repos key to a sound text. Its list has count good entries and then one bad
    // one, so for 40 the failure comes at entry 41, after all the others have been read. The good
    // entries have no repo key, which is no error, as missing keys keep their defaults.
    const std::string broken = EncodeMatched(written) + "repos:\n" + [&] {
      std::string entries;
      for (int i = 0; i < count; ++i) entries += "  - owner: a\n";
      return entries + "  - owner: [x]\n";
    }();
    ASSERT_TRUE(DecodeMatched(broken, &kept));
    // Shows both halves of the rule: the first list has replaced the old entry, and the failed
    // second one has not touched what the first one stored. A repeated key is thus read in its
    // turn and is not a syntax error, which would have left the old entry in place.
    EXPECT_EQ(kept.repos, written.repos);  // the first, sound list only
  }
}

}  // namespace
}  // namespace vantrel::config
