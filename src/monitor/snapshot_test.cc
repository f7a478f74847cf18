/*
 * Pins down the priorities, the display order, the icon with its tooltip, and the JSON text of the
 * engine's state. Items are made by MakeItem, with builds mostly from Build, and ages are counted
 * back from the fixed kNow, so no result depends on the clock. The rule tests are tables whose
 * case name is printed with a mismatch. The JSON tests mostly compare whole dumps, which checks
 * key order, left-out keys and time format together with the values.
 */
#include "monitor/snapshot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace vantrel::monitor {
namespace {

using std::chrono::hours;
using std::chrono::seconds;

// The offset from UTC in seconds, 28800, which the JSON tests see again as "+08:00".
constexpr int kShanghai = 8 * 3600;
const Time kNow = Time::FromUnix(1714542310, 0, kShanghai);  // 2024-05-01T13:45:10+08:00

// Each build gets the id 1, so builds made here differ only in status and start. Passing Time()
// makes a build without a start time. The result points to const, as an item's last_build does.
std::shared_ptr<const config::BuildInfo> Build(std::string status, Time started) {
  auto build = std::make_shared<config::BuildInfo>();
  build->id = 1;
  build->status = std::move(status);
  build->started_at = started;
  return build;
}

// The item is copied out of what NewItem returns, so tables can hold it by value. The name becomes
// the repository, which gives keys such as "acme/shop|ci.yml|master". Leaving out the build gives
// a null last_build.
Item MakeItem(std::string name, std::string state,
              std::shared_ptr<const config::BuildInfo> build = nullptr) {
  Item item = *NewItem("acme", name, "ci.yml", "master");
  item.state = std::move(state);
  item.last_build = std::move(build);
  return item;
}

TEST(PriorityTest, TestsInOrder) {
  // One day and eleven days before kNow, so they fall on either side of the ten-day limit used
  // below.
  const Time recent = kNow.Add(-hours(24));
  const Time old = kNow.Add(-hours(24 * 11));
  struct Case {
    std::string name;
    Item item;
    std::int64_t pin_days;
    int want;
  };
  // The cases overlap on purpose to fix which test comes first. A running state beats a failed
  // build (0, not 1), and a pinned failure beats a query error (1, not 2). A failure past its
  // limit gives 3 even in the error state, while the same state with a successful build gives 2.
  // The status is compared by case: "failed" does not count as a failure.
  const Case cases[] = {
      {"running", MakeItem("a", "running", Build("RUNNING", recent)), 10, 0},
      {"running with a failed record", MakeItem("a", "running", Build("FAILED", recent)), 10, 0},
      {"recent failure", MakeItem("a", "idle", Build("FAILED", recent)), 10, 1},
      {"old failure", MakeItem("a", "idle", Build("FAILED", old)), 10, 3},
      {"failure, pinning off", MakeItem("a", "idle", Build("FAILED", recent)), 0, 3},
      {"failure without start", MakeItem("a", "idle", Build("FAILED", Time())), 10, 3},
      {"error over a recent failure", MakeItem("a", "error", Build("FAILED", recent)), 10, 1},
      {"error over an old failure", MakeItem("a", "error", Build("FAILED", old)), 10, 3},
      {"error", MakeItem("a", "error", Build("SUCCESS", recent)), 10, 2},
      {"error without build", MakeItem("a", "error"), 10, 2},
      {"success", MakeItem("a", "idle", Build("SUCCESS", recent)), 10, 3},
      {"no builds", MakeItem("a", "nobuilds"), 10, 3},
      {"lower-case status", MakeItem("a", "idle", Build("failed", recent)), 10, 3},
  };
  for (const Case& c : cases) EXPECT_EQ(Priority(c.pin_days, kNow, c.item), c.want) << c.name;
}

TEST(FailedPinnedTest, BoundaryIsExclusive) {
  struct Case {
    std::string name;
    Time started;
    std::int64_t pin_days;
    bool want;
  };
  // Ten days are 240 hours: a build that old to the nanosecond is no longer pinned, and one
  // nanosecond less keeps it. A start in the future has a negative age and so lies within any
  // positive limit. 2^62 days overflow a 64-bit count even in seconds, so multiplying the limit
  // out without a guard would break the last case.
  const Case cases[] = {
      {"just inside", kNow.Add(-hours(240) + seconds(1)), 10, true},
      {"exactly the limit", kNow.Add(-hours(240)), 10, false},
      {"one nanosecond inside", kNow.Add(-hours(240) + std::chrono::nanoseconds(1)), 10, true},
      {"started in the future", kNow.Add(hours(1)), 1, true},
      {"negative pin days", kNow.Add(-hours(1)), -1, false},
      {"huge pin days", Time::FromUnix(0, 0), std::int64_t{1} << 62, true},
  };
  for (const Case& c : cases) {
    Item item = MakeItem("a", "idle", Build("FAILED", c.started));
    EXPECT_EQ(FailedPinned(c.pin_days, kNow, item), c.want) << c.name;
  }
  // An item without a build must give false, not follow the null last_build.
  EXPECT_FALSE(FailedPinned(10, kNow, MakeItem("a", "idle")));
}

// Turns positions back into repository names, so a mismatch can be read. A position that is
// missing or repeated shows up as well, since the whole list is compared.
std::vector<std::string> Names(const std::vector<std::shared_ptr<Item>>& items,
                               const std::vector<std::size_t>& order) {
  std::vector<std::string> names;
  for (std::size_t i : order) names.push_back(items[i]->repo);
  return names;
}

TEST(DisplayOrderTest, RunningThenPinnedThenErrorsThenTheRestByStart) {
  auto at = [](int hours_ago) { return kNow.Add(-hours(hours_ago)); };
  // The input order differs from the wanted one, so returning it unchanged would fail. The two
  // items without builds share priority 3 and the zero start; only their place in the input tells
  // them apart.
  std::vector<std::shared_ptr<Item>> items = {
      std::make_shared<Item>(MakeItem("quiet-old", "idle", Build("SUCCESS", at(50)))),
      std::make_shared<Item>(MakeItem("nobuild-1", "nobuilds")),
      std::make_shared<Item>(MakeItem("error", "error")),
      std::make_shared<Item>(MakeItem("run-early", "running", Build("RUNNING", at(3)))),
      std::make_shared<Item>(MakeItem("failed-pinned", "idle", Build("FAILED", at(30)))),
      std::make_shared<Item>(MakeItem("failed-old", "idle", Build("FAILED", at(24 * 11)))),
      std::make_shared<Item>(MakeItem("run-late", "running", Build("RUNNING", at(1)))),
      std::make_shared<Item>(MakeItem("quiet-new", "idle", Build("CANCELLED", at(2)))),
      std::make_shared<Item>(MakeItem("nobuild-2", "nobuilds")),
  };
  // With a limit of 10 days, the builds started 1 and 3 hours ago come first, then the failure of
  // 30 hours ago, then the error. The rest go by start: 2 hours, 50 hours, 264 hours (the failure
  // past its limit), and last the zero starts. With pinning off, the 30-hour failure moves between
  // the 2-hour and the 50-hour build.
  EXPECT_EQ(
      Names(items, DisplayOrder(10, kNow, items)),
      (std::vector<std::string>{"run-late", "run-early", "failed-pinned", "error", "quiet-new",
                                "quiet-old", "failed-old", "nobuild-1", "nobuild-2"}));
  // Without pinning the failure sorts among the quiet items by its start.
  EXPECT_EQ(
      Names(items, DisplayOrder(0, kNow, items)),
      (std::vector<std::string>{"run-late", "run-early", "error", "quiet-new", "failed-pinned",
                                "quiet-old", "failed-old", "nobuild-1", "nobuild-2"}));
}

TEST(DeriveIconTest, FollowsTheNewestBuild) {
  auto at = [](int hours_ago) { return kNow.Add(-hours(hours_ago)); };
  // Takes the item by value and returns the changed copy, so it can wrap MakeItem inside the
  // table.
  auto muted = [](Item item) {
    item.muted = true;
    return item;
  };
  struct Case {
    std::string name;
    std::vector<Item> items;
    std::string account;
    std::string want_icon;
    std::string want_tooltip;
  };
  // Icon and counts follow different rules, so each case fixes both. The icon takes the status of
  // the newest started build: an item in the running state whose build FAILED shows "failed", yet
  // it is counted as running and not as a failure. A cancelled build gives "idle" and enters no
  // count. A failed build without a start cannot decide the icon but is still counted. On equal
  // starts the earlier item wins, so only a strictly later start may replace it. Without an
  // account, the tooltip drops the " · name" part.
  const Case cases[] = {
      {"no items", {}, "", "idle", "Vantrel | 成功 0 · 失败 0 · 运行中 0"},
      {"no items, signed in", {}, "alice", "idle", "Vantrel · alice | 成功 0 · 失败 0 · 运行中 0"},
      {"newest succeeded, older failed",
       {MakeItem("a", "idle", Build("FAILED", at(5))),
        MakeItem("b", "idle", Build("SUCCESS", at(1)))},
       "alice",
       "success",
       "Vantrel · alice | 成功 1 · 失败 1 · 运行中 0"},
      {"newest failed",
       {MakeItem("a", "idle", Build("SUCCESS", at(5))),
        MakeItem("b", "idle", Build("FAILED", at(1))),
        MakeItem("c", "idle", Build("SUCCESS", at(9)))},
       "alice",
       "failed",
       "Vantrel · alice | 成功 2 · 失败 1 · 运行中 0"},
      {"newest running",
       {MakeItem("a", "running", Build("WAITTING", at(0))),
        MakeItem("b", "idle", Build("FAILED", at(1)))},
       "",
       "running",
       "Vantrel | 成功 0 · 失败 1 · 运行中 1"},
      {"newest cancelled",
       {MakeItem("a", "idle", Build("CANCELLED", at(0))),
        MakeItem("b", "idle", Build("FAILED", at(1)))},
       "",
       "idle",
       "Vantrel | 成功 0 · 失败 1 · 运行中 0"},
      {"equal starts: the first wins",
       {MakeItem("a", "idle", Build("FAILED", at(1))),
        MakeItem("b", "idle", Build("SUCCESS", at(1)))},
       "",
       "failed",
       "Vantrel | 成功 1 · 失败 1 · 运行中 0"},
      {"all errors, no started build",
       {MakeItem("a", "error"), MakeItem("b", "error", Build("FAILED", Time()))},
       "",
       "error",
       "Vantrel | 成功 0 · 失败 1 · 运行中 0"},
      {"an error item with a started build decides",
       {MakeItem("a", "error"), MakeItem("b", "error", Build("SUCCESS", at(3)))},
       "",
       "success",
       "Vantrel | 成功 1 · 失败 0 · 运行中 0"},
      {"nothing started, no errors",
       {MakeItem("a", "nobuilds")},
       "",
       "idle",
       "Vantrel | 成功 0 · 失败 0 · 运行中 0"},
      {"running state counts as running whatever its build",
       {MakeItem("a", "running", Build("FAILED", at(2)))},
       "",
       "failed",
       "Vantrel | 成功 0 · 失败 0 · 运行中 1"},
      // A muted pipeline never decides the colour; the counts still hold it.
      {"muted newest failure: the next newest decides",
       {MakeItem("a", "idle", Build("SUCCESS", at(5))),
        muted(MakeItem("b", "idle", Build("FAILED", at(1)))),
        MakeItem("c", "idle", Build("SUCCESS", at(9)))},
       "alice",
       "success",
       "Vantrel · alice | 成功 2 · 失败 1 · 运行中 0"},
      {"muted newest failure before an older failure",
       {muted(MakeItem("a", "idle", Build("FAILED", at(1)))),
        MakeItem("b", "idle", Build("FAILED", at(3)))},
       "",
       "failed",
       "Vantrel | 成功 0 · 失败 2 · 运行中 0"},
      {"muted running build",
       {muted(MakeItem("a", "running", Build("RUNNING", at(0)))),
        MakeItem("b", "idle", Build("SUCCESS", at(2)))},
       "",
       "success",
       "Vantrel | 成功 1 · 失败 0 · 运行中 1"},
      {"every started build muted: as if none had started",
       {muted(MakeItem("a", "idle", Build("FAILED", at(1)))), MakeItem("b", "error")},
       "",
       "error",
       "Vantrel | 成功 0 · 失败 1 · 运行中 0"},
  };
  for (const Case& c : cases) {
    IconAndTooltip got = DeriveIcon(c.items, c.account);
    EXPECT_EQ(got.icon_state, c.want_icon) << c.name;
    EXPECT_EQ(got.tooltip, c.want_tooltip) << c.name;
  }
}

// A muted item says so, with the end of its snooze when it has one; an item that is not muted
// writes neither key.
TEST(SnapshotJSONTest, MutedItems) {
  Item muted = MakeItem("shop", "idle");
  muted.muted = true;
  Item snoozed = MakeItem("api", "idle");
  snoozed.muted = true;
  // The time is written in the offset it was made with, here 09:00 at +08:00 and not 01:00 in UTC.
  snoozed.muted_until = Time::FromUnix(1766106000, 0, kShanghai);
  Item loud = MakeItem("web", "idle");
  loud.muted_until = Time::FromUnix(1766106000, 0, kShanghai);  // not muted: not written
  EXPECT_EQ(ItemJSON(muted).dump(),
            R"({"key":"acme/shop|ci.yml|master","owner":"acme","repo":"shop","fileName":"ci.yml",)"
            R"("ref":"master","state":"idle","muted":true})");
  EXPECT_EQ(
      ItemJSON(snoozed).dump(),
      R"({"key":"acme/api|ci.yml|master","owner":"acme","repo":"api","fileName":"ci.yml",)"
      R"("ref":"master","state":"idle","muted":true,"mutedUntil":"2025-12-19T09:00:00+08:00"})");
  // "mutedUntil" begins with "muted", so this one search rules out both keys.
  EXPECT_EQ(ItemJSON(loud).dump().find("muted"), std::string::npos);
}

TEST(SnapshotJSONTest, EmptyEngine) {
  Snapshot snapshot;
  // Icon and tooltip are set by hand because SnapshotJSON only writes what the snapshot holds and
  // derives neither from the items. A default Snapshot leaves them empty.
  snapshot.icon_state = "idle";
  snapshot.tooltip = "Vantrel | 成功 0 · 失败 0 · 运行中 0";
  // Shows what stays when there is nothing to tell: an empty items array, both refresh times as
  // the zero time, refreshing as false and seq as 0. Only repoErrors and lastError are left out.
  const std::string want =
      R"({"account":"","tokenSet":false,"items":[],"iconState":"idle",)"
      R"("tooltip":"Vantrel | 成功 0 · 失败 0 · 运行中 0",)"
      R"("lastRefreshAt":"0001-01-01T00:00:00Z","nextRefreshAt":"0001-01-01T00:00:00Z",)"
      R"("refreshing":false,"seq":0})";
  EXPECT_EQ(SnapshotJSON(snapshot).dump(), want);
}

TEST(SnapshotJSONTest, FullDocument) {
  auto build = std::make_shared<config::BuildInfo>();
  build->id = 9001;
  build->build_number = 17;
  build->status = "FAILED";
  build->started_at = Time::FromUnix(1700000000, 0, kShanghai);
  // A quarter of a second, 250,000,000 ns, is written as ".25" without trailing zeros; the
  // 5,000,000 ns of last_refresh_at below come out as ".005".
  build->finished_at = Time::FromUnix(1700000061, 250'000'000, kShanghai);
  build->duration_sec = 61;
  // The quotes and the line break must come out escaped, while the Chinese text here and the angle
  // brackets in pr_title are written as they are.
  build->commit_message = "修复 \"quote\"\n";
  build->commit_sha = "abc123";
  build->branch = "master";
  build->trigger = "alice";
  build->pr_iid = 12;
  build->pr_title = "修复 <登录>";
  build->failed_stage = "测试";
  build->failed_job = "接口测试";

  Snapshot snapshot;
  snapshot.account = "alice";
  snapshot.token_set = true;
  Item failed = MakeItem("shop", "error", build);
  failed.err = "流水线不存在或未开通 Gitee Go";
  failed.stages_summary = "阶段 1/2";
  failed.refreshing = true;
  failed.last_completed_status = "FAILED";  // never written
  failed.notified_failed_for = 9001;        // never written
  failed.next_poll = kNow;                  // never written
  // The second item has none of the optional fields, so one document shows both the fullest and
  // the shortest form of an item.
  snapshot.items = {failed, MakeItem("api", "nobuilds")};
  snapshot.repo_errors = {{"acme", "gone", "流水线不存在或未开通 Gitee Go"}};
  snapshot.icon_state = "failed";
  snapshot.tooltip = "Vantrel · alice | 成功 0 · 失败 1 · 运行中 0";
  snapshot.last_refresh_at = Time::FromUnix(1714542310, 5'000'000, kShanghai);
  // Ten seconds after kNow but with offset 0, so it is written as 05:45:20 with "Z" and not with
  // "+00:00".
  snapshot.next_refresh_at = Time::FromUnix(1714542320, 0, 0);
  snapshot.last_error = "校验账号失败: HTTP 401";
  snapshot.refreshing = true;
  snapshot.seq = 42;

  // The pieces are raw strings, so \" and \n in them are the two-character JSON escapes as they
  // appear in the dump. An item carries "refreshing" only when it is true; the snapshot's own key
  // is there either way.
  const std::string want =
      R"({"account":"alice","tokenSet":true,"items":[)"
      R"({"key":"acme/shop|ci.yml|master","owner":"acme","repo":"shop","fileName":"ci.yml",)"
      R"("ref":"master","state":"error","err":"流水线不存在或未开通 Gitee Go","lastBuild":{)"
      R"("id":9001,"buildNumber":17,"status":"FAILED","startedAt":"2023-11-15T06:13:20+08:00",)"
      R"("finishedAt":"2023-11-15T06:14:21.25+08:00","durationSec":61,)"
      R"("commitMessage":"修复 \"quote\"\n","commitSha":"abc123","branch":"master",)"
      R"("trigger":"alice","prIid":12,"prTitle":"修复 <登录>","failedStage":"测试",)"
      R"("failedJob":"接口测试"},"stagesSummary":"阶段 1/2","refreshing":true},)"
      R"({"key":"acme/api|ci.yml|master","owner":"acme","repo":"api","fileName":"ci.yml",)"
      R"("ref":"master","state":"nobuilds"}],)"
      R"("repoErrors":[{"owner":"acme","repo":"gone","err":"流水线不存在或未开通 Gitee Go"}],)"
      R"("iconState":"failed","tooltip":"Vantrel · alice | 成功 0 · 失败 1 · 运行中 0",)"
      R"("lastRefreshAt":"2024-05-01T13:45:10.005+08:00","nextRefreshAt":"2024-05-01T05:45:20Z",)"
      R"("lastError":"校验账号失败: HTTP 401","refreshing":true,"seq":42})";
  EXPECT_EQ(SnapshotJSON(snapshot).dump(), want);
}

