// A wall-clock instant with nanoseconds and the zone offset it was observed in.
//
// The zero value (0001-01-01T00:00:00Z) means "not set". Comparison and
// arithmetic look at the instant only; the offset matters for formatting.
#ifndef VANTREL_BASE_TIMEPOINT_H_
#define VANTREL_BASE_TIMEPOINT_H_

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace vantrel {

// How strictly a date and time text is read.
enum class TimeSyntax {
  // RFC 3339 exactly: a two-digit hour, a fraction of one to nine digits after ".", "T" and "Z"
  // in either case, offsets up to ±23:59.
  kRfc3339,
  // As the service writes its times: an hour of one or two digits, a fraction of any length after
  // "." or "," (digits beyond the ninth dropped), upper-case "T" and "Z" only, offsets up to
  // ±24:60.
  kService,
};

class Time {
 public:
  // The zero value.
  Time() = default;

  // The instant unix_seconds + nanos after 1970-01-01T00:00:00Z, shown at offset_seconds east of
  // UTC. nanos is brought into [0, 1e9) by carrying into the seconds.
  static Time FromUnix(std::int64_t unix_seconds, std::int64_t nanos, int offset_seconds = 0);
  // The same instant, at the local offset that TZ gives for it.
  static Time FromUnixLocal(std::int64_t unix_seconds, std::int64_t nanos = 0);
  static Time FromUnixMilliLocal(std::int64_t millis);
  static Time Now();  // local

  // Parses RFC 3339 ("2024-05-01T13:45:10.5+08:00", "…Z"), read as `syntax` says.
  static Result<Time> ParseRFC3339(std::string_view text, TimeSyntax syntax = TimeSyntax::kRfc3339);
  // Parses a date and time without an offset ("2024-05-01 13:45:10", "… 9:05:10,25"), read as
  // TimeSyntax::kService says, at the local offset in force for it.
  static Result<Time> ParseLocalDateTime(std::string_view text);
  // A civil date and time read at the local offset in force for it.
  static Result<Time> FromLocalCivil(int year, int month, int day, int hour, int minute, int second,
                                     std::int64_t nanos);

  bool IsZero() const { return seconds_ == kZeroSeconds && nanos_ == 0; }
  std::int64_t UnixSeconds() const { return seconds_; }
  std::int64_t UnixMilli() const;
  std::int32_t Nanos() const { return nanos_; }
  int OffsetSeconds() const { return offset_; }

  Time Local() const;  // same instant at the local offset (the zero value stays as it is)
  Time UTC() const { return FromUnix(seconds_, nanos_, 0); }
  Time Add(std::chrono::nanoseconds d) const;
  // this - other.
  std::chrono::nanoseconds Sub(const Time& other) const;

  // RFC 3339 with up to nine fractional digits, trailing zeros dropped, "Z" at offset 0.
  std::string RFC3339() const;

  // The calendar fields at the time's own offset.
  struct Civil {
    std::int64_t year;
    int month, day, hour, minute, second;
  };
  Civil ToCivil() const;
  // "2024/05/01 13:45:10", the stamp of the program's fatal lines.
  std::string LogStamp() const;

  friend bool operator==(const Time& a, const Time& b) {
    return a.seconds_ == b.seconds_ && a.nanos_ == b.nanos_;
  }
  friend bool operator<(const Time& a, const Time& b) {
    return a.seconds_ != b.seconds_ ? a.seconds_ < b.seconds_ : a.nanos_ < b.nanos_;
  }
  friend bool operator>(const Time& a, const Time& b) { return b < a; }
  friend bool operator<=(const Time& a, const Time& b) { return !(b < a); }
  friend bool operator>=(const Time& a, const Time& b) { return !(a < b); }
  friend bool operator!=(const Time& a, const Time& b) { return !(a == b); }

  // Same instant and same offset.
  bool Identical(const Time& other) const { return *this == other && offset_ == other.offset_; }

 private:
  // Seconds from 1970 to 0001-01-01T00:00:00Z.
  static constexpr std::int64_t kZeroSeconds = -62135596800;

  std::int64_t seconds_ = kZeroSeconds;
  std::int32_t nanos_ = 0;
  std::int32_t offset_ = 0;
};

// Days from 1970-01-01 to the civil date (proleptic Gregorian), and back.
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day);
void CivilFromDays(std::int64_t days, std::int64_t* year, unsigned* month, unsigned* day);

}  // namespace vantrel

#endif  // VANTREL_BASE_TIMEPOINT_H_
