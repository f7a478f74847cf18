/*
 * Turns the rate-limit headers of an answer into a hint and keeps, per origin, the latest time a
 * hint has closed it until. ReadRateLimit takes the current time as an argument, so relative
 * values and dates are worked out against the caller's clock. RateLimitGate::Note stores the
 * result under the origin, and ClosedUntil reads it back under the same mutex.
 */
#include "giteego/rate_limit.h"

#include <curl/curl.h>

#include "base/parse_int.h"
#include "giteego/client.h"

namespace vantrel::giteego {
namespace {

constexpr std::int64_t kEpochSecondsFloor = 1000000000;  // 2001: smaller values are a delta

}  // namespace

RateLimitHint ReadRateLimit(const RateLimitHeaders& headers, WallClock::time_point now) {
  RateLimitHint hint;
  if (!headers.retry_after.empty()) {
    // Plain digits are tried first and a date only when they fail. curl_getdate gives -1 for text
    // it cannot read, so "soon" leaves the hint empty.
    if (const Result<std::int64_t> seconds = ParseInt64(headers.retry_after, IntSyntax::kDigits)) {
      hint.retry_after = std::chrono::seconds(*seconds);
    } else if (const time_t at = curl_getdate(headers.retry_after.c_str(), nullptr); at >= 0) {
      const auto delta = WallClock::from_time_t(at) - now;
      // Rounded up, so a date 0.4 s away gives 1 s and the wait does not end before it; a date in
      // the past gives 0.
      hint.retry_after =
          std::max(std::chrono::seconds(0), std::chrono::ceil<std::chrono::seconds>(delta));
    }
  }
  // An absent or unreadable count fails to parse and closes nothing; only an explicit 0 does.
  if (const Result<std::int64_t> remaining = ParseInt64(headers.remaining, IntSyntax::kDigits);
      remaining && *remaining == 0) {
    if (const Result<std::int64_t> reset = ParseInt64(headers.reset, IntSyntax::kDigits)) {
      hint.closed_until = *reset >= kEpochSecondsFloor
                              ? WallClock::time_point(std::chrono::seconds(*reset))
                              : now + std::chrono::seconds(*reset);
    }
  }
  return hint;
}

Error RateLimitedError() { return APIError::Make(429, "请求过于频繁，稍后重试"); }

std::string OriginOf(std::string_view url) {
  const std::size_t scheme = url.find("://");
  const std::size_t host = scheme == std::string_view::npos ? 0 : scheme + 3;
  return std::string(url.substr(0, url.find_first_of("/?#", host)));
}

WallClock::time_point RateLimitGate::ClosedUntil(const std::string& origin) const {
  MutexLock lock(mu_);
  const auto it = closed_until_.find(origin);
  return it == closed_until_.end() ? WallClock::time_point() : it->second;
}

void RateLimitGate::Note(const std::string& origin, const RateLimitHint& hint) {
  if (!hint.closed_until) return;
  MutexLock lock(mu_);
  // A new origin is inserted with the epoch, which loses to a later hint in the max below.
  WallClock::time_point& until = closed_until_[origin];
  until = std::max(until, *hint.closed_until);
}

}  // namespace vantrel::giteego
