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
  build->ID = 1;
  build->Status = std::move(status);
  build->StartedAt = started;
  return build;
}

Item MakeItem(std::string name, std::string state,
              std::shared_ptr<const config::BuildInfo> build = nullptr) {
  Item item = *NewItem("acme", name, "ci.yml", "master");
  item.State = std::move(state);
  item.LastBuild = std::move(build);
  return item;
}

TEST(SnapshotJSONTextTest, SameTextAsTheJSONLibraryForEmptyAndFullDocuments) {
  Snapshot empty;
  empty.IconState = "idle";
  empty.Tooltip = "Vantrel | 成功 0 · 失败 0 · 运行中 0";

  auto build = std::make_shared<config::BuildInfo>();
  build->ID = 9001;
  build->BuildNumber = 17;
  build->Status = "FAILED";
  build->StartedAt = Time::FromUnix(1700000000, 0, kShanghai);
  build->FinishedAt = Time::FromUnix(1700000061, 250'000'000, kShanghai);
  build->DurationSec = 61;
  build->CommitMessage = "修复 \"quote\"\n";
  build->CommitSHA = "abc123";
  build->Branch = "master";
  build->Trigger = "alice";
  Snapshot full;
  full.Account = "alice";
  full.TokenSet = true;
  Item failed = MakeItem("shop", "error", build);
  failed.Err = "流水线不存在或未开通 Gitee Go";
  failed.StagesSummary = "阶段 1/2";
  failed.Refreshing = true;
  full.Items = {failed, MakeItem("api", "nobuilds")};
  full.RepoErrors = {{"acme", "gone", "流水线不存在或未开通 Gitee Go"}};
  full.IconState = "failed";
  full.Tooltip = "Vantrel · alice | 成功 0 · 失败 1 · 运行中 0";
  full.LastRefreshAt = Time::FromUnix(1714542310, 5'000'000, kShanghai);
  full.NextRefreshAt = Time::FromUnix(1714542320, 0, 0);
  full.LastError = "校验账号失败: HTTP 401";
  full.Refreshing = true;
  full.Seq = 42;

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
    snapshot.Account = text;
    Item item = MakeItem(text, text);
    item.Err = text;
    auto build = std::make_shared<config::BuildInfo>();
    build->CommitMessage = text;
    build->Trigger = text;
    build->ID = -7;
    build->StartedAt = Time::FromUnix(1700000000, 123456789, -5 * 3600);
    item.LastBuild = build;
    item.StagesSummary = text;
    snapshot.Items = {item, MakeItem("b", "idle")};
    snapshot.RepoErrors = {{text, text, text}, {"a", "b", "c"}};
    snapshot.IconState = text;
    snapshot.Tooltip = text;
    snapshot.LastError = text;
    EXPECT_EQ(SnapshotJSONText(snapshot), SnapshotJSON(snapshot).dump()) << text;
  }
}

TEST(SnapshotJSONTextTest, WritesTimesLikeRFC3339) {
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
    snapshot.LastRefreshAt = t;
    snapshot.NextRefreshAt = t;
    Item item = MakeItem("a", "idle", Build("SUCCESS", t));
    snapshot.Items = {item};
    EXPECT_EQ(SnapshotJSONText(snapshot), SnapshotJSON(snapshot).dump()) << t.RFC3339();
  }
}

}  // namespace
}  // namespace vantrel::monitor
