/*
 * Simulates the builds of one pipeline against a clock that the caller passes in. AdvanceTo and
 * StartNow add builds through Append, which hands out the numbers and trims the list; PhaseAt,
 * Render and NextChange are const and work out a state from a build's start and the given moment.
 * Call AdvanceTo before reading builds() or NextChange, since the const methods add no scheduled
 * builds.
 */
#include "timeline.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace vantrel::sim {

using nlohmann::json;

// timing_ is declared before origin_ms_, so it is already set when the origin is computed from it.
// With history 3 and every_ms 60000 the origin lies 180000 ms before start_ms.
Timeline::Timeline(Timing timing, std::int64_t start_ms, std::int64_t id_base)
    : timing_(std::move(timing)),
      origin_ms_(start_ms - timing_.history * timing_.every_ms),
      id_base_(id_base) {}

std::int64_t Timeline::ScheduledStart(std::int64_t k) const {
  return origin_ms_ + timing_.offset_ms + k * timing_.every_ms;
}

std::int64_t Timeline::EndOf(const SimBuild& build) const {
  return build.start_ms + timing_.queued_ms +
         static_cast<std::int64_t>(timing_.stages.size()) * timing_.stage_ms;
}

void Timeline::Append(std::int64_t start_ms, std::string outcome, std::string trigger) {
  ++last_number_;
  builds_.push_back(SimBuild{id_base_ + last_number_, last_number_, start_ms, std::move(outcome),
                             std::move(trigger)});
  while (builds_.size() > kKept) builds_.pop_front();
}

void Timeline::AdvanceTo(std::int64_t now_ms) {
  // With a period of zero ScheduledStart would not grow with k, and the loop below could run
  // forever.
  if (timing_.every_ms <= 0) return;
  // next_scheduled_ persists between calls, so a repeated or earlier now_ms adds nothing. It
  // counts scheduled builds apart from last_number_, so builds started by hand do not shift the
  // outcomes.
  while (ScheduledStart(next_scheduled_) <= now_ms) {
    const auto k = static_cast<std::size_t>(next_scheduled_);
    Append(ScheduledStart(next_scheduled_), timing_.outcomes[k % timing_.outcomes.size()],
           timing_.triggers[k % timing_.triggers.size()]);
    ++next_scheduled_;
  }
}

const SimBuild& Timeline::StartNow(std::int64_t now_ms, std::string outcome, std::string trigger) {
  AdvanceTo(now_ms);
  Append(now_ms, std::move(outcome), std::move(trigger));
  // Deque references survive push_back, so this one stays valid until newer builds push the build
  // out of the kept ones.
  return builds_.back();
}

BuildPhase Timeline::PhaseAt(const SimBuild& build, std::int64_t now_ms) const {
  const std::int64_t running_from = build.start_ms + timing_.queued_ms;
  if (now_ms < running_from) return {"WAITTING", -1};
  if (now_ms >= EndOf(build)) return {build.outcome, static_cast<int>(timing_.stages.size())};
  // With 5000 queued and stages of 10000, 15000 ms after the start gives (15000 - 5000) / 10000 =
  // stage 1. The max only guards the division.
  return {"RUNNING",
          static_cast<int>((now_ms - running_from) / std::max<std::int64_t>(1, timing_.stage_ms))};
}

std::vector<std::string> Timeline::JobsOf(const std::string& stage) const {
  const auto it = timing_.jobs.find(stage);
  return it == timing_.jobs.end() ? std::vector<std::string>{stage} : it->second;
}

testing::FakeBuild Timeline::Render(const SimBuild& build, std::int64_t now_ms) const {
  const BuildPhase phase = PhaseAt(build, now_ms);
  const int last = static_cast<int>(timing_.stages.size()) - 1;
  json stages = json::array();
  for (int i = 0; i <= last; ++i) {
    const std::int64_t begin = build.start_ms + timing_.queued_ms + i * timing_.stage_ms;
    std::string status = "WAITTING";
    json started = nullptr, ended = nullptr;
    if (i < phase.running_stage) {
      status = i == last ? build.outcome : "SUCCESS";
      started = begin;
      ended = begin + timing_.stage_ms;
    } else if (i == phase.running_stage) {
      status = "RUNNING";
      started = begin;
    }
    // Build 100001 gets stage ids from 1000011 and job ids from 10000111; they stay distinct with
    // up to ten stages and ten jobs per stage.
    const std::int64_t stage_id = build.id * 10 + i + 1;
    const std::string& name = timing_.stages[static_cast<std::size_t>(i)];
    const std::vector<std::string> job_names = JobsOf(name);
    // In the stage a build fails in, only the failing job fails.
    const bool failed_here =
        i == last && i < phase.running_stage && status != "SUCCESS" && status != "CANCELLED";
    // The emptiness check keeps front() off an empty job list. A name that matches no job leaves
    // all jobs at SUCCESS in a failed stage.
    const std::string& failing =
        timing_.failing_job.empty() && !job_names.empty() ? job_names.front() : timing_.failing_job;
    json group = json::array();
    for (std::size_t j = 0; j < job_names.size(); ++j) {
      const std::string job_status =
          failed_here ? (job_names[j] == failing ? status : "SUCCESS") : status;
      group.push_back({{"id", stage_id * 10 + static_cast<std::int64_t>(j) + 1},
                       {"name", job_names[j]},
                       {"status", job_status}});
    }
    stages.push_back({{"id", stage_id},
                      {"name", name},
                      {"status", status},
                      {"startTime", started},
                      {"endTime", ended},
                      {"jobs", json::array({std::move(group)})}});
  }
  const bool finished = now_ms >= EndOf(build);
  char revision[48];
  // Forty hex digits and the terminator fit the buffer; the product is unsigned, so overflow
  // wraps, and a build keeps its revision across renders.
  std::snprintf(revision, sizeof revision, "%040llx",
                static_cast<unsigned long long>(build.id) * 2654435761ull);
  testing::FakeBuild record(build.id);
  record.Number(build.number)
      .StartMillis(build.start_ms)
      .Message("构建 #" + std::to_string(build.number))
      .Revision(revision)
      .TriggeredBy(build.trigger)
      .Set("status", phase.status)
      .Set("endTime", finished ? json(EndOf(build)) : json(nullptr))
      .Set("stages", std::move(stages));
  if (timing_.pr_iid != 0) record.PullRequest(timing_.pr_iid, timing_.pr_title);
  return record;
}

std::int64_t Timeline::NextChange(std::int64_t now_ms) const {
  std::int64_t next = std::numeric_limits<std::int64_t>::max();
  if (timing_.every_ms > 0) next = ScheduledStart(next_scheduled_);
  for (const SimBuild& build : builds_) {
    if (now_ms >= EndOf(build)) continue;
    const std::int64_t running_from = build.start_ms + timing_.queued_ms;
    if (now_ms < running_from) {
      next = std::min(next, running_from);
    } else {
      const std::int64_t stage =
          (now_ms - running_from) / std::max<std::int64_t>(1, timing_.stage_ms);
      next = std::min(next, running_from + (stage + 1) * timing_.stage_ms);
    }
  }
  // A scheduled start that AdvanceTo has not yet added may lie in the past; the result is still
  // later than now_ms.
  return std::max(next, now_ms + 1);
}

}  // namespace vantrel::sim
