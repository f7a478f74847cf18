// The timing of the idle check: while it is on (intervals.idle_minutes), items whose build has
// completed, that have no build or whose query failed are asked again without a manual refresh,
// spread evenly over the interval so that the requests never come in bursts, and a full refresh
// runs every 30 minutes. With the setting 0 nothing here schedules anything.
#ifndef VANTREL_MONITOR_SCHEDULE_H_
#define VANTREL_MONITOR_SCHEDULE_H_

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "base/timepoint.h"
#include "config/config.h"

namespace vantrel::monitor {

// The first retry of a failed query while the idle check is on; each further failure doubles it,
// up to the idle interval.
inline constexpr std::chrono::seconds kFirstErrorRetry{30};
// How often the idle check runs a full refresh (new repositories, pipeline files, branches).
inline constexpr std::chrono::minutes kIdleFullRefresh{30};

// The idle interval of the settings; zero when the idle check is off (0 or below). A value
// outside 2–120 minutes (a hand-edited config.yml) is brought to the nearer end.
std::chrono::seconds IdleInterval(const config::Config& settings);

// When the item at `position` of `count` items is next asked while idle: its slot, at
// position × interval / count after the start of each interval (counted from 1970), the first
// one after `now`. The slots of the items lie interval / count apart, and one item's slots
// exactly one interval, so the polls stay evenly spread however long the program runs.
// REQUIRES: interval > 0, position < count.
Time IdleSlot(std::size_t position, std::size_t count, std::chrono::seconds interval,
              const Time& now);

// The pause before the next query of an item whose last `failures` queries failed (1 or more):
// kFirstErrorRetry, doubled per further failure, never longer than `interval`.
std::chrono::seconds ErrorRetry(std::int64_t failures, std::chrono::seconds interval);

}  // namespace vantrel::monitor

#endif  // VANTREL_MONITOR_SCHEDULE_H_
