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

// The summary of the latest build of a pipeline, as the engine stores it.
std::shared_ptr<const config::BuildInfo> BuildInfo(const giteego::PipelineBuildVO& build);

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
