#include "config/mute.h"

#include <algorithm>
#include <string>
#include <utility>

namespace vantrel::config {
namespace {

constexpr int kMorningHour = 9;

}  // namespace

bool MuteActive(const Mute& entry, const Time& now) {
  return entry.until.IsZero() || entry.until > now;
}

const Mute* ActiveMute(const std::vector<Mute>& muted, std::string_view key, const Time& now) {
  for (const Mute& entry : muted) {
    if (entry.key == key) return MuteActive(entry, now) ? &entry : nullptr;
  }
  return nullptr;
}

std::vector<Mute> DropExpiredMutes(std::vector<Mute> muted, const Time& now) {
  std::erase_if(muted, [&](const Mute& entry) { return !MuteActive(entry, now); });
  return muted;
}

std::vector<Mute> WithMute(std::vector<Mute> muted, std::string_view key, const Time& until,
                           bool unmute) {
  const auto found =
      std::find_if(muted.begin(), muted.end(), [&](const Mute& entry) { return entry.key == key; });
  if (unmute) {
    if (found != muted.end()) muted.erase(found);
    return muted;
  }
  Mute entry{std::string(key), until};
  if (found != muted.end()) {
    *found = std::move(entry);
  } else {
    muted.push_back(std::move(entry));
  }
  return muted;
}

Result<Time> NextMorning(const Time& now) {
  // The calendar day after today's local date; 09:00 of that day at the offset in force then.
  const Time::Civil today = now.Local().ToCivil();
  std::int64_t year = 0;
  unsigned month = 0;
  unsigned day = 0;
  const std::int64_t days = DaysFromCivil(today.year, static_cast<unsigned>(today.month),
                                          static_cast<unsigned>(today.day));
  CivilFromDays(days + 1, &year, &month, &day);
  return Time::FromLocalCivil(static_cast<int>(year), static_cast<int>(month),
                              static_cast<int>(day), kMorningHour, 0, 0, 0);
}

}  // namespace vantrel::config
