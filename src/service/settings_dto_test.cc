/*
 * Pins down the JSON text of the settings records and the decoder's results and error wording. The
 * writing tests compare whole dumped strings, so key order, null lists and omitted keys all count.
 * The reading tests parse literal pages, then compare the decoded record or the exact error
 * message.
 */
#include "service/settings_dto.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantrel {
namespace {

using nlohmann::json;

// dto.repos is left unset to get the null list, while the two patterns show an entry with its
// empty ref dropped and one with its ref kept.
TEST(SettingsJSONTest, KeysInOrderListsNullWhenEmptyAndEmptyRefLeftOut) {
  SettingsDTO dto;
  dto.token_set = true;
  dto.account = "alice";
  dto.config_dir = "/home/a/.config/vantrel";
  dto.go_api_host = "https://go";
  // An empty string and a zero number are still written. SettingsJSON drops no top-level key.
  dto.v5_base = "";
  dto.intervals.running_seconds = 7;
  dto.intervals.idle_minutes = 5;
  dto.notifications = {.on_failure = false, .on_recovery = true};
  dto.pin_failed_days = 0;
  dto.autostart = true;
  dto.patterns = {{"acme", "api-.*", ""}, {"acme", "web", "release/.*"}};
  // The zero Time gives an entry without "until". The second is 01:00 UTC on 19 December 2025,
  // which the eight-hour offset turns into 09:00:00+08:00.
  dto.muted = {{"acme/api|ci.yml|main", Time()},
               {"acme/web|ci.yml|dev", Time::FromUnix(1766106000, 0, 8 * 3600)}};

  EXPECT_EQ(
      SettingsJSON(dto).dump(),
      R"({"tokenSet":true,"account":"alice","configDir":"/home/a/.config/vantrel",)"
      R"("goApiHost":"https://go","v5Base":"","intervals":{"runningSeconds":7,"idleMinutes":5},)"
      R"("notifications":{"onFailure":false,"onRecovery":true},"pinFailedDays":0,)"
      R"("autostart":true,"repos":null,"patterns":[{"owner":"acme","repo":"api-.*"},)"
      R"({"owner":"acme","repo":"web","ref":"release/.*"}],)"
      R"("muted":[{"key":"acme/api|ci.yml|main"},)"
      R"({"key":"acme/web|ci.yml|dev","until":"2025-12-19T09:00:00+08:00"}]})");
  // Unlike the repository lists, an empty muted list is an empty array and not null.
  EXPECT_EQ(MutedListJSON({}).dump(), "[]");
}

// The three rows cover an error row, a row with ref and branches, and a plain row. "hasPipeline"
// and "files" appear even when false or 0, and the non-ASCII error text stays unescaped because
// dump() leaves such characters as they are by default.
TEST(PatternPreviewJSONTest, OptionalKeysLeftOutWhenEmpty) {
  struct Case {
    PatternPreviewItem row;
    std::string want;
  };
  // owner, repo, ref, hasPipeline, files, branches, err
  const std::vector<Case> cases = {
      {{"ghost", "api-.*", "", false, 0, {}, "HTTP 404: 空间不存在"},
       R"({"owner":"ghost","repo":"api-.*","hasPipeline":false,"files":0,"err":"HTTP 404: 空间不存在"})"},
      {{"acme", "rel", "release/.*", true, 2, {"release/1.0", "release/2.0"}, ""},
       R"({"owner":"acme","repo":"rel","ref":"release/.*","hasPipeline":true,"files":2,)"
       R"("branches":["release/1.0","release/2.0"]})"},
      {{"acme", "plain", "", true, 1, {}, ""},
       R"({"owner":"acme","repo":"plain","hasPipeline":true,"files":1})"},
  };
  for (const Case& c : cases) EXPECT_EQ(PatternPreviewJSON(c.row).dump(), c.want);
  EXPECT_EQ(PatternPreviewListJSON({}).dump(), "[]");
}

// The page also carries a key the decoder does not know, which must be ignored, and a host with
// spaces around it, which must come back untrimmed.
TEST(DecodeSettingsDTOTest, ReadsEveryFieldOfAFullRecord) {
  const json page = json::parse(R"({
    "tokenSet": true, "account": "alice", "configDir": "/x",
    "goApiHost": " https://go ", "v5Base": "https://v5",
    "intervals": {"runningSeconds": 3}, "notifications": {"onFailure": true, "onRecovery": false},
    "pinFailedDays": 4, "autostart": true,
    "repos": [{"owner": "acme", "repo": "shop", "ref": "master"}],
    "patterns": [{"owner": "acme", "repo": "api-.*"}], "unknown": 1})");
  auto dto = DecodeSettingsDTO(page);
  ASSERT_TRUE(dto.ok()) << dto.error().message();
  // want.intervals.idle_minutes and want.muted are left at their defaults, so the comparison also
  // checks that decoding leaves them alone when the page does not give them.
  SettingsDTO want;
  want.token_set = true;
  want.account = "alice";
  want.config_dir = "/x";
  want.go_api_host = " https://go ";
  want.v5_base = "https://v5";
  want.intervals.running_seconds = 3;
  want.notifications = {.on_failure = true, .on_recovery = false};
  want.pin_failed_days = 4;
  want.autostart = true;
  want.repos = {{"acme", "shop", "master"}};
  want.patterns = {{"acme", "api-.*", ""}};
  EXPECT_EQ(*dto, want);
}

