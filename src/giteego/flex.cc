// FlexTime and FlexInt64: the tolerant value types of the service's records.
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "base/text.h"
#include "giteego/records.h"

namespace vantrel::giteego {
namespace {

// Reads exactly `count` digits at s[*pos…]; advances *pos.
bool Digits(std::string_view s, std::size_t* pos, std::size_t count, int* out) {
  if (*pos + count > s.size()) return false;
  int value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const char c = s[*pos + i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  *pos += count;
  *out = value;
  return true;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool Expect(std::string_view s, std::size_t* pos, char c) {
  if (*pos >= s.size() || s[*pos] != c) return false;
  ++*pos;
  return true;
}

int DaysIn(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

struct Civil {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  std::int64_t nanos = 0;
};

// "2024-05-01<sep>13:45:10[.frac]" at the start of s; the hour has one or two digits, a fraction
// is "." or "," and digits (beyond the ninth ignored). Advances *pos past it.
bool ParseDateTime(std::string_view s, char sep, std::size_t* pos, Civil* c) {
  if (!Digits(s, pos, 4, &c->year) || !Expect(s, pos, '-') || !Digits(s, pos, 2, &c->month) ||
      !Expect(s, pos, '-') || !Digits(s, pos, 2, &c->day) || !Expect(s, pos, sep)) {
    return false;
  }
  const std::size_t hour_digits = (*pos + 1 < s.size() && IsDigit(s[*pos + 1])) ? 2 : 1;
  if (!Digits(s, pos, hour_digits, &c->hour) || !Expect(s, pos, ':') ||
      !Digits(s, pos, 2, &c->minute) || !Expect(s, pos, ':') || !Digits(s, pos, 2, &c->second)) {
    return false;
  }
  if (*pos < s.size() && (s[*pos] == '.' || s[*pos] == ',') && *pos + 1 < s.size() &&
      IsDigit(s[*pos + 1])) {
    ++*pos;
    int used = 0;
    while (*pos < s.size() && IsDigit(s[*pos])) {
      if (used < 9) {
        c->nanos = c->nanos * 10 + (s[*pos] - '0');
        ++used;
      }
      ++*pos;
    }
    for (; used < 9; ++used) c->nanos *= 10;
  }
  return c->month >= 1 && c->month <= 12 && c->day >= 1 && c->day <= DaysIn(c->year, c->month) &&
         c->hour <= 23 && c->minute <= 59 && c->second <= 59;
}

std::optional<Time> ParseRFC3339Form(std::string_view s) {
  std::size_t pos = 0;
  Civil c;
  if (!ParseDateTime(s, 'T', &pos, &c) || pos >= s.size()) return std::nullopt;
  int offset = 0;
  if (s[pos] == 'Z') {
    ++pos;
  } else if (s[pos] == '+' || s[pos] == '-') {
    const int sign = s[pos] == '-' ? -1 : 1;
    ++pos;
    int hours, minutes;
    if (!Digits(s, &pos, 2, &hours) || !Expect(s, &pos, ':') || !Digits(s, &pos, 2, &minutes) ||
        hours > 24 || minutes > 60) {
      return std::nullopt;
    }
    offset = sign * (hours * 3600 + minutes * 60);
  } else {
    return std::nullopt;
  }
  if (pos != s.size()) return std::nullopt;
  const std::int64_t days = DaysFromCivil(c.year, c.month, c.day);
  const std::int64_t local_seconds = days * 86400 + c.hour * 3600 + c.minute * 60 + c.second;
  return Time::FromUnix(local_seconds - offset, c.nanos, offset);
}

std::optional<Time> ParseLocalForm(std::string_view s) {
  std::size_t pos = 0;
  Civil c;
  if (!ParseDateTime(s, ' ', &pos, &c) || pos != s.size()) return std::nullopt;
  Result<Time> t =
      Time::FromLocalCivil(c.year, c.month, c.day, c.hour, c.minute, c.second, c.nanos);
  if (!t.ok()) return std::nullopt;
  return *t;
}

// A decimal 64-bit integer with an optional sign. The errors, which users see inside the
// decoding errors, read "strconv.ParseInt: parsing "<text>": invalid syntax" (or "value out of
// range").
Result<std::int64_t> ParseInt64(std::string_view text) {
  const Error syntax("strconv.ParseInt: parsing " + Quote(text) + ": invalid syntax");
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return syntax;
  std::uint64_t magnitude = 0;
  bool overflow = false;
  const std::uint64_t limit =
      negative ? static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1
               : static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  for (const char ch : digits) {
    if (!IsDigit(ch)) return syntax;
    const auto d = static_cast<std::uint64_t>(ch - '0');
    if (!overflow && magnitude > (limit - d) / 10) overflow = true;
    if (!overflow) magnitude = magnitude * 10 + d;
  }
  if (overflow) {
    return Error("strconv.ParseInt: parsing " + Quote(text) + ": value out of range");
  }
  if (negative) {
    return magnitude == static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1
               ? std::numeric_limits<std::int64_t>::min()
               : -static_cast<std::int64_t>(magnitude);
  }
  return static_cast<std::int64_t>(magnitude);
}

}  // namespace

Result<FlexTime> FlexTime::Decode(std::string_view raw_json) {
  const std::string_view raw = TrimSpace(raw_json);
  if (raw.empty() || raw == "null") return FlexTime();
  if (raw.front() == '"') {
    std::string text;
    try {
      const nlohmann::json decoded = nlohmann::json::parse(raw);
      if (!decoded.is_string()) return Error("json: invalid string " + std::string(raw));
      text = decoded.get<std::string>();
    } catch (const nlohmann::json::exception& e) {
      return Error(std::string("json: ") + e.what());
    }
    if (auto t = ParseRFC3339Form(text)) return FlexTime(*t);
    if (auto t = ParseLocalForm(text)) return FlexTime(*t);
    return Error("giteego: 不支持的时间格式 " + Quote(text));
  }
  // Milliseconds since 1970, always (a ten-digit number is a moment in January 1970).
  std::optional<std::int64_t> millis;
  std::string kind = "value";
  try {
    const nlohmann::json v = nlohmann::json::parse(raw);
    if (v.is_number_integer() && !v.is_number_unsigned()) {
      millis = v.get<std::int64_t>();
    } else if (v.is_number_unsigned() &&
               v.get<std::uint64_t>() <=
                   static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      millis = static_cast<std::int64_t>(v.get<std::uint64_t>());
    } else if (v.is_number()) {
      kind = "number " + std::string(raw);
    } else if (v.is_boolean()) {
      kind = "bool";
    } else if (v.is_object()) {
      kind = "object";
    } else if (v.is_array()) {
      kind = "array";
    }
  } catch (const nlohmann::json::exception& e) {
    return Error::Wrap("giteego: 解析时间 " + std::string(raw) + ": ",
                       Error(std::string("json: ") + e.what()));
  }
  if (!millis) {
    return Error::Wrap("giteego: 解析时间 " + std::string(raw) + ": ",
                       Error("json: cannot unmarshal " + kind + " into value of type int64"));
  }
  return FlexTime(Time::FromUnixMilliLocal(*millis));
}

std::string FlexTime::Encode() const {
  if (time_.IsZero()) return "null";
  const Time whole = Time::FromUnix(time_.UnixSeconds(), 0, time_.OffsetSeconds());
  return "\"" + whole.RFC3339() + "\"";
}

Result<FlexInt64> FlexInt64::Decode(std::string_view raw_json) {
  const std::string_view raw = TrimSpace(raw_json);
  if (raw.empty() || raw == "null") return FlexInt64{};
  std::string_view text = raw;
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
    text = text.substr(1, text.size() - 2);
  }
  Result<std::int64_t> n = ParseInt64(text);
  if (!n.ok()) return Error::Wrap("giteego: 解析整数 " + std::string(raw) + ": ", n.error());
  return FlexInt64{*n};
}

}  // namespace vantrel::giteego
