// FlexTime and FlexInt64: the tolerant value types of the service's records.
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "base/parse_int.h"
#include "base/text.h"
#include "giteego/records.h"

namespace vantrel::giteego {

// White space around the JSON is dropped first, and empty input counts as null: both give a
// FlexTime with no time, not an error. A quoted value is read as date text, anything else must be
// an integer that fits int64.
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
    // RFC 3339 goes first because such text carries its own offset, which the result keeps. Text
    // that fails there is tried as a local date and time, so "2024-05-01 13:45:10" takes the
    // machine's zone.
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
    // The JSON library stores non-negative integers as unsigned and negative ones as signed, hence
    // two branches. 9223372036854775808 fits uint64 but not int64; the bound sends it on to the
    // number error instead of letting the cast wrap it negative.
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

// Drops the fraction but keeps the offset, so decoding 13:45:10.5+08:00 and encoding it again
// gives 13:45:10+08:00.
std::string FlexTime::Encode() const {
  if (time_.IsZero()) return "null";
  const Time whole = Time::FromUnix(time_.UnixSeconds(), 0, time_.OffsetSeconds());
  return "\"" + whole.RFC3339() + "\"";
}

// Null is checked before the quotes come off, so null gives 0 while "null" in quotes is a syntax
// error.
Result<FlexInt64> FlexInt64::Decode(std::string_view raw_json) {
  const std::string_view raw = TrimSpace(raw_json);
  if (raw.empty() || raw == "null") return FlexInt64{};
  std::string_view text = raw;
  // A lone quote is both front and back; the size check keeps it from being stripped to empty
  // text.
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
    text = text.substr(1, text.size() - 2);
  }
  // The errors read as Go's strconv writes them, which users see inside the decoding errors.
  Result<std::int64_t> n = ParseInt64(text, IntSyntax::kSigned);
  if (!n.ok()) {
    return Error::Wrap("giteego: 解析整数 " + std::string(raw) + ": strconv.ParseInt: parsing " +
                           Quote(text) + ": ",
                       n.error());
  }
  return FlexInt64{*n};
}

}  // namespace vantrel::giteego