// "intervals" is null while "notifications" is absent, so both ways of leaving a group out are
// covered.
TEST(DecodeSettingsDTOTest, AbsentOrNullKeysAreZeroValuesAndNullListsEmpty) {
  auto dto =
      DecodeSettingsDTO(json::parse(R"({"repos": null, "patterns": null, "intervals": null})"));
  ASSERT_TRUE(dto.ok()) << dto.error().message();
  EXPECT_EQ(dto->intervals.running_seconds, 0);
  EXPECT_FALSE(dto->notifications.on_failure);
  EXPECT_FALSE(dto->notifications.on_recovery);
  EXPECT_EQ(dto->pin_failed_days, 0);
  EXPECT_TRUE(dto->repos.empty());
  EXPECT_TRUE(dto->patterns.empty());
}

TEST(DecodeSettingsDTOTest, AValueOfTheWrongTypeIsAnErrorNamingIt) {
  struct Case {
    std::string page;
    std::string want;
  };
  // The first row fails before any key is read, so its message names just the record. Plain fields
  // are reported as SettingsDTO.field; groups and lists get the page's key in front of the inner
  // error. In the "patterns" row the first entry is good, which shows that the index points at the
  // failing one.
  const std::vector<Case> cases = {
      {R"("settings")", "json: cannot unmarshal string into SettingsDTO"},
      {R"({"pinFailedDays": ""})",
       "json: cannot unmarshal string into field SettingsDTO.pinFailedDays of type int64"},
      {R"({"pinFailedDays": 1.5})",
       "json: cannot unmarshal number 1.5 into field SettingsDTO.pinFailedDays of type int64"},
      {R"({"autostart": 1})",
       "json: cannot unmarshal number 1 into field SettingsDTO.autostart of type bool"},
      {R"({"goApiHost": 5})",
       "json: cannot unmarshal number 5 into field SettingsDTO.goApiHost of type string"},
      {R"({"intervals": {"runningSeconds": "10"}})",
       "intervals: json: cannot unmarshal string into field Intervals.runningSeconds of type "
       "int64"},
      {R"({"notifications": []})",
       "notifications: json: cannot unmarshal array into Notifications"},
      {R"({"repos": {}})", "repos: expected a list, got object"},
      {R"({"patterns": [{"owner": "a", "repo": "b"}, 7]})",
       "patterns[1]: json: cannot unmarshal number 7 into Repo"},
      {R"({"repos": [{"owner": "a", "repo": "b", "ref": false}]})",
       "repos[0]: json: cannot unmarshal bool into field Repo.ref of type string"},
  };
  // ASSERT_FALSE leaves the test at the first page that is wrongly accepted, because reading
  // error() after it needs a failed result. A wrong message is recorded by EXPECT_EQ and the loop
  // goes on.
  for (const Case& c : cases) {
    auto dto = DecodeSettingsDTO(json::parse(c.page));
    ASSERT_FALSE(dto.ok()) << c.page;
    EXPECT_EQ(dto.error().message(), c.want) << c.page;
  }
}

// The second argument of DecodeRepoList is a label for errors; it has no effect on what is
// accepted.
TEST(DecodeRepoListTest, NullIsEmptyAndEntriesMustBeRepositories) {
  auto empty = DecodeRepoList(json(nullptr), "patterns");
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());

  auto list = DecodeRepoList(json::parse(R"([{"owner": "a", "repo": "x.*", "ref": "m"}])"), "p");
  ASSERT_TRUE(list.ok());
  // The outer parentheses keep the commas inside the braces from being taken as macro argument
  // separators.
  EXPECT_EQ(*list, (std::vector<config::Repo>{{"a", "x.*", "m"}}));

  auto wrong = DecodeRepoList(json("a"), "patterns");
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error().message(), "patterns: expected a list, got string");
}

}  // namespace
}  // namespace vantrel
