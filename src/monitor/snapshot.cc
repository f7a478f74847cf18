/*
 * Decides the order in which items are shown and derives the icon and tooltip from them.
 * DisplayOrder ranks each item with Priority, which uses FailedPinned for failed builds, and puts
 * the latest start first within a rank; DeriveIcon does not use that ranking. The caller passes in
 * the time, so one call judges all items against the same moment.
 */
#include "monitor/snapshot.h"

#include <algorithm>
#include <limits>

#include "giteego/records.h"

namespace vantrel::monitor {
namespace {

constexpr std::int64_t kSecondsPerDay = 24 * 60 * 60;

bool LastBuildHasStatus(const Item& item, std::string_view status) {
  return item.last_build != nullptr && item.last_build->status == status;
}

// Whether the item's last build failed (FAILED, or TIMEOUT: it ran out of time).
bool LastBuildFailed(const Item& item) {
  return item.last_build != nullptr && giteego::IsFailedStatus(item.last_build->status);
}

}  // namespace

bool FailedPinned(std::int64_t pin_days, const Time& now, const Item& item) {
  if (pin_days <= 0) return false;
  if (item.last_build == nullptr || item.last_build->started_at.IsZero()) return false;
  // A pin longer than any representable distance pins every failure.
  if (pin_days > std::numeric_limits<std::int64_t>::max() / kSecondsPerDay) return true;
  const std::int64_t limit = pin_days * kSecondsPerDay;
  const Time& started = item.last_build->started_at;
  // now - started < limit, computed from the parts so no distance overflows.
  const std::int64_t seconds = now.UnixSeconds() - started.UnixSeconds();
  const std::int64_t nanos = now.Nanos() - started.Nanos();
  // With a one-day pin the limit is 86400 s: at exactly 86400 s the nanoseconds decide, and a
  // build that is a full day old is no longer pinned.
  return seconds < limit || (seconds == limit && nanos < 0);
}

int Priority(std::int64_t pin_days, const Time& now, const Item& item) {
  if (item.state == kStateRunning) return 0;
  // Tested before the error state: an item with an old, unpinned failure gets 3 even when its
  // query failed as well.
  if (LastBuildFailed(item)) {
    return FailedPinned(pin_days, now, item) ? 1 : 3;
  }
  if (item.state == kStateError) return 2;
  return 3;
}

Time StartedAt(const Item& item) {
  return item.last_build != nullptr ? item.last_build->started_at : Time();
}

std::vector<std::size_t> DisplayOrder(std::int64_t pin_days, const Time& now,
                                      const std::vector<std::shared_ptr<Item>>& items) {
  struct SortKey {
    int priority;
    Time started;
    std::size_t index;
  };
  std::vector<SortKey> keys;
  keys.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    keys.push_back({Priority(pin_days, now, *items[i]), StartedAt(*items[i]), i});
  }
  // Stable, so items with equal rank and start keep their order from `items`.
  std::stable_sort(keys.begin(), keys.end(), [](const SortKey& a, const SortKey& b) {
    if (a.priority != b.priority) return a.priority < b.priority;
    return a.started > b.started;
  });
  std::vector<std::size_t> order;
  order.reserve(keys.size());
  for (const SortKey& key : keys) order.push_back(key.index);
  return order;
}

IconAndTooltip DeriveIcon(const std::vector<Item>& items, std::string_view account) {
  int running = 0;
  int failed = 0;
  int succeeded = 0;
  bool any_error = false;
  const Item* newest = nullptr;
  for (const Item& item : items) {
    // The branches exclude each other, so a running item is not also counted by its last build.
    if (item.state == kStateRunning) {
      ++running;
    } else if (LastBuildFailed(item)) {
      ++failed;
    } else if (LastBuildHasStatus(item, giteego::kStatusSuccess)) {
      ++succeeded;
    }
    // Outside the chain, as an item in error may still have a last build that counts above.
    if (item.state == kStateError) any_error = true;
    // Muted items stay in the tooltip counts but cannot set the icon through their build. On equal
    // start times the earlier item in the list wins.
    if (!item.muted && item.last_build != nullptr && !item.last_build->started_at.IsZero() &&
        (newest == nullptr || item.last_build->started_at > newest->last_build->started_at)) {
      newest = &item;
    }
  }

  IconAndTooltip result;
  if (newest != nullptr) {
    const std::string& status = newest->last_build->status;
    if (status == giteego::kStatusSuccess) {
      result.icon_state = kIconSuccess;
    } else if (giteego::IsFailedStatus(status)) {
      result.icon_state = kIconFailed;
    } else if (IsRunningStatus(status)) {
      result.icon_state = kIconRunning;
    } else {
      result.icon_state = kIconIdle;
    }
  } else {
    // An error shows only when no unmuted item has a build with a start time.
    result.icon_state = any_error ? kIconError : kIconIdle;
  }

  result.tooltip = "Vantrel";
  if (!account.empty()) result.tooltip.append(" · ").append(account);
  result.tooltip += " | 成功 " + std::to_string(succeeded) + " · 失败 " + std::to_string(failed) +
                    " · 运行中 " + std::to_string(running);
  return result;
}

}  // namespace vantrel::monitor
