/*
 * Plain calculations on the values passed in; no state is kept between calls, so an item's slot
 * depends only on its position, the count, the interval and the time.
 */
#include "monitor/schedule.h"

#include <algorithm>

namespace vantrel::monitor {

namespace {

constexpr std::int64_t kShortestIdleMinutes = 2;
constexpr std::int64_t kLongestIdleMinutes = 120;

}  // namespace

std::chrono::seconds IdleInterval(const config::Config& settings) {
  const std::int64_t minutes = settings.intervals.idle_minutes;
  if (minutes <= 0) return std::chrono::seconds(0);
  return std::chrono::minutes(std::clamp(minutes, kShortestIdleMinutes, kLongestIdleMinutes));
}

Time IdleSlot(std::size_t position, std::size_t count, std::chrono::seconds interval,
              const Time& now) {
  using std::chrono::milliseconds;
  const std::int64_t period = std::chrono::duration_cast<milliseconds>(interval).count();
  // Multiplying before dividing keeps the rounding below one millisecond: position 7 of 20 at
  // 300000 ms gives 105000.
  const std::int64_t phase =
      static_cast<std::int64_t>(position) * period / static_cast<std::int64_t>(count);
  const std::int64_t at = now.UnixMilli();
  // The time into the current interval, in [0, period) also before 1970.
  const std::int64_t into = ((at - phase) % period + period) % period;
  return now.Add(milliseconds(period - into));  // a slot right at `now` moves a whole interval on
}

std::chrono::seconds ErrorRetry(std::int64_t failures, std::chrono::seconds interval) {
  std::chrono::seconds wait = kFirstErrorRetry;
  // Stops at the interval, so a huge failure count cannot overflow `wait`; 3 failures at 120 s
  // give 30, 60, 120.
  for (std::int64_t i = 1; i < failures && wait < interval; ++i) wait *= 2;
  return std::min(wait, interval);
}

}  // namespace vantrel::monitor
