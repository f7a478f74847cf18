/*
 * Holds a moment as Unix seconds, nanoseconds and an offset east of UTC, and converts it to and
 * from calendar fields and text. The functions that build a time end in FromUnix, which normalises
 * the parts. Output goes through ToCivil, which adds the offset and splits the days with
 * CivilFromDays. Parsing runs DateTimeReader over the text and goes back through DaysFromCivil or,
 * for local times, mktime. Local offsets are looked up for the moment concerned, because a zone's
 * offset can change over the year.
 */
#include "base/timepoint.h"

#include <cstdio>
#include <ctime>

namespace vantrel {
namespace {

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

// Floor division and the matching remainder for negative values.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  // Division truncates toward zero, so an inexact quotient with unlike signs is lowered by one: -1
  // by 1000 gives 0, then -1.
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

int LocalOffsetAt(std::int64_t unix_seconds) {
  const std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  // A moment the system cannot convert is treated as UTC.
  if (localtime_r(&t, &tm) == nullptr) return 0;
  return static_cast<int>(tm.tm_gmtoff);
}

bool ValidCivil(int year, int month, int day, int hour, int minute, int second) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59) return false;
  // Of the century years only multiples of 400 are leap years: 2000 is one, 1900 is not.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const int max_day = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
  return day <= max_day;
}

// A date and time text read from its start; pos is where reading has come to.
class DateTimeReader {
 public:
  DateTimeReader(std::string_view text, TimeSyntax syntax) : s_(text), syntax_(syntax) {}

  // "2024-05-01<separator>13:45:10[.frac]" as the syntax allows, a valid date and time.
  bool DateTime(std::string_view separators, Time::Civil* c, std::int64_t* nanos) {
    if (!Digits(4, &c->year) || !Accept("-") || !Digits(2, &c->month) || !Accept("-") ||
        !Digits(2, &c->day) || !Accept(separators)) {
      return false;
    }
    // The service syntax also takes 9:05:00: with the reader at the 9, the next character is no
    // digit, so one digit is read.
    const bool short_hour = syntax_ == TimeSyntax::kService && !IsDigitAt(pos_ + 1);
    if (!Digits(short_hour ? 1 : 2, &c->hour) || !Accept(":") || !Digits(2, &c->minute) ||
        !Accept(":") || !Digits(2, &c->second) || !Fraction(nanos)) {
      return false;
    }
    return ValidCivil(static_cast<int>(c->year), c->month, c->day, c->hour, c->minute, c->second);
  }

  // "Z", or "+hh:mm" / "-hh:mm", as seconds east of UTC.
  bool Offset(int* seconds) {
    if (Accept(syntax_ == TimeSyntax::kRfc3339 ? "Zz" : "Z")) {
      *seconds = 0;
      return true;
    }
    // Must be read before Accept moves past the sign.
    const bool west = pos_ < s_.size() && s_[pos_] == '-';
    int hours, minutes;
    if (!Accept("+-") || !Digits(2, &hours) || !Accept(":") || !Digits(2, &minutes)) return false;
    const bool in_range = syntax_ == TimeSyntax::kRfc3339 ? hours <= 23 && minutes <= 59
                                                          : hours <= 24 && minutes <= 60;
    *seconds = (hours * 3600 + minutes * 60) * (west ? -1 : 1);
    return in_range;
  }

  bool AtEnd() const { return pos_ == s_.size(); }

 private:
  bool IsDigitAt(std::size_t at) const { return at < s_.size() && s_[at] >= '0' && s_[at] <= '9'; }

