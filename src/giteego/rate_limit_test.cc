/*
 * Checks the reading of rate-limit headers, the gate that remembers closed origins, the origin key
 * and the error for a limited request. Times are built from the fixed kNow, so no test sleeps or
 * depends on the real clock.
 */
#include "giteego/rate_limit.h"

#include <gtest/gtest.h>

#include "giteego/client.h"

namespace vantrel::giteego {
namespace {

using std::chrono::seconds;

// This is 08:00:00 GMT on 15 January 2027. The date rows below are written around it: 08:00:10
// must give 10 seconds and 07:00:00, an hour earlier, must give 0. Changing it means changing
// those dates and the large reset values too.
const WallClock::time_point kNow = WallClock::from_time_t(1800000000);

TEST(ReadRateLimitTest, HeadersAsTheServiceSendsThem) {
  struct Case {
    RateLimitHeaders headers;
    std::optional<seconds> retry_after;
    std::optional<WallClock::time_point> closed_until;
  };
  const Case cases[] = {
      {{}, std::nullopt, std::nullopt},
      {{"2", "", ""}, seconds(2), std::nullopt},
      {{"0", "", ""}, seconds(0), std::nullopt},
      {{"Fri, 15 Jan 2027 08:00:10 GMT", "", ""}, seconds(10), std::nullopt},
      {{"Fri, 15 Jan 2027 07:00:00 GMT", "", ""}, seconds(0), std::nullopt},  // in the past
      {{"soon", "", ""}, std::nullopt, std::nullopt},
      {{"-3", "", ""}, std::nullopt, std::nullopt},
      // Remaining 0: closed until the reset, as seconds since 1970 or from now.
      {{"", "0", "1800000030"}, std::nullopt, kNow + seconds(30)},
      {{"", "0", "45"}, std::nullopt, kNow + seconds(45)},
      {{"1", "0", "1800000001"}, seconds(1), kNow + seconds(1)},
      // Requests left, or no reset to wait for: open.
      {{"", "3", "1800000030"}, std::nullopt, std::nullopt},
      {{"", "0", ""}, std::nullopt, std::nullopt},
      {{"", "0", "later"}, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    // Names the row by its three headers, since the failure messages below would otherwise not
    // tell which case broke.
    SCOPED_TRACE(c.headers.retry_after + "|" + c.headers.remaining + "|" + c.headers.reset);
    const RateLimitHint hint = ReadRateLimit(c.headers, kNow);
    EXPECT_EQ(hint.retry_after, c.retry_after);
    EXPECT_EQ(hint.closed_until, c.closed_until);
  }
}

// The three notes end at kNow + 30 s: the first sets it, the second is earlier and must not
// shorten it, and the third carries only a retry_after, which the gate ignores.
TEST(RateLimitGateTest, ClosesEachOriginUntilItsLatestReset) {
  RateLimitGate gate;
  EXPECT_EQ(gate.ClosedUntil("https://gitee.com"), WallClock::time_point());
  gate.Note("https://gitee.com", {std::nullopt, kNow + seconds(30)});
  gate.Note("https://gitee.com", {std::nullopt, kNow + seconds(10)});  // an earlier one
  gate.Note("https://gitee.com", {seconds(5), std::nullopt});          // no reset
  EXPECT_EQ(gate.ClosedUntil("https://gitee.com"), kNow + seconds(30));
  // Keys are whole origins, so closing one host leaves its sibling under the same domain open at
  // the epoch.
  EXPECT_EQ(gate.ClosedUntil("https://go-api.gitee.com"), WallClock::time_point());
}

TEST(OriginOfTest, SchemeHostAndPort) {
  EXPECT_EQ(OriginOf("https://gitee.com/api/v5/user?page=1"), "https://gitee.com");
  EXPECT_EQ(OriginOf("http://127.0.0.1:8080/acme/shop/gitee-go"), "http://127.0.0.1:8080");
  EXPECT_EQ(OriginOf("https://go-api.gitee.com"), "https://go-api.gitee.com");
}

// The message gets its "HTTP 429: " prefix from APIError; RateLimitedError passes only the code
// and the text.
TEST(RateLimitedErrorTest, IsA429WithTheClearText) {
  const Error err = RateLimitedError();
  EXPECT_EQ(err.message(), "HTTP 429: 请求过于频繁，稍后重试");
  // ASSERT ends the test here if the error is of another type, because the next line dereferences
  // the pointer.
  ASSERT_NE(err.As<APIError>(), nullptr);
  EXPECT_EQ(err.As<APIError>()->status_code, 429);
}

}  // namespace
}  // namespace vantrel::giteego
