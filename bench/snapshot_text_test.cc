/*
 * Holds SnapshotJSONText to the exact bytes of SnapshotJSON(snapshot).dump(), so key order,
 * omitted keys, escapes and time formats are compared together and no expected JSON is spelled
 * out. The tests build snapshots that differ in which optional parts are filled, which bytes their
 * strings hold and which times they carry. A key added to one writer alone goes unnoticed unless a
 * snapshot here makes it appear.
 */
#include "snapshot_text.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "base/timepoint.h"
#include "config/config.h"
#include "monitor/item.h"

namespace vantrel::monitor {
namespace {

constexpr int kShanghai = 8 * 3600;

std::shared_ptr<const config::BuildInfo> Build(std::string status, Time started) {
  auto build = std::make_shared<config::BuildInfo>();
  build->id = 1;
  build->status = std::move(status);
  build->started_at = started;
  return build;
}

Item MakeItem(std::string name, std::string state,
              std::shared_ptr<const config::BuildInfo> build = nullptr) {
  // Copies what NewItem returns, so a test can alter its item and store it in a snapshot by value.
  Item item = *NewItem("acme", name, "ci.yml", "master");
  item.state = std::move(state);
  item.last_build = std::move(build);
  return item;
}

TEST(SnapshotJSONTextTest, SameTextAsTheJSONLibraryForEmptyAndFullDocuments) {
  // With nothing in the lists the text still carries "items":[], but repoErrors and lastError are
  // left out.
  Snapshot empty;
  empty.icon_state = "idle";
  empty.tooltip = "Vantrel | 成功 0 · 失败 0 · 运行中 0";

  auto build = std::make_shared<config::BuildInfo>();
  build->id = 9001;
  build->build_number = 17;
  build->status = "FAILED";
  build->started_at = Time::FromUnix(1700000000, 0, kShanghai);
  build->finished_at = Time::FromUnix(1700000061, 250'000'000, kShanghai);
  build->duration_sec = 61;
  build->commit_message = "修复 \"quote\"\n";
  build->commit_sha = "abc123";
  build->branch = "master";
  build->trigger = "alice";
  Snapshot full;
  full.account = "alice";
  full.token_set = true;
  Item failed = MakeItem("shop", "error", build);
  failed.err = "流水线不存在或未开通 Gitee Go";
  failed.stages_summary = "阶段 1/2";
  failed.refreshing = true;
  full.items = {failed, MakeItem("api", "nobuilds")};
  full.repo_errors = {{"acme", "gone", "流水线不存在或未开通 Gitee Go"}};
  full.icon_state = "failed";
  full.tooltip = "Vantrel · alice | 成功 0 · 失败 1 · 运行中 0";
  // 5,000,000 ns must print as .005: dropping six zeros leaves the digit 5 and a width of 3, which
  // pads it.
  full.last_refresh_at = Time::FromUnix(1714542310, 5'000'000, kShanghai);
  full.next_refresh_at = Time::FromUnix(1714542320, 0, 0);
  full.last_error = "校验账号失败: HTTP 401";
  full.refreshing = true;
  full.seq = 42;

  for (const Snapshot& snapshot : {empty, full}) {
    EXPECT_EQ(SnapshotJSONText(snapshot), SnapshotJSON(snapshot).dump());
  }
}

TEST(SnapshotJSONTextTest, EscapesLikeTheJSONLibrary) {
  const std::string texts[] = {
      "plain",
      "quote \" backslash \\ slash /",
      "\b\f\n\r\t",
      std::string("\x00\x01\x1f\x7f", 4),
      "中文 · emoji \xF0\x9F\x98\x80 U+2028 \xE2\x80\xA8",
      "literal replacement \xEF\xBF\xBD",
      "stray \xff\xfe end",
      "cut \xe4\xb8",
      "overlong \xC0\x80 surrogate \xED\xA0\x80",
      "lone continuation \x80\xBF",
  };
  for (const std::string& text : texts) {
    Snapshot snapshot;
    snapshot.account = text;
    Item item = MakeItem(text, text);
    item.err = text;
    auto build = std::make_shared<config::BuildInfo>();
    build->commit_message = text;
    build->trigger = text;
    build->id = -7;
    build->started_at = Time::FromUnix(1700000000, 123456789, -5 * 3600);
    item.last_build = build;
    item.stages_summary = text;
    snapshot.items = {item, MakeItem("b", "idle")};
    snapshot.repo_errors = {{text, text, text}, {"a", "b", "c"}};
    snapshot.icon_state = text;
    snapshot.tooltip = text;
    snapshot.last_error = text;
    EXPECT_EQ(SnapshotJSONText(snapshot), SnapshotJSON(snapshot).dump()) << text;
  }
}

TEST(SnapshotJSONTextTest, WritesTimesLikeRFC3339) {
  // Years 0 and 9999 are the ends of the directly written range; 10000 and -2 fall back to
  // RFC3339. An offset of 120 hours outgrows its two digits and prints as +120:00.
  const Time times[] = {
      Time(),
      Time::FromUnix(1700000000, 0, 0),
      Time::FromUnix(1700000000, 5, kShanghai),
      Time::FromUnix(1700000000, 120'000'000, -(3 * 3600 + 30 * 60)),
      Time::FromUnix(1700000000, 999'999'999, 5 * 3600 + 45 * 60),
      Time::FromUnix(-62135596800 + 86400 * 400, 100, 14 * 3600),
      Time::FromUnix(253402300799, 0, 0),                // 9999-12-31T23:59:59Z
      Time::FromUnix(253402300800, 0, 0),                // year 10000
      Time::FromUnix(-62135596800 - 86400 * 366, 0, 0),  // year 0
      Time::FromUnix(-62135596800 - 86400 * 800, 0, 0),  // year -2
      Time::FromUnix(0, 0, 120 * 3600),
  };
  for (const Time& t : times) {
    Snapshot snapshot;
    snapshot.last_refresh_at = t;
    snapshot.next_refresh_at = t;
    Item item = MakeItem("a", "idle", Build("SUCCESS", t));
    snapshot.items = {item};
    EXPECT_EQ(SnapshotJSONText(snapshot), SnapshotJSON(snapshot).dump()) << t.RFC3339();
  }
}

}  // namespace
}  // namespace vantrel::monitor