  // Needs exactly count digits. On failure the digits already read stay consumed, so the caller
  // must give up rather than try another form.
  template <class Int>
  bool Digits(std::size_t count, Int* out) {
    Int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (!IsDigitAt(pos_)) return false;
      value = value * 10 + (s_[pos_++] - '0');
    }
    *out = value;
    return true;
  }

  bool Accept(std::string_view any_of) {
    if (pos_ >= s_.size() || any_of.find(s_[pos_]) == std::string_view::npos) return false;
    ++pos_;
    return true;
  }

  // An optional fraction of a second, as nanoseconds.
  bool Fraction(std::int64_t* nanos) {
    *nanos = 0;
    const bool strict = syntax_ == TimeSyntax::kRfc3339;
    if (!strict && !IsDigitAt(pos_ + 1)) return true;  // a mark without digits is not one
    if (!Accept(strict ? "." : ".,")) return true;
    std::size_t digits = 0;
    for (; IsDigitAt(pos_); ++pos_, ++digits) {
      // Digits past the ninth are counted but add nothing: the service syntax truncates them, the
      // strict one fails below.
      if (digits < 9) *nanos = *nanos * 10 + (s_[pos_] - '0');
    }
    if (strict && (digits == 0 || digits > 9)) return false;
    // Scales a short fraction to nanoseconds: .25 reads as 25 and becomes 250000000.
    for (; digits < 9; ++digits) *nanos *= 10;
    return true;
  }

  const std::string_view s_;
  const TimeSyntax syntax_;
  std::size_t pos_ = 0;
};

}  // namespace

// Counts years from March, which puts the leap day last, so one formula gives the days before each
// month. For 1970-01-01, y becomes 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 +
// 135080 - 719468 is 0.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = FloorDiv(y, 400);
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Undoes DaysFromCivil; the corrections to doe take out leap days before the division by 365. Day
// 0 gives doe 135080, yoe 369, doy 306 and mp 10, hence January 1, and the year gains one because
// January closes a March-based year.
void CivilFromDays(std::int64_t z, std::int64_t* year, unsigned* month, unsigned* day) {
  z += 719468;
  const std::int64_t era = FloorDiv(z, 146097);
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *day = doy - (153 * mp + 2) / 5 + 1;
  *month = mp < 10 ? mp + 3 : mp - 9;
  *year = static_cast<std::int64_t>(yoe) + era * 400 + (*month <= 2);
}

// Carries nanos into the seconds so that nanos_ stays within 0 to 999999999, also before 1970: 0
// seconds and -1 nanosecond become -1 and 999999999.
Time Time::FromUnix(std::int64_t unix_seconds, std::int64_t nanos, int offset_seconds) {
  Time t;
  t.seconds_ = unix_seconds + FloorDiv(nanos, kNanosPerSecond);
  t.nanos_ = static_cast<std::int32_t>(nanos - FloorDiv(nanos, kNanosPerSecond) * kNanosPerSecond);
  t.offset_ = offset_seconds;
  return t;
}

Time Time::FromUnixLocal(std::int64_t unix_seconds, std::int64_t nanos) {
  // Normalises first because Now passes the whole time as nanoseconds with 0 seconds, and the
  // offset must be looked up for the real second.
  const Time utc = FromUnix(unix_seconds, nanos, 0);
  return FromUnix(utc.seconds_, utc.nanos_, LocalOffsetAt(utc.seconds_));
}

Time Time::FromUnixMilliLocal(std::int64_t millis) {
  return FromUnixLocal(FloorDiv(millis, 1000),
                       (millis - FloorDiv(millis, 1000) * 1000) * 1'000'000);
}

Time Time::Now() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  return FromUnixLocal(0, nanos);
}

// Rounds down before 1970 too, since nanos_ is never negative: -1 s and 999000000 ns give -1.
std::int64_t Time::UnixMilli() const { return seconds_ * 1000 + nanos_ / 1'000'000; }

Time Time::Local() const {
  if (IsZero()) return *this;
  return FromUnix(seconds_, nanos_, LocalOffsetAt(seconds_));
}

Time Time::Add(std::chrono::nanoseconds d) const {
  return FromUnix(seconds_, static_cast<std::int64_t>(nanos_) + d.count(), offset_);
}

std::chrono::nanoseconds Time::Sub(const Time& other) const {
  return std::chrono::nanoseconds((seconds_ - other.seconds_) * kNanosPerSecond +
                                  (nanos_ - other.nanos_));
}

