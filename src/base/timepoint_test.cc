/*
 * Exercises Time mostly through its text forms: instants built from Unix seconds are formatted,
 * parsed back and compared, and malformed texts are fed to the parsers to see them refused. Tables
 * of cases drive most tests, and where a table covers both outcomes an empty expected string
 * stands for a refusal. The tests of local time need the process to run with TZ=Asia/Shanghai,
 * since their expected texts carry its +08:00 offset.
 */
#include "base/timepoint.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vantrel {
namespace {

TEST(TimeTest, ZeroValue) {
  const Time zero;
  EXPECT_TRUE(zero.IsZero());
  EXPECT_EQ(zero.RFC3339(), "0001-01-01T00:00:00Z");
  // The Unix epoch lies 62135596800 seconds after the zero value, so a time built from 0 counts as
  // set.
  EXPECT_FALSE(Time::FromUnix(0, 0).IsZero());
  const auto parsed = Time::ParseRFC3339("0001-01-01T00:00:00Z");
  ASSERT_TRUE(parsed.ok());
  EXPECT_TRUE(parsed->IsZero());
}

TEST(TimeTest, FormatsRFC3339) {
  // The offset moves only the displayed fields: 1714542310 is 05:45:10 UTC, which reads 13:45:10
  // at +08:00 and 00:15:10 at -05:30. Both parts of the negative offset carry the sign, giving
  // -19800 seconds.
  struct Case {
    std::int64_t sec, nanos;
    int offset;
    std::string want;
  } cases[] = {
      {1714542310, 0, 8 * 3600, "2024-05-01T13:45:10+08:00"},
      {1714542310, 0, 0, "2024-05-01T05:45:10Z"},
      {1714542310, 500000000, 0, "2024-05-01T05:45:10.5Z"},
      {1714542310, 123456789, -5 * 3600 - 30 * 60, "2024-05-01T00:15:10.123456789-05:30"},
      {1714542310, 1000, 0, "2024-05-01T05:45:10.000001Z"},
      {-1, 0, 0, "1969-12-31T23:59:59Z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Time::FromUnix(c.sec, c.nanos, c.offset).RFC3339(), c.want);
    const auto back = Time::ParseRFC3339(c.want);
    ASSERT_TRUE(back.ok()) << c.want;
    // Identical is needed here because == ignores the offset and would pass a parser that lost it.
    EXPECT_TRUE(back->Identical(Time::FromUnix(c.sec, c.nanos, c.offset))) << c.want;
  }
}

TEST(TimeTest, RejectsMalformedRFC3339) {
  // Each text breaks the strict form in its own way, among them a missing offset, month 13, 29
  // February in a common year, a point without digits, ten fractional digits and an offset without
  // its colon.
  for (const char* text :
       {"", "2024-05-01", "2024-05-01 13:45:10", "2024-05-01T13:45:10", "2024-13-01T00:00:00Z",
        "2023-02-29T00:00:00Z", "2024-05-01T13:45:10.Z", "2024-05-01T13:45:10.1234567891Z",
        "2024-05-01T13:45:10+0800", "2024-05-01T13:45:10Zjunk"}) {
    EXPECT_FALSE(Time::ParseRFC3339(text).ok()) << text;
  }
}

// Where the two syntaxes differ, and where they agree to refuse.
TEST(TimeTest, ParsesRFC3339AsEachSyntaxSays) {
  // An offset minute of 60 is carried, not refused, by the service syntax: -05:60 is 5 * 60 + 60 =
  // 360 minutes, written back as -06:00.
  struct Case {
    std::string text;
    std::string rfc3339, service;  // as RFC3339() writes the result; empty: refused
  } cases[] = {
      {"2024-05-01T13:45:10+08:00", "2024-05-01T13:45:10+08:00", "2024-05-01T13:45:10+08:00"},
      {"2024-05-01t05:45:10z", "2024-05-01T05:45:10Z", ""},
      {"2024-05-01T05:45:10z", "2024-05-01T05:45:10Z", ""},
      {"2024-05-01T9:05:10Z", "", "2024-05-01T09:05:10Z"},
      {"2024-05-01T13:45:10,25Z", "", "2024-05-01T13:45:10.25Z"},
      {"2024-05-01T13:45:10.123456789999Z", "", "2024-05-01T13:45:10.123456789Z"},
      {"2024-05-01T13:45:10.123456789Z", "2024-05-01T13:45:10.123456789Z",
       "2024-05-01T13:45:10.123456789Z"},
      {"2024-05-01T13:45:10+24:00", "", "2024-05-01T13:45:10+24:00"},
      {"2024-05-01T13:45:10-05:60", "", "2024-05-01T13:45:10-06:00"},
      {"2024-05-01T13:45:10.Z", "", ""},
      {"2024-05-01T13:45:10,Z", "", ""},
      {"2024-05-01 13:45:10Z", "", ""},
      {"2024-02-30T10:00:00Z", "", ""},
      {"2024-05-01T24:00:00Z", "", ""},
      {"2024-05-01T13:45:10+25:00", "", ""},
      {"2024-05-01T13:45:10+08", "", ""},
      {"2024-05-01T13:45:10Z ", "", ""},
  };
  for (const Case& c : cases) {
    const auto strict = Time::ParseRFC3339(c.text, TimeSyntax::kRfc3339);
    const auto service = Time::ParseRFC3339(c.text, TimeSyntax::kService);
    // A refusal becomes the empty string, so one comparison covers both outcomes; a formatted time
    // is never empty.
    EXPECT_EQ(strict.ok() ? strict->RFC3339() : "", c.rfc3339) << c.text;
    EXPECT_EQ(service.ok() ? service->RFC3339() : "", c.service) << c.text;
  }
  // Without a syntax argument the strict one applies, so the one-digit hour is refused, and the
  // message quotes the whole input.
  const auto refused = Time::ParseRFC3339("2024-05-01T9:05:10Z");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(), "不是 RFC 3339 时间: 2024-05-01T9:05:10Z");
}

TEST(TimeTest, ParsesALocalDateTimeAtTheLocalOffset) {
  // The test runner pins TZ=Asia/Shanghai.
  struct Case {
    std::string text, want;  // want empty: refused
  } cases[] = {
      {"2024-05-01 13:45:10", "2024-05-01T13:45:10+08:00"},
      {"2024-05-01 13:45:10.5", "2024-05-01T13:45:10.5+08:00"},
      {"2024-05-01 13:45:10,25", "2024-05-01T13:45:10.25+08:00"},
      {"2024-05-01 9:05:10", "2024-05-01T09:05:10+08:00"},
      {"2024-05-01 13:45:10.", ""},
      {"2024-05-01T13:45:10", ""},
      {"2024-05-01 13:45:10Z", ""},
      {"2024-02-30 10:00:00", ""},
      {"24-05-01 13:45:10", ""},
  };
  for (const Case& c : cases) {
    // The text has no offset of its own, so +08:00 in the expected results comes from the local
    // zone; a text that brings a "Z" is refused.
    const auto t = Time::ParseLocalDateTime(c.text);
    EXPECT_EQ(t.ok() ? t->RFC3339() : "", c.want) << c.text;
  }
}

TEST(TimeTest, LocalUsesTZ) {
  // The test runner pins TZ=Asia/Shanghai.
  ASSERT_STREQ(std::getenv("TZ"), "Asia/Shanghai");
  // The value splits into 1700000000 seconds and 123 milliseconds; 22:13:20 UTC on 14 November
  // falls on the next day at +08:00.
  const Time t = Time::FromUnixMilliLocal(1700000000123);
  EXPECT_EQ(t.RFC3339(), "2023-11-15T06:13:20.123+08:00");
  EXPECT_EQ(t.LogStamp(), "2023/11/15 06:13:20");
  const auto civil = Time::FromLocalCivil(2024, 5, 1, 13, 45, 10, 0);
  ASSERT_TRUE(civil.ok());
  EXPECT_EQ(civil->RFC3339(), "2024-05-01T13:45:10+08:00");
  // 30 February is refused, not carried over into March.
  EXPECT_FALSE(Time::FromLocalCivil(2024, 2, 30, 0, 0, 0, 0).ok());
}

TEST(TimeTest, ArithmeticIgnoresOffset) {
  const Time a = Time::FromUnix(100, 0, 3600);
  const Time b = Time::FromUnix(100, 0, 0);
  EXPECT_EQ(a, b);
  EXPECT_FALSE(a.Identical(b));
  // The offsets differ by an hour, yet 100 s + 1.5 s - 100 s gives exactly 1500 ms.
  EXPECT_EQ(a.Add(std::chrono::milliseconds(1500)).Sub(b), std::chrono::milliseconds(1500));
  EXPECT_LT(b, a.Add(std::chrono::nanoseconds(1)));
}

}  // namespace
}  // namespace vantrel
