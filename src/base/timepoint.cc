#include "base/timepoint.h"

#include <ctime>
#include <cstdio>

namespace vantrel {
namespace {

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

// Floor division and the matching remainder for negative values.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

int LocalOffsetAt(std::int64_t unix_seconds) {
  const std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr) return 0;
  return static_cast<int>(tm.tm_gmtoff);
}

bool ParseDigits(std::string_view s, std::size_t pos, std::size_t count, int* out) {
  if (pos + count > s.size()) return false;
  int value = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    value = value * 10 + (s[i] - '0');
  }
  *out = value;
  return true;
}

bool ValidCivil(int year, int month, int day, int hour, int minute, int second) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59) return false;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const int max_day = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
  return day <= max_day;
}

}  // namespace

std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = FloorDiv(y, 400);
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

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

Time Time::FromUnix(std::int64_t unix_seconds, std::int64_t nanos, int offset_seconds) {
  Time t;
  t.seconds_ = unix_seconds + FloorDiv(nanos, kNanosPerSecond);
  t.nanos_ = static_cast<std::int32_t>(nanos - FloorDiv(nanos, kNanosPerSecond) * kNanosPerSecond);
  t.offset_ = offset_seconds;
  return t;
}

Time Time::FromUnixLocal(std::int64_t unix_seconds, std::int64_t nanos) {
  const Time utc = FromUnix(unix_seconds, nanos, 0);
  return FromUnix(utc.seconds_, utc.nanos_, LocalOffsetAt(utc.seconds_));
}

Time Time::FromUnixMilliLocal(std::int64_t millis) {
  return FromUnixLocal(FloorDiv(millis, 1000), (millis - FloorDiv(millis, 1000) * 1000) * 1'000'000);
}

Time Time::Now() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  return FromUnixLocal(0, nanos);
}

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
  const std::int64_t local = seconds_ + offset_;
  const std::int64_t days = FloorDiv(local, 86400);
  const auto secs_of_day = static_cast<int>(local - days * 86400);
  std::int64_t year;
  unsigned month, day;
  CivilFromDays(days, &year, &month, &day);
  return Civil{year, static_cast<int>(month), static_cast<int>(day), secs_of_day / 3600,
               secs_of_day / 60 % 60, secs_of_day % 60};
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
    std::snprintf(frac, sizeof frac, "%09d", nanos_);
    std::string digits = frac;
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    out += "." + digits;
  }
  if (offset_ == 0) {
    out += "Z";
  } else {
    const int abs_offset = offset_ < 0 ? -offset_ : offset_;
    std::snprintf(buf, sizeof buf, "%c%02d:%02d", offset_ < 0 ? '-' : '+', abs_offset / 3600,
                  abs_offset / 60 % 60);
    out += buf;
  }
  return out;
}

Result<Time> Time::ParseRFC3339(std::string_view s) {
  const Error bad("不是 RFC 3339 时间: " + std::string(s));
  int year, month, day, hour, minute, second;
  if (s.size() < 20 || !ParseDigits(s, 0, 4, &year) || s[4] != '-' ||
      !ParseDigits(s, 5, 2, &month) || s[7] != '-' || !ParseDigits(s, 8, 2, &day) ||
      (s[10] != 'T' && s[10] != 't') || !ParseDigits(s, 11, 2, &hour) || s[13] != ':' ||
      !ParseDigits(s, 14, 2, &minute) || s[16] != ':' || !ParseDigits(s, 17, 2, &second)) {
    return bad;
  }
  if (!ValidCivil(year, month, day, hour, minute, second)) return bad;
  std::size_t pos = 19;
  std::int64_t nanos = 0;
  if (s[pos] == '.') {
    ++pos;
    std::size_t digits = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      if (digits < 9) nanos = nanos * 10 + (s[pos] - '0');
      ++digits;
      ++pos;
    }
    if (digits == 0 || digits > 9) return bad;
    for (std::size_t i = digits; i < 9; ++i) nanos *= 10;
  }
  int offset = 0;
  if (pos < s.size() && (s[pos] == 'Z' || s[pos] == 'z')) {
    ++pos;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    int oh, om;
    if (!ParseDigits(s, pos + 1, 2, &oh) || pos + 3 >= s.size() || s[pos + 3] != ':' ||
        !ParseDigits(s, pos + 4, 2, &om) || oh > 23 || om > 59) {
      return bad;
    }
    offset = (oh * 3600 + om * 60) * (s[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return bad;
  }
  if (pos != s.size()) return bad;
  const std::int64_t local =
      DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
      hour * 3600 + minute * 60 + second;
  return FromUnix(local - offset, nanos, offset);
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
  tm.tm_isdst = -1;
  const std::time_t t = mktime(&tm);
  if (t == static_cast<std::time_t>(-1) && !(tm.tm_year == 69 && tm.tm_mon == 11)) {
    return Error("无效的日期时间");
  }
  return FromUnix(static_cast<std::int64_t>(t), nanos, static_cast<int>(tm.tm_gmtoff));
}

}  // namespace vantrel
