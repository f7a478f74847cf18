// The product website's answer to "which release is the latest?".
#ifndef VANTREL_UPDATE_UPDATE_FETCH_H_
#define VANTREL_UPDATE_UPDATE_FETCH_H_

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"

namespace vantrel {

inline constexpr std::chrono::seconds kLatestReleaseTimeout{15};
inline constexpr std::size_t kLatestReleaseMaxBytes = 1 << 20;  // the rest of a body is not read
inline constexpr std::string_view kNoReleaseMessage = "暂无已发布的版本信息";

// GETs website_origin + "/api/latest-release" (no token, no headers of our own, redirects
// followed) within timeout and returns the tagName of its release, unchanged. At most the first
// kLatestReleaseMaxBytes of the body are read. Errors:
//   Get "<url>": <reason>          no answer, or the body of a 200 answer was cut off; a deadline
//                                  or cancellation of ctx keeps the context error findable
//   服务返回 <code> <reason>        any status but 200
//   the JSON parser's message, or kNoReleaseMessage when there is no release or no tag.
Result<std::string> FetchLatestTag(const Context& ctx, const std::string& website_origin,
                                   Clock::duration timeout = kLatestReleaseTimeout);

namespace update_internal {

// The tag of {"release": {"tagName": "..."}}; other keys are ignored.
Result<std::string> TagFromBody(std::string_view body);

}  // namespace update_internal
}  // namespace vantrel

#endif  // VANTREL_UPDATE_UPDATE_FETCH_H_
