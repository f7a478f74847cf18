/*
 * Turns build, history and status records into config::BuildInfo summaries and short user texts.
 * BuildInfo and HistoryBuildInfo share the helpers for times, sources and duration, but the first
 * also falls back to record-level fields, cuts long texts and adds pull request data.
 * FailedWhereFromStatus yields the place of failure that a caller may hand to BuildInfo, which
 * copies it into the two fields FailedWhereText reads. No state is kept between calls.
 */
#include "monitor/build_info.h"

#include <string_view>

#include "base/text.h"

namespace vantrel::monitor {
namespace {

// An absent time becomes the zero Time, which DurationSec treats as unknown.
Time TimeOf(const std::optional<giteego::FlexTime>& t) { return t ? t->time() : Time(); }

// The first non-empty value of field among the details of the sources, in order.
template <class Field>
std::string FirstOfSources(const std::vector<giteego::BuildSourceVO>& sources, Field field) {
  for (const giteego::BuildSourceVO& source : sources) {
    if (!source.source) continue;
    // The member pointer lets one loop serve message, revision and branch. Each call searches
    // afresh, so the values of one build may come from different sources.
    const std::string& value = (*source.source).*field;
    if (!value.empty()) return value;
  }
  return "";
}

std::string StageText(std::size_t total, std::size_t succeeded, std::size_t failed) {
  std::string text = "阶段 " + std::to_string(succeeded) + "/" + std::to_string(total);
  if (failed > 0) text += " · 失败 " + std::to_string(failed);
  return text;
}

// A template because the two stage record types are distinct; status is the one member it needs.
template <class Stage>
std::string SummaryOf(const std::vector<Stage>& stages) {
  std::size_t succeeded = 0;
  std::size_t failed = 0;
  for (const Stage& stage : stages) {
    // A stage that is neither, such as RUNNING, counts toward the total alone: SUCCESS and RUNNING
    // give "阶段 1/2".
    if (stage.status == giteego::kStatusSuccess) ++succeeded;
    if (giteego::IsFailedStatus(stage.status)) ++failed;
  }
  return StageText(stages.size(), succeeded, failed);
}

// The first source detail of a pull request (event merge_request_hooks, or note_hooks for a build
// started by a comment on one); null when the build is not one.
const giteego::BuildSourceDetail* PullRequestOf(
    const std::vector<giteego::BuildSourceVO>& sources) {
  for (const giteego::BuildSourceVO& source : sources) {
    if (!source.source) continue;
    const std::string& event = source.source->event;
    if (event == "merge_request_hooks" || event == "note_hooks") return &*source.source;
  }
  return nullptr;
}

}  // namespace

std::int64_t DurationSec(const Time& started, const Time& finished) {
  // A build with an end but no known start would otherwise count from the year 1.
  if (started.IsZero() || finished.IsZero()) return 0;
  // Computed from the parts: Time::Sub in nanoseconds cannot hold every distance.
  const std::int64_t seconds = finished.UnixSeconds() - started.UnixSeconds();
  const std::int64_t nanos = finished.Nanos() - started.Nanos();
  // An end less than a second before the start can have equal seconds, so the nanoseconds decide
  // the sign.
  if (seconds < 0 || (seconds == 0 && nanos < 0)) return 0;
  // Borrows a second when the fraction is negative: 100.9 to 102.1 gives 2 seconds and
  // -800'000'000 nanoseconds, so 1 whole second.
  return nanos < 0 ? seconds - 1 : seconds;
}

std::shared_ptr<const config::BuildInfo> BuildInfo(const giteego::PipelineBuildVO& build,
                                                   const FailedWhere& where) {
  auto info = std::make_shared<config::BuildInfo>();
  info->id = build.id;
  info->build_number = build.build_number;
  info->status = build.status;
  info->started_at = TimeOf(build.start_time);
  info->finished_at = TimeOf(build.end_time);
  info->duration_sec = build.end_time ? DurationSec(info->started_at, info->finished_at) : 0;
  if (build.trigger) {
    info->trigger = build.trigger->username;
    // The trigger type stands in when there is no user name; without data the trigger stays empty.
    if (info->trigger.empty() && build.trigger->data) info->trigger = build.trigger->data->type;
  }
  std::string message = FirstOfSources(build.sources, &giteego::BuildSourceDetail::message);
  if (message.empty()) message = build.message;
  info->commit_message = std::string(CutBytes(message, kCommitMessageBytes));
  info->commit_sha = FirstOfSources(build.sources, &giteego::BuildSourceDetail::revision);
  info->branch = FirstOfSources(build.sources, &giteego::BuildSourceDetail::branch);
  if (info->branch.empty()) info->branch = build.ref;
  if (const giteego::BuildSourceDetail* pr = PullRequestOf(build.sources)) {
    info->pr_iid = pr->pr_iid.value;
    // The fallback is the record's message, not the commit message chosen above from the sources.
    const std::string& title = pr->pr_title.empty() ? build.message : pr->pr_title;
    info->pr_title = std::string(CutBytes(title, kCommitMessageBytes));
  }
  info->failed_stage = where.stage;
  info->failed_job = where.job;
  return info;
}

config::BuildInfo HistoryBuildInfo(const giteego::PipelineBuildSimpleVO& build) {
  config::BuildInfo info;
  info.id = build.id;
  info.build_number = build.build_number;
  info.status = build.status;
  info.started_at = TimeOf(build.start_time);
  info.finished_at = TimeOf(build.end_time);
  info.duration_sec = build.end_time ? DurationSec(info.started_at, info.finished_at) : 0;
  if (build.trigger) info.trigger = build.trigger->username;
  info.commit_message = FirstOfSources(build.sources, &giteego::BuildSourceDetail::message);
  info.commit_sha = FirstOfSources(build.sources, &giteego::BuildSourceDetail::revision);
  return info;
}

std::string StageSummary(const std::vector<giteego::StageBuildVO>& stages) {
  return SummaryOf(stages);
}

std::string StageSummaryFromStatus(const giteego::PipelineBuildStatusVO& status) {
  return SummaryOf(status.stages);
}

FailedWhere FailedWhereFromStatus(const giteego::PipelineBuildStatusVO& status) {
  for (const giteego::StageStatusVO& stage : status.stages) {
    for (const std::vector<giteego::JobStatusVO>& group : stage.jobs) {
      for (const giteego::JobStatusVO& job : group) {
        // Jobs are checked before their stage's own status, so a failed job is named even while
        // its stage is still RUNNING, and the stage-only result below means that no job in it
        // failed.
        if (giteego::IsFailedStatus(job.status)) return {stage.name, job.name};
      }
    }
    if (giteego::IsFailedStatus(stage.status)) return {stage.name, ""};
  }
  return {};
}

std::string FailedWhereText(const config::BuildInfo& build) {
  // The stage decides: a job without a stage yields no text.
  if (build.failed_stage.empty()) return "";
  std::string text = "失败于 " + build.failed_stage;
  if (!build.failed_job.empty()) text += " › " + build.failed_job;
  return text;
}

std::string FriendlyErr(const Error& err) {
  const std::string& text = err.message();
  // Matching on the text also recognises a wrapped error, such as "查询: HTTP 401". 404 is tested
  // first, so a message holding both 401 and 404 gets the not-found text.
  if (text.find("404") != std::string::npos) return "流水线不存在或未开通 Gitee Go";
  if (text.find("401") != std::string::npos || text.find("403") != std::string::npos) {
    return "无权限访问（token 失效或权限不足）";
  }
  return std::string(CutBytes(text, kErrorTextBytes));
}

}  // namespace vantrel::monitor