Time::Civil Time::ToCivil() const {
  // Adding the offset first makes the day change at local midnight. Floor division keeps the
  // seconds of the day non-negative: local -1 is day -1, 23:59:59.
  const std::int64_t local = seconds_ + offset_;
  const std::int64_t days = FloorDiv(local, 86400);
  const auto secs_of_day = static_cast<int>(local - days * 86400);
  std::int64_t year;
  unsigned month, day;
  CivilFromDays(days, &year, &month, &day);
  return Civil{year,
               static_cast<int>(month),
               static_cast<int>(day),
               secs_of_day / 3600,
               secs_of_day / 60 % 60,
               secs_of_day % 60};
}

std::string Time::LogStamp() const {
  const Civil c = ToCivil();
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld/%02d/%02d %02d:%02d:%02d", static_cast<long long>(c.year),
                c.month, c.day, c.hour, c.minute, c.second);
  return buf;
}

std::string Time::RFC3339() const {
  const Civil c = ToCivil();
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02d-%02dT%02d:%02d:%02d", static_cast<long long>(c.year),
                c.month, c.day, c.hour, c.minute, c.second);
  std::string out = buf;
  if (nanos_ != 0) {
    char frac[16];
    // Nine padded digits keep the place value: 5000000 is written 005000000 and shortens to .005.
    std::snprintf(frac, sizeof frac, "%09d", nanos_);
    std::string digits = frac;
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    out += "." + digits;
  }
  if (offset_ == 0) {
    out += "Z";
  } else {
    // The sign is written apart, so the divisions work on a positive number: -12600 gives -03:30.
    const int abs_offset = offset_ < 0 ? -offset_ : offset_;
    std::snprintf(buf, sizeof buf, "%c%02d:%02d", offset_ < 0 ? '-' : '+', abs_offset / 3600,
                  abs_offset / 60 % 60);
    out += buf;
  }
  return out;
}

Result<Time> Time::ParseRFC3339(std::string_view text, TimeSyntax syntax) {
  DateTimeReader reader(text, syntax);
  Time::Civil c{};
  std::int64_t nanos = 0;
  int offset = 0;
  if (!reader.DateTime(syntax == TimeSyntax::kRfc3339 ? "Tt" : "T", &c, &nanos) ||
      !reader.Offset(&offset) || !reader.AtEnd()) {
    return Error("不是 RFC 3339 时间: " + std::string(text));
  }
  const std::int64_t local =
      DaysFromCivil(c.year, static_cast<unsigned>(c.month), static_cast<unsigned>(c.day)) * 86400 +
      c.hour * 3600 + c.minute * 60 + c.second;
  // The text shows local time, so the offset is subtracted: 1970-01-01T08:00:00+08:00 is 28800 -
  // 28800, second 0.
  return FromUnix(local - offset, nanos, offset);
}

Result<Time> Time::ParseLocalDateTime(std::string_view text) {
  DateTimeReader reader(text, TimeSyntax::kService);
  Time::Civil c{};
  std::int64_t nanos = 0;
  // AtEnd refuses any text left over, an offset included.
  if (!reader.DateTime(" ", &c, &nanos) || !reader.AtEnd()) {
    return Error("不是日期时间: " + std::string(text));
  }
  return FromLocalCivil(static_cast<int>(c.year), c.month, c.day, c.hour, c.minute, c.second,
                        nanos);
}

Result<Time> Time::FromLocalCivil(int year, int month, int day, int hour, int minute, int second,
                                  std::int64_t nanos) {
  if (!ValidCivil(year, month, day, hour, minute, second) || nanos < 0 ||
      nanos >= kNanosPerSecond) {
    return Error("无效的日期时间");
  }
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // A negative value leaves mktime to determine whether daylight saving applies.
  tm.tm_isdst = -1;
  const std::time_t t = mktime(&tm);
  if (t == static_cast<std::time_t>(-1) && !(tm.tm_year == 69 && tm.tm_mon == 11)) {
    return Error("无效的日期时间");
  }
  // mktime has filled in tm_gmtoff, so the stored offset is the one in force at t.
  return FromUnix(static_cast<std::int64_t>(t), nanos, static_cast<int>(tm.tm_gmtoff));
}

}  // namespace vantrel
