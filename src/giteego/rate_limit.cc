#include "giteego/rate_limit.h"

#include <curl/curl.h>

#include <charconv>

#include "giteego/client.h"

namespace vantrel::giteego {
namespace {

constexpr std::int64_t kEpochSecondsFloor = 1000000000;  // 2001: smaller values are a delta

std::optional<std::int64_t> ParseCount(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

}  // namespace

RateLimitHint ReadRateLimit(const RateLimitHeaders& headers, WallClock::time_point now) {
  RateLimitHint hint;
  if (!headers.retry_after.empty()) {
    if (const std::optional<std::int64_t> seconds = ParseCount(headers.retry_after)) {
      hint.retry_after = std::chrono::seconds(*seconds);
    } else if (const time_t at = curl_getdate(headers.retry_after.c_str(), nullptr); at >= 0) {
      const auto delta = WallClock::from_time_t(at) - now;
      hint.retry_after =
          std::max(std::chrono::seconds(0), std::chrono::ceil<std::chrono::seconds>(delta));
    }
  }
  if (ParseCount(headers.remaining) == std::int64_t{0}) {
    if (const std::optional<std::int64_t> reset = ParseCount(headers.reset)) {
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
  WallClock::time_point& until = closed_until_[origin];
  until = std::max(until, *hint.closed_until);
}

}  // namespace vantrel::giteego