TEST(SnapshotJSONTest, WritesOneReplacementCharacterPerStrayByte) {
  config::BuildInfo build;
  // Four bytes: "ab" and the first two of a three-byte character. Each of the two stray bytes
  // becomes its own U+FFFD (EF BF BD), not one for the whole cut character.
  build.commit_message = std::string("ab\xe4\xb8", 4);  // a character cut after two of its bytes
  // The byte FF cannot occur anywhere in UTF-8, so this text is wrong by itself and not merely cut
  // short.
  build.trigger = std::string("\xff", 1);
  build.failed_job = std::string("\xe6\xb5", 2);
  nlohmann::ordered_json j = BuildInfoJSON(build);
  EXPECT_EQ(j["commitMessage"], "ab\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(j["trigger"], "\xEF\xBF\xBD");
  // dump() would throw here if a stray byte were left. The pieces holding replacement characters
  // are ordinary strings because a raw string would not turn \xEF into a byte.
  EXPECT_EQ(j.dump(),
            R"({"id":0,"buildNumber":0,"status":"","startedAt":"0001-01-01T00:00:00Z",)"
            R"("finishedAt":"0001-01-01T00:00:00Z","durationSec":0,)"
            "\"commitMessage\":\"ab\xEF\xBF\xBD\xEF\xBF\xBD\",\"commitSha\":\"\",\"branch\":\"\","
            "\"trigger\":\"\xEF\xBF\xBD\",\"prIid\":0,\"prTitle\":\"\",\"failedStage\":\"\","
            "\"failedJob\":\"\xEF\xBF\xBD\xEF\xBF\xBD\"}");

  Item item = MakeItem("shop", "error");
  // Five bytes, the last one opening a character that never follows. An item's own texts are
  // repaired field by field in ItemJSON, apart from the loop over a build's values, so they need
  // their own check.
  item.err = std::string("bad \xe4", 5);
  EXPECT_EQ(ItemJSON(item)["err"], "bad \xEF\xBF\xBD");
}

TEST(BuildListJSONTest, EmptyListIsAnArray) {
  // An ordered_json that was never given a type would dump as null; a list without builds must
  // still be an array.
  EXPECT_EQ(BuildListJSON({}).dump(), "[]");
  config::BuildInfo build;
  build.id = 3;
  // The same build given twice stays twice: the list does not merge entries by id.
  EXPECT_EQ(BuildListJSON({build, build}).size(), 2u);
}

}  // namespace
}  // namespace vantrel::monitor
