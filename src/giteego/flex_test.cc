/*
 * Pins down which JSON forms the two tolerant types accept, the values they yield and the exact
 * wording of their errors. Most tests walk a table of raw JSON through Decode and compare the
 * result or the message; Encode is checked on times built directly. Expected local times are
 * written with +08:00, so the tables hold only under the time zone named below.
 */
#include <gtest/gtest.h>

#include "giteego/records.h"

namespace vantrel::giteego {
namespace {

// Tests run with TZ=Asia/Shanghai (+08:00, no daylight saving).
constexpr std::int64_t kMay1UTC0545 = 1714542310;  // 2024-05-01T05:45:10Z

TEST(FlexTimeTest, DecodesEveryForm) {
  struct Case {
    std::string raw;
    std::string rfc3339;  // "" for no time
  };
  // The local form takes a point or a comma before the fraction and a one-digit hour. Twelve
  // fraction digits are cut to nine, not rounded: .123456789999 stays .123456789. Negative
  // milliseconds lie before 1970, so -1000 is one second before midnight UTC, 07:59:59 at +08:00.
  const Case cases[] = {
      {"null", ""},
      {"", ""},
      {"  null \n", ""},
      {R"("2024-05-01 13:45:10")", "2024-05-01T13:45:10+08:00"},
      {R"("2024-05-01 13:45:10.5")", "2024-05-01T13:45:10.5+08:00"},
      {R"("2024-05-01 13:45:10,25")", "2024-05-01T13:45:10.25+08:00"},
      {R"("2024-05-01 9:05:10")", "2024-05-01T09:05:10+08:00"},
      {R"("2024-05-01T05:45:10Z")", "2024-05-01T05:45:10Z"},
      {R"("2024-05-01T13:45:10.123456789999+08:00")", "2024-05-01T13:45:10.123456789+08:00"},
      {R"("2024-05-01T00:15:10-05:30")", "2024-05-01T00:15:10-05:30"},
      {"1714542310000", "2024-05-01T13:45:10+08:00"},
      {" 1714542310500 ", "2024-05-01T13:45:10.5+08:00"},
      {"-1000", "1970-01-01T07:59:59+08:00"},
  };
  for (const Case& c : cases) {
    Result<FlexTime> t = FlexTime::Decode(c.raw);
    // Must stop here on failure, since the lines below read the value; the raw text in the message
    // tells which row broke.
    ASSERT_TRUE(t.ok()) << c.raw << ": " << t.error().message();
    if (c.rfc3339.empty()) {
      EXPECT_TRUE(t->IsZero()) << c.raw;
    } else {
      EXPECT_EQ(t->time().RFC3339(), c.rfc3339) << c.raw;
    }
  }
}

// Three spellings of one moment: 13:45:10 at +08:00 is 05:45:10 UTC. The seconds agree while the
// offsets differ, because text ending in Z keeps offset 0 and a number takes the local one.
TEST(FlexTimeTest, StringFormsAreExactInstants) {
  Result<FlexTime> local = FlexTime::Decode(R"("2024-05-01 13:45:10")");
  Result<FlexTime> utc = FlexTime::Decode(R"("2024-05-01T05:45:10Z")");
  Result<FlexTime> millis = FlexTime::Decode("1714542310000");
  ASSERT_TRUE(local.ok() && utc.ok() && millis.ok());
  EXPECT_EQ(local->time().UnixSeconds(), kMay1UTC0545);
  EXPECT_EQ(utc->time().UnixSeconds(), kMay1UTC0545);
  EXPECT_EQ(utc->time().OffsetSeconds(), 0);
  EXPECT_EQ(millis->time().OffsetSeconds(), 8 * 3600);  // shown in local time
}

TEST(FlexTimeTest, TenDigitNumberIsMillisecondsInJanuary1970) {
  Result<FlexTime> t = FlexTime::Decode(std::to_string(kMay1UTC0545));
  ASSERT_TRUE(t.ok());
  // Read in UTC because the day depends on the zone: 1714542310 ms is 19 days and about 20 hours
  // after the epoch, January 20 in UTC but already January 21 at +08:00.
  const Time::Civil c = t->time().UTC().ToCivil();
  EXPECT_EQ(c.year, 1970);
  EXPECT_EQ(c.month, 1);
  EXPECT_EQ(c.day, 20);
}

TEST(FlexTimeTest, RejectsWithExactTexts) {
  struct Case {
    std::string raw;
    std::string error;
  };
  // The quoted rows fail both text parsers: a T without an offset and a space with a Z each mix
  // the two forms, and February 30 is refused, not rolled into March. The row with \n shows that
  // the message escapes the decoded line break again. The unquoted rows are valid JSON but no
  // int64.
  const Case cases[] = {
      {R"("")", R"(giteego: 不支持的时间格式 "")"},
      {R"("2024/05/01 13:45:10")", R"(giteego: 不支持的时间格式 "2024/05/01 13:45:10")"},
      {R"("2024-02-30 10:00:00")", R"(giteego: 不支持的时间格式 "2024-02-30 10:00:00")"},
      {R"("2024-05-01T13:45:10")", R"(giteego: 不支持的时间格式 "2024-05-01T13:45:10")"},
      {R"("2024-05-01 13:45:10Z")", R"(giteego: 不支持的时间格式 "2024-05-01 13:45:10Z")"},
      {R"("2024-05-01 13:45:10.")", R"(giteego: 不支持的时间格式 "2024-05-01 13:45:10.")"},
      {R"("24-05-01 13:45:10")", R"(giteego: 不支持的时间格式 "24-05-01 13:45:10")"},
      {R"("昨天\n")", R"(giteego: 不支持的时间格式 "昨天\n")"},
      {"1.5", "giteego: 解析时间 1.5: json: cannot unmarshal number 1.5 into value of type int64"},
      {"true", "giteego: 解析时间 true: json: cannot unmarshal bool into value of type int64"},
      {"[1]", "giteego: 解析时间 [1]: json: cannot unmarshal array into value of type int64"},
      {"9223372036854775808",
       "giteego: 解析时间 9223372036854775808: json: cannot unmarshal number "
       "9223372036854775808 into value of type int64"},
  };
  for (const Case& c : cases) {
    Result<FlexTime> t = FlexTime::Decode(c.raw);
    ASSERT_FALSE(t.ok()) << c.raw;
    EXPECT_EQ(t.error().message(), c.error);
  }
}

TEST(FlexTimeTest, EncodesWholeSecondsWithOwnOffset) {
  EXPECT_EQ(FlexTime().Encode(), "null");
  // Half a second in nanoseconds, which must vanish from the output without rounding it up to :11.
  EXPECT_EQ(FlexTime(Time::FromUnix(kMay1UTC0545, 500'000'000, 8 * 3600)).Encode(),
            R"("2024-05-01T13:45:10+08:00")");
  EXPECT_EQ(FlexTime(Time::FromUnix(kMay1UTC0545, 0, 0)).Encode(), R"("2024-05-01T05:45:10Z")");
}

TEST(FlexInt64Test, DecodesNumbersAndDigitStrings) {
  // Both int64 limits must pass; the lower one has a magnitude one above the upper, so it cannot
  // be read as a positive number and then negated.
  const std::pair<std::string, std::int64_t> cases[] = {
      {"42", 42},
      {R"("42")", 42},
      {"null", 0},
      {"", 0},
      {" 7 ", 7},
      {"-7", -7},
      {R"("+5")", 5},
      {"9223372036854775807", INT64_MAX},
      {R"("-9223372036854775808")", INT64_MIN},
  };
  for (const auto& [raw, want] : cases) {
    Result<FlexInt64> n = FlexInt64::Decode(raw);
    ASSERT_TRUE(n.ok()) << raw << ": " << n.error().message();
    EXPECT_EQ(n->value, want) << raw;
  }
}

TEST(FlexInt64Test, RejectsWithExactTexts) {
  // The message shows the input twice, first as it came, with any quotes, then the text handed to
  // the integer parser. 1e3 is a whole number in JSON but fails, since only a sign and digits are
  // taken. One past the upper limit is reported as out of range, not as bad syntax.
  const std::pair<std::string, std::string> cases[] = {
      {R"("")", R"(giteego: 解析整数 "": strconv.ParseInt: parsing "": invalid syntax)"},
      {R"("12a")", R"(giteego: 解析整数 "12a": strconv.ParseInt: parsing "12a": invalid syntax)"},
      {R"("null")",
       R"(giteego: 解析整数 "null": strconv.ParseInt: parsing "null": invalid syntax)"},
      {"1.5", R"(giteego: 解析整数 1.5: strconv.ParseInt: parsing "1.5": invalid syntax)"},
      {"1e3", R"(giteego: 解析整数 1e3: strconv.ParseInt: parsing "1e3": invalid syntax)"},
      {"true", R"(giteego: 解析整数 true: strconv.ParseInt: parsing "true": invalid syntax)"},
      {"9223372036854775808",
       "giteego: 解析整数 9223372036854775808: strconv.ParseInt: parsing "
       "\"9223372036854775808\": value out of range"},
  };
  for (const auto& [raw, error] : cases) {
    Result<FlexInt64> n = FlexInt64::Decode(raw);
    ASSERT_FALSE(n.ok()) << raw;
    EXPECT_EQ(n.error().message(), error);
  }
}

}  // namespace
}  // namespace vantrel::giteego
