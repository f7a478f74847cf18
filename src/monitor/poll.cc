// The poll pass: the latest build of every due item, its next poll, and the notifications when a
// pipeline fails or succeeds again after a failure.
#include <algorithm>
#include <chrono>
#include <utility>

#include "monitor/bounded.h"
#include "monitor/build_info.h"
#include "monitor/monitor.h"
#include "monitor/schedule.h"

namespace vantrel::monitor {
namespace {

// Running builds are polled every RunningSeconds, or every 10 seconds when that is below 3.
// The upper bound only keeps the sum with the current time representable.
std::chrono::seconds RunningInterval(const config::Config& settings) {
  constexpr std::int64_t kFallback = 10;
  constexpr std::int64_t kLongest = 100LL * 366 * 24 * 60 * 60;
  const std::int64_t seconds = settings.Intervals.RunningSeconds;
  if (seconds < 3) return std::chrono::seconds(kFallback);
  return std::chrono::seconds(std::min(seconds, kLongest));
}

// The notification rules for a completed build. `prev_id` and `prev_status` are those of the
// item's build before the poll. REQUIRES: mu held (writes the item's bookkeeping).
std::optional<pendingNotify> NotificationLocked(Item& item, const config::BuildInfo& build,
                                                std::int64_t prev_id,
                                                const std::string& prev_status,
                                                const config::Notifications& switches) {
  const bool is_new = build.ID != prev_id || build.Status != prev_status;
  if (!is_new) return std::nullopt;

  std::optional<pendingNotify> note;
  const std::string body = item.Owner + "/" + item.Repo + " · " + item.FileName + "@" + item.Ref +
                           " #" + std::to_string(build.BuildNumber);
  if (giteego::IsFailedStatus(build.Status)) {
    if (switches.OnFailure && item.notifiedFailedFor != build.ID) {
      item.notifiedFailedFor = build.ID;
      note = pendingNotify{"构建失败", body};
    }
  } else if (build.Status == giteego::kStatusSuccess) {
    if (switches.OnRecovery && giteego::IsFailedStatus(item.lastCompletedStatus)) {
      note = pendingNotify{"构建恢复成功", body};
    }
  }
  item.lastCompletedStatus = build.Status;
  return note;
}

}  // namespace

void Monitor::pollDue(const Context& ctx, const Time& at) {
  std::vector<std::shared_ptr<Item>> due;
  std::optional<giteego::Client> pass_client;
  std::shared_ptr<const config::Config> settings;  // immutable, so as good as a private copy
  {
    std::lock_guard<std::mutex> lock(mu);
    for (const std::shared_ptr<Item>& item : items) {
      if (!item->nextPoll.IsZero() && item->nextPoll <= at) due.push_back(item);
    }
    pass_client = client;
    settings = cfg;
  }

  std::vector<pendingNotify> notes;
  if (!due.empty()) {
    std::vector<std::function<std::optional<pendingNotify>()>> polls;
    polls.reserve(due.size());
    for (const std::shared_ptr<Item>& item : due) {
      polls.emplace_back([&, item] { return pollItem(ctx, pass_client, *settings, item); });
    }
    RunBounded<std::optional<pendingNotify>>(kMaxConcurrentRequests, std::move(polls),
                                             [&](std::optional<pendingNotify> note) {
                                               if (note) notes.push_back(std::move(*note));
                                             });
  }

  std::optional<config::MatchedRepos> record;
  {
    std::lock_guard<std::mutex> lock(mu);
    // While the idle check is on, the items that came out idle (or without a build) get their
    // next slot.
    if (!due.empty()) scheduleIdleLocked(idleInterval(*settings));
    // The earliest poll as the items stand after the pass: one taken before it lies in the past
    // once its item is polled, and a pass with nothing due pushes no state, so the panel would
    // show a running build as idle until something else changed.
    nextRefresh = earliestPollLocked();
    lastRefresh = now();
    if (!due.empty()) record = matchedRecordLocked();
  }
  if (record) saveMatched(std::move(*record));  // before the notifications
  if (notifier != nullptr) {
    for (const pendingNotify& note : notes) {
      Err ignored = notifier->Notify(note.title, note.body);
      (void)ignored;
    }
  }
}

void Monitor::scheduleIdleLocked(std::chrono::seconds interval) {
  if (interval.count() <= 0) return;
  const Time current = now();
  for (std::size_t position = 0; position < items.size(); ++position) {
    Item& item = *items[position];
    if (!item.nextPoll.IsZero()) continue;
    if (item.State != kStateIdle && item.State != kStateNoBuilds) continue;
    item.nextPoll = idleSlot(position, items.size(), interval, current);
  }
}

Time Monitor::earliestPollLocked() const {
  Time earliest;
  for (const std::shared_ptr<Item>& item : items) {
    if (item->nextPoll.IsZero()) continue;
    if (earliest.IsZero() || item->nextPoll < earliest) earliest = item->nextPoll;
  }
  return earliest;
}

std::optional<pendingNotify> Monitor::pollItem(const Context& ctx,
                                               const std::optional<giteego::Client>& pass_client,
                                               const config::Config& settings,
                                               const std::shared_ptr<Item>& item) {
  if (!pass_client) {
    std::lock_guard<std::mutex> lock(mu);
    if (item->Refreshing) {
      item->Refreshing = false;
      changed = true;
    }
    return std::nullopt;
  }

  std::int64_t prev_id = 0;
  std::string prev_status;
  {
    std::lock_guard<std::mutex> lock(mu);
    if (item->LastBuild != nullptr) {
      prev_id = item->LastBuild->ID;
      prev_status = item->LastBuild->Status;
    }
  }

  Result<std::optional<giteego::PipelineBuildVO>> last =
      pass_client->GetLastBuild(ctx, item->Owner, item->Repo, item->FileName, item->Ref);
  std::optional<giteego::PipelineBuildStatusVO> status;
  if (last.ok() && last->has_value() && IsRunningStatus((*last)->Status) &&
      (*last)->Stages.empty()) {
    auto fetched = pass_client->GetBuildStatus(ctx, item->Owner, item->Repo, (*last)->ID);
    if (fetched.ok() && fetched->has_value()) status = std::move(**fetched);
  }
  const std::chrono::seconds interval = RunningInterval(settings);
  const std::chrono::seconds idle = idleInterval(settings);

  std::lock_guard<std::mutex> lock(mu);
  item->Refreshing = false;
  changed = true;
  if (!last.ok()) {
    item->State = kStateError;
    item->Err = friendlyErr(last.error());
    ++item->failedPolls;
    // While the idle check is on, a failed query is tried again sooner than an idle one.
    item->nextPoll = idle.count() > 0 ? now().Add(errorRetry(item->failedPolls, idle)) : Time();
    return std::nullopt;
  }
  item->failedPolls = 0;
  if (!last->has_value()) {
    item->State = kStateNoBuilds;
    item->Err.clear();
    item->LastBuild.reset();
    item->StagesSummary.clear();
    item->nextPoll = Time();
    return std::nullopt;
  }

  const giteego::PipelineBuildVO& build = **last;
  item->LastBuild = buildInfo(build);
  item->Err.clear();
  if (IsRunningStatus(build.Status)) {
    item->State = kStateRunning;
    item->nextPoll = now().Add(interval);
    if (!build.Stages.empty()) {
      item->StagesSummary = stageSummary(build.Stages);
    } else if (status) {
      item->StagesSummary = stageSummaryFromStatus(*status);
    }
    return std::nullopt;
  }
  item->State = kStateIdle;
  item->StagesSummary.clear();
  item->nextPoll = Time();
  return NotificationLocked(*item, *item->LastBuild, prev_id, prev_status, settings.Notifications);
}

}  // namespace vantrel::monitor
