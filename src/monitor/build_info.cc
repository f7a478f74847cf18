#include "monitor/build_info.h"

#include <string_view>

#include "base/text.h"

namespace vantrel::monitor {
namespace {

Time TimeOf(const std::optional<giteego::FlexTime>& t) { return t ? t->time() : Time(); }

// The first non-empty value of field among the details of the sources, in order.
template <class Field>
std::string FirstOfSources(const std::vector<giteego::BuildSourceVO>& sources, Field field) {
  for (const giteego::BuildSourceVO& source : sources) {
    if (!source.Source) continue;
    const std::string& value = (*source.Source).*field;
    if (!value.empty()) return value;
  }
  return "";
}

std::string StageText(std::size_t total, std::size_t succeeded, std::size_t failed) {
  std::string text = "阶段 " + std::to_string(succeeded) + "/" + std::to_string(total);
  if (failed > 0) text += " · 失败 " + std::to_string(failed);
  return text;
}

template <class Stage>
std::string SummaryOf(const std::vector<Stage>& stages) {
  std::size_t succeeded = 0;
  std::size_t failed = 0;
  for (const Stage& stage : stages) {
    if (stage.Status == giteego::kStatusSuccess) ++succeeded;
    if (giteego::IsFailedStatus(stage.Status)) ++failed;
  }
  return StageText(stages.size(), succeeded, failed);
}

}  // namespace

std::int64_t durationSec(const Time& started, const Time& finished) {
  // A build with an end but no known start would otherwise count from the year 1.
  if (started.IsZero() || finished.IsZero()) return 0;
  // Computed from the parts: Time::Sub in nanoseconds cannot hold every distance.
  const std::int64_t seconds = finished.UnixSeconds() - started.UnixSeconds();
  const std::int64_t nanos = finished.Nanos() - started.Nanos();
  if (seconds < 0 || (seconds == 0 && nanos < 0)) return 0;
  return nanos < 0 ? seconds - 1 : seconds;
}

std::shared_ptr<const config::BuildInfo> buildInfo(const giteego::PipelineBuildVO& build) {
  auto info = std::make_shared<config::BuildInfo>();
  info->ID = build.ID;
  info->BuildNumber = build.BuildNumber;
  info->Status = build.Status;
  info->StartedAt = TimeOf(build.StartTime);
  info->FinishedAt = TimeOf(build.EndTime);
  info->DurationSec = build.EndTime ? durationSec(info->StartedAt, info->FinishedAt) : 0;
  if (build.Trigger) {
    info->Trigger = build.Trigger->Username;
    if (info->Trigger.empty() && build.Trigger->Data) info->Trigger = build.Trigger->Data->Type;
  }
  std::string message = FirstOfSources(build.Sources, &giteego::BuildSourceDetail::Message);
  if (message.empty()) message = build.Message;
  info->CommitMessage = std::string(CutBytes(message, kCommitMessageBytes));
  info->CommitSHA = FirstOfSources(build.Sources, &giteego::BuildSourceDetail::Revision);
  info->Branch = FirstOfSources(build.Sources, &giteego::BuildSourceDetail::Branch);
  if (info->Branch.empty()) info->Branch = build.Ref;
  return info;
}

config::BuildInfo historyBuildInfo(const giteego::PipelineBuildSimpleVO& build) {
  config::BuildInfo info;
  info.ID = build.ID;
  info.BuildNumber = build.BuildNumber;
  info.Status = build.Status;
  info.StartedAt = TimeOf(build.StartTime);
  info.FinishedAt = TimeOf(build.EndTime);
  info.DurationSec = build.EndTime ? durationSec(info.StartedAt, info.FinishedAt) : 0;
  if (build.Trigger) info.Trigger = build.Trigger->Username;
  info.CommitMessage = FirstOfSources(build.Sources, &giteego::BuildSourceDetail::Message);
  info.CommitSHA = FirstOfSources(build.Sources, &giteego::BuildSourceDetail::Revision);
  return info;
}

std::string stageSummary(const std::vector<giteego::StageBuildVO>& stages) {
  return SummaryOf(stages);
}

std::string stageSummaryFromStatus(const giteego::PipelineBuildStatusVO& status) {
  return SummaryOf(status.Stages);
}

std::string friendlyErr(const Error& err) {
  const std::string& text = err.message();
  if (text.find("404") != std::string::npos) return "流水线不存在或未开通 Gitee Go";
  if (text.find("401") != std::string::npos || text.find("403") != std::string::npos) {
    return "无权限访问（token 失效或权限不足）";
  }
  return std::string(CutBytes(text, kErrorTextBytes));
}

}  // namespace vantrel::monitor
