// The poll pass: the latest build of every due item, its next poll, and the notifications when a
// pipeline fails or succeeds again after a failure.
#include <algorithm>
#include <chrono>
#include <utility>

#include "config/mute.h"
#include "monitor/bounded.h"
#include "monitor/build_info.h"
#include "monitor/monitor.h"
#include "monitor/schedule.h"

namespace vantrel::monitor {
namespace {

// Running builds are polled every running_seconds, or every 10 seconds when that is below 3.
// The upper bound only keeps the sum with the current time representable.
std::chrono::seconds RunningInterval(const config::Config& settings) {
  constexpr std::int64_t kFallback = 10;
  constexpr std::int64_t kLongest = 100LL * 366 * 24 * 60 * 60;
  const std::int64_t seconds = settings.intervals.running_seconds;
  if (seconds < 3) return std::chrono::seconds(kFallback);
  return std::chrono::seconds(std::min(seconds, kLongest));
}

// The notification rules for a completed build. `prev_id` and `prev_status` are those of the
// item's build before the poll. REQUIRES: mu_ held (writes the item's bookkeeping).
std::optional<PendingNotify> NotificationLocked(Item& item, const config::BuildInfo& build,
                                                std::int64_t prev_id,
                                                const std::string& prev_status,
                                                const config::Notifications& switches) {
  const bool is_new = build.id != prev_id || build.status != prev_status;
  if (!is_new) return std::nullopt;

  std::optional<PendingNotify> note;
  const std::string body = item.owner + "/" + item.repo + " · " + item.file_name + "@" + item.ref +
                           " #" + std::to_string(build.build_number);
  if (giteego::IsFailedStatus(build.status)) {
    if (switches.on_failure && item.notified_failed_for != build.id) {
      item.notified_failed_for = build.id;
      const std::string where = FailedWhereText(build);
      note = PendingNotify{"构建失败", where.empty() ? body : body + "\n" + where, item.key};
    }
  } else if (build.status == giteego::kStatusSuccess) {
    if (switches.on_recovery && giteego::IsFailedStatus(item.last_completed_status)) {
      note = PendingNotify{"构建恢复成功", body, item.key};
    }
  }
  item.last_completed_status = build.status;
  return note;
}

// Where a failed build failed, from its status record. It is asked once, by the poll that first
// sees the failure; the same failure seen again keeps what that poll found, and so does a failure
// known from the cache. A failed request leaves it unknown for that build: no retry, the build
// shows failed without it. Reads only the item's fixed fields (no lock).
FailedWhere LookUpFailedWhere(const Context& ctx, const giteego::Client& client, const Item& item,
                              std::int64_t build_id) {
  auto fetched = client.GetBuildStatus(ctx, item.owner, item.repo, build_id);
  if (!fetched.ok() || !fetched->has_value()) return {};
  return FailedWhereFromStatus(**fetched);
}

}  // namespace

void Monitor::PollDue(const Context& ctx, const Time& at) {
  std::vector<std::shared_ptr<Item>> due;
  std::optional<giteego::Client> pass_client;
  std::shared_ptr<const config::Config> settings;  // immutable, so as good as a private copy
  {
    MutexLock lock(mu_);
    for (const std::shared_ptr<Item>& item : items_) {
      if (!item->next_poll.IsZero() && item->next_poll <= at) due.push_back(item);
    }
    pass_client = client_;
    settings = cfg_;
  }

  std::vector<PendingNotify> notes;
  if (!due.empty()) {
    std::vector<std::function<std::optional<PendingNotify>()>> polls;
    polls.reserve(due.size());
    for (const std::shared_ptr<Item>& item : due) {
      polls.emplace_back([&, item] { return PollItem(ctx, pass_client, *settings, item); });
    }
    RunBounded<std::optional<PendingNotify>>(kMaxConcurrentRequests, std::move(polls),
                                             [&](std::optional<PendingNotify> note) {
                                               if (note) notes.push_back(std::move(*note));
                                             });
  }

  std::optional<config::MatchedRepos> record;
  {
    MutexLock lock(mu_);
    // While the idle check is on, the items that came out idle (or without a build) get their
    // next slot.
    if (!due.empty()) ScheduleIdleLocked(IdleInterval(*settings));
    // The earliest poll as the items stand after the pass: one taken before it lies in the past
    // once its item is polled, and a pass with nothing due pushes no state, so the panel would
    // show a running build as idle until something else changed.
    next_refresh_ = EarliestPollLocked();
    last_refresh_ = Now();
    if (!due.empty()) record = MatchedRecordLocked();
  }
  if (record) SaveMatched(std::move(*record));  // before the notifications
  if (notifier_ != nullptr) {
    // A muted or snoozed pipeline raises nothing; its bookkeeping above went on as usual, so an
    // unmuted pipeline does not bring up a failure from while it was muted.
    const Time current = Now();
    for (const PendingNotify& note : notes) {
      if (config::ActiveMute(settings->muted, note.key, current) != nullptr) continue;
      Err ignored = notifier_->NotifyBuild(note.title, note.body, note.key);
      (void)ignored;
    }
  }
}

void Monitor::ScheduleIdleLocked(std::chrono::seconds interval) {
  if (interval.count() <= 0) return;
  const Time current = Now();
  for (std::size_t position = 0; position < items_.size(); ++position) {
    Item& item = *items_[position];
    if (!item.next_poll.IsZero()) continue;
    if (item.state != kStateIdle && item.state != kStateNoBuilds) continue;
    item.next_poll = IdleSlot(position, items_.size(), interval, current);
  }
}

Time Monitor::EarliestPollLocked() const {
  Time earliest;
  for (const std::shared_ptr<Item>& item : items_) {
    if (item->next_poll.IsZero()) continue;
    if (earliest.IsZero() || item->next_poll < earliest) earliest = item->next_poll;
  }
  return earliest;
}

std::optional<PendingNotify> Monitor::PollItem(const Context& ctx,
                                               const std::optional<giteego::Client>& pass_client,
                                               const config::Config& settings,
                                               const std::shared_ptr<Item>& item) {
  if (!pass_client) {
    MutexLock lock(mu_);
    if (item->refreshing) {
      item->refreshing = false;
      changed_ = true;
    }
    return std::nullopt;
  }

  std::int64_t prev_id = 0;
  std::string prev_status;
  FailedWhere prev_where;
  {
    MutexLock lock(mu_);
    if (item->last_build != nullptr) {
      prev_id = item->last_build->id;
      prev_status = item->last_build->status;
      prev_where = {item->last_build->failed_stage, item->last_build->failed_job};
    }
  }

  Result<std::optional<giteego::PipelineBuildVO>> last =
      pass_client->GetLastBuild(ctx, item->owner, item->repo, item->file_name, item->ref);
  std::optional<giteego::PipelineBuildStatusVO> status;
  FailedWhere where;
  if (last.ok() && last->has_value()) {
    const giteego::PipelineBuildVO& build = **last;
    if (IsRunningStatus(build.status) && build.stages.empty()) {
      auto fetched = pass_client->GetBuildStatus(ctx, item->owner, item->repo, build.id);
      if (fetched.ok() && fetched->has_value()) status = std::move(**fetched);
    } else if (giteego::IsFailedStatus(build.status)) {
      const bool seen = build.id == prev_id && build.status == prev_status;
      where = seen ? prev_where : LookUpFailedWhere(ctx, *pass_client, *item, build.id);
    }
  }
  const std::chrono::seconds interval = RunningInterval(settings);
  const std::chrono::seconds idle = IdleInterval(settings);

  MutexLock lock(mu_);
  item->refreshing = false;
  changed_ = true;
  if (!last.ok()) {
    item->state = kStateError;
    item->err = FriendlyErr(last.error());
    ++item->failed_polls;
    // While the idle check is on, a failed query is tried again sooner than an idle one.
    item->next_poll = idle.count() > 0 ? Now().Add(ErrorRetry(item->failed_polls, idle)) : Time();
    return std::nullopt;
  }
  item->failed_polls = 0;
  if (!last->has_value()) {
    item->state = kStateNoBuilds;
    item->err.clear();
    item->last_build.reset();
    item->stages_summary.clear();
    item->next_poll = Time();
    return std::nullopt;
  }

  const giteego::PipelineBuildVO& build = **last;
  item->last_build = BuildInfo(build, where);
  item->err.clear();
  if (IsRunningStatus(build.status)) {
    item->state = kStateRunning;
    item->next_poll = Now().Add(interval);
    if (!build.stages.empty()) {
      item->stages_summary = StageSummary(build.stages);
    } else if (status) {
      item->stages_summary = StageSummaryFromStatus(*status);
    }
    return std::nullopt;
  }
  item->state = kStateIdle;
  item->stages_summary.clear();
  item->next_poll = Time();
  return NotificationLocked(*item, *item->last_build, prev_id, prev_status, settings.notifications);
}

}  // namespace vantrel::monitor
