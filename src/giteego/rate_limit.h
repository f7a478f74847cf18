// The service's rate limits as the client reads them. A 429 answer says when to come back
// (Retry-After); any answer may say that no request is left in the current window
// (X-RateLimit-Remaining: 0) and when the window ends (X-RateLimit-Reset). The gate keeps, per
// host, the time before which no new request goes there.
#ifndef VANTREL_GITEEGO_RATE_LIMIT_H_
#define VANTREL_GITEEGO_RATE_LIMIT_H_

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/mutex.h"
#include "base/thread_annotations.h"
#include "giteego/http.h"

namespace vantrel::giteego {

using WallClock = std::chrono::system_clock;

// The longest a request waits for a rate limit to pass; a longer wait ends it with
// RateLimitedError instead.
inline constexpr std::chrono::seconds kMaxRateLimitWait{60};

// What an answer says about the rate limit.
struct RateLimitHint {
  // Retry-After: delta-seconds, or an HTTP date taken relative to now (never negative).
  std::optional<std::chrono::seconds> retry_after;
  // Set when X-RateLimit-Remaining is 0: until when the host takes no request. X-RateLimit-Reset
  // is read as seconds since 1970 when it is that large (≥ 10^9), else as seconds from now.
  std::optional<WallClock::time_point> closed_until;
};

RateLimitHint ReadRateLimit(const RateLimitHeaders& headers, WallClock::time_point now);

// The error of a request the rate limit stopped: APIError 429 with the message
// "请求过于频繁，稍后重试", whatever the body said.
Error RateLimitedError();

// "scheme://host[:port]" of an absolute URL: the key the gate keeps its times under.
std::string OriginOf(std::string_view url);

// The hosts closed until a time. Safe to use from many threads at once.
class RateLimitGate {
 public:
  // The time before which origin takes no request (the epoch when it is open).
  WallClock::time_point ClosedUntil(const std::string& origin) const EXCLUDES(mu_);
  // Closes origin until hint.closed_until, when given and later than what is known.
  void Note(const std::string& origin, const RateLimitHint& hint) EXCLUDES(mu_);

 private:
  mutable Mutex mu_;
  std::map<std::string, WallClock::time_point> closed_until_ GUARDED_BY(mu_);
};

}  // namespace vantrel::giteego

#endif  // VANTREL_GITEEGO_RATE_LIMIT_H_
