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

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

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
    if (Result<Time> t = Time::ParseRFC3339(text, TimeSyntax::kService); t.ok()) {
      return FlexTime(*t);
    }
    if (Result<Time> t = Time::ParseLocalDateTime(text); t.ok()) return FlexTime(*t);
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
