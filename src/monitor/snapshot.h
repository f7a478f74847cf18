// The engine's visible state: the Snapshot, the display order of its items, the tray icon state
// with its tooltip, and the JSON form every page receives.
#ifndef VANTREL_MONITOR_SNAPSHOT_H_
#define VANTREL_MONITOR_SNAPSHOT_H_

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "base/timepoint.h"
#include "config/config.h"
#include "monitor/item.h"
#include "monitor/repo_error.h"

namespace vantrel::monitor {

// Tray icon states.
inline constexpr std::string_view kIconSuccess = "success";
inline constexpr std::string_view kIconFailed = "failed";
inline constexpr std::string_view kIconRunning = "running";
inline constexpr std::string_view kIconError = "error";
inline constexpr std::string_view kIconIdle = "idle";

// A copy of the engine's state; later changes of the engine do not reach it. Its items share
// their last_build with the engine (a BuildInfo never changes).
struct Snapshot {
  std::string account;
  bool token_set = false;
  std::vector<Item> items;  // in display order
  std::vector<RepoError> repo_errors;
  std::string icon_state;
  std::string tooltip;
  Time last_refresh_at;
  Time next_refresh_at;
  std::string last_error;
  bool refreshing = false;
  // The snapshot's number: every snapshot the engine makes gets the next one, under its lock, so
  // of two pushes that overtake each other on their way, the tray and the pages drop the one
  // numbered lower than what they have shown ("seq" in JSON; 0 for one not made by an engine).
  std::int64_t seq = 0;
};

// 0 running, 1 pinned failure, 2 query error, 3 everything else (a failure no longer pinned too).
int Priority(std::int64_t pin_days, const Time& now, const Item& item);

// Whether the item's last build failed less than pin_days days before now (false for pin_days
// of 0 or less, and for a build without a start time). The status is not looked at.
bool FailedPinned(std::int64_t pin_days, const Time& now, const Item& item);

// The start time an item sorts by: that of its last build, or the zero time.
Time StartedAt(const Item& item);

// The positions of items in display order: lower priority first, then the later start first;
// equal items keep their order.
std::vector<std::size_t> DisplayOrder(std::int64_t pin_days, const Time& now,
                                      const std::vector<std::shared_ptr<Item>>& items);

struct IconAndTooltip {
  std::string icon_state;
  std::string tooltip;
};
// The icon follows the most recently started build of the pipelines that are not muted; the
// tooltip names the account and counts the successes, failures and running builds of all.
IconAndTooltip DeriveIcon(const std::vector<Item>& items, std::string_view account);

// ---- JSON form (key order fixed, texts made valid UTF-8: one U+FFFD per stray byte) ----

nlohmann::ordered_json BuildInfoJSON(const config::BuildInfo& build);
nlohmann::ordered_json ItemJSON(const Item& item);
nlohmann::ordered_json RepoErrorJSON(const RepoError& row);
nlohmann::ordered_json SnapshotJSON(const Snapshot& snapshot);
// A build history list: always an array.
nlohmann::ordered_json BuildListJSON(const std::vector<config::BuildInfo>& builds);

}  // namespace vantrel::monitor

#endif  // VANTREL_MONITOR_SNAPSHOT_H_
