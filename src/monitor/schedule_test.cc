#include "monitor/schedule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace vantrel::monitor {
namespace {

using std::chrono::minutes;
using std::chrono::seconds;

TEST(ScheduleTest, IdleIntervalIsOffAtZeroAndKeptWithinTwoToOneHundredTwentyMinutes) {
  struct Case {
    std::int64_t minutes;
    seconds want;
  };
  const Case cases[] = {{0, seconds(0)},     {-3, seconds(0)},         {1, minutes(2)},
                        {2, minutes(2)},     {5, minutes(5)},          {120, minutes(120)},
                        {121, minutes(120)}, {1LL << 40, minutes(120)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.minutes);
    config::Config settings = config::DefaultConfig();
    settings.intervals.idle_minutes = c.minutes;
    EXPECT_EQ(IdleInterval(settings), c.want);
  }
  EXPECT_EQ(IdleInterval(config::DefaultConfig()), seconds(0));  // off unless turned on
}

// 100 items at 5 minutes: one slot every 3 seconds, each item's slot within the next interval,
// so no two of them fall into one 500 ms tick of the run loop.
TEST(ScheduleTest, SlotsOfOneHundredItemsLieThreeSecondsApartWithinOneInterval) {
  const Time now = Time::FromUnix(1714542310, 123'000'000, 8 * 3600);
  const seconds interval = minutes(5);
  std::vector<std::int64_t> slots;
  for (std::size_t position = 0; position < 100; ++position) {
    const Time slot = IdleSlot(position, 100, interval, now);
    EXPECT_GT(slot, now);
    EXPECT_LE(slot, now.Add(interval));
    slots.push_back(slot.UnixMilli());
  }
  std::sort(slots.begin(), slots.end());
  for (std::size_t i = 1; i < slots.size(); ++i) EXPECT_EQ(slots[i] - slots[i - 1], 3000);
}

// Asked at its slot (or a little later, as the tick and the request take time), an item's next
// slot is exactly one interval after the last: the spread does not drift.
TEST(ScheduleTest, AnItemAskedAtItsSlotIsNextAskedOneIntervalLater) {
  const seconds interval = minutes(5);
  Time at = IdleSlot(7, 20, interval, Time::FromUnix(1714542310, 0));
  for (int round = 0; round < 5; ++round) {
    const Time next = IdleSlot(7, 20, interval, at.Add(std::chrono::milliseconds(700)));
    EXPECT_EQ(next.Sub(at), interval);
    at = next;
  }
  EXPECT_EQ(IdleSlot(7, 20, interval, at), at.Add(interval));  // a slot right now moves on
}

TEST(ScheduleTest, ErrorRetriesDoubleFromThirtySecondsUpToTheInterval) {
  const seconds interval = minutes(5);
  const std::vector<std::int64_t> want = {30, 60, 120, 240, 300, 300};
  for (std::size_t failures = 1; failures <= want.size(); ++failures) {
    SCOPED_TRACE(failures);
    EXPECT_EQ(ErrorRetry(static_cast<std::int64_t>(failures), interval).count(),
              want[failures - 1]);
  }
  EXPECT_EQ(ErrorRetry(1000, interval), interval);
  EXPECT_EQ(ErrorRetry(1, minutes(2)), seconds(30));
  EXPECT_EQ(ErrorRetry(3, minutes(2)), minutes(2));
}

}  // namespace
}  // namespace vantrel::monitor
