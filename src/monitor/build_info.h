// From the service's build records to the engine's build summaries and readable texts.
#ifndef VANTREL_MONITOR_BUILD_INFO_H_
#define VANTREL_MONITOR_BUILD_INFO_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/timepoint.h"
#include "config/config.h"
#include "giteego/records.h"

namespace vantrel::monitor {

// Commit messages are cut to this many bytes, error texts to the other (never inside a
// character).
inline constexpr std::size_t kCommitMessageBytes = 80;
inline constexpr std::size_t kErrorTextBytes = 120;

// Where a build failed: its first failed stage and that stage's first failed job, in order.
struct FailedWhere {
  std::string stage;  // "" when unknown
  std::string job;    // "" when unknown, or when the stage failed without a failed job

  friend bool operator==(const FailedWhere&, const FailedWhere&) = default;
};

// The summary of the latest build of a pipeline, as the engine stores it, with where it failed
// (empty for a build that did not fail, or when that is not known).
std::shared_ptr<const config::BuildInfo> BuildInfo(const giteego::PipelineBuildVO& build,
                                                   const FailedWhere& where = {});

// Where a build failed, from its status record: the first stage, in order, that failed (FAILED
// or TIMEOUT) or holds a failed job, and the first failed job of that stage, its groups of jobs
// read in order. Empty when no stage or job failed.
FailedWhere FailedWhereFromStatus(const giteego::PipelineBuildStatusVO& status);

// Where a build failed as a user reads it: "失败于 <stage> › <job>", "失败于 <stage>" without a
// job, "" without a stage.
std::string FailedWhereText(const config::BuildInfo& build);

// The summary of one entry of a build history. Unlike BuildInfo: the trigger is the user name
// only, the commit message comes from the sources only and is not cut, and there is no branch.
config::BuildInfo HistoryBuildInfo(const giteego::PipelineBuildSimpleVO& build);

// Whole seconds from started to finished, cut toward zero; 0 when negative and 0 when either
// time is unknown (zero).
std::int64_t DurationSec(const Time& started, const Time& finished);

// "阶段 <succeeded>/<total>", followed by " · 失败 <failed>" when some stage failed.
std::string StageSummary(const std::vector<giteego::StageBuildVO>& stages);
std::string StageSummaryFromStatus(const giteego::PipelineBuildStatusVO& status);

// The short text a user sees for a failed query: the 404 text, the permission text, or the
// error's own message cut to 120 bytes.
std::string FriendlyErr(const Error& err);

}  // namespace vantrel::monitor

#endif  // VANTREL_MONITOR_BUILD_INFO_H_
