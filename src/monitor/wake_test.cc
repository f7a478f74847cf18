/*
 * Checks which of a signal, a tick and an ended context finishes a wait, and that taking a signal
 * uses it up. A one-hour ticker stands behind the waits that something else must end, so a lost
 * wake-up shows as a very long wait and not as a pass.
 */
#include "monitor/wake.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/ticker.h"

namespace vantrel::monitor {
namespace {

using std::chrono::hours;
using std::chrono::milliseconds;
using Result = WakeSignal::WaitResult;

// A ticker whose tick never comes while a test runs.
std::unique_ptr<Ticker> Far() { return NewSteadyTicker(hours(1)); }

TEST(WakeSignalTest, SendsCollapseIntoOnePendingSignal) {
  WakeSignal wake;
  EXPECT_FALSE(wake.TryTake());
  wake.Send();
  wake.Send();
  wake.Send();
  EXPECT_TRUE(wake.TryTake());
  EXPECT_FALSE(wake.TryTake());
}

TEST(WakeSignalTest, PendingSignalIsTakenAtOnce) {
  WakeSignal wake;
  wake.Send();
  EXPECT_EQ(wake.Wait(Context::Background(), *Far()), Result::kSignaled);
  // Taken: the next wait only ends at its tick.
  EXPECT_EQ(wake.Wait(Context::Background(), *NewSteadyTicker(milliseconds(1))), Result::kTicked);
}

TEST(WakeSignalTest, PendingSignalWinsOverAnEndedContext) {
  WakeSignal wake;
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  cancel();
  wake.Send();
  EXPECT_EQ(wake.Wait(ctx, *Far()), Result::kSignaled);
  EXPECT_EQ(wake.Wait(ctx, *Far()), Result::kCanceled);
}

TEST(WakeSignalTest, SendFromAnotherThreadEndsTheWait) {
  WakeSignal wake;
  // The send may land before, during or after the setup of the wait. It is found as the pending
  // flag or ends the child context, and both ways give kSignaled.
  std::thread sender([&] { wake.Send(); });
  EXPECT_EQ(wake.Wait(Context::Background(), *Far()), Result::kSignaled);
  sender.join();
}

TEST(WakeSignalTest, CancelFromAnotherThreadEndsTheWait) {
  WakeSignal wake;
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  std::thread canceller([cancel = cancel] { cancel(); });
  EXPECT_EQ(wake.Wait(ctx, *Far()), Result::kCanceled);
  canceller.join();
  // A cancelled wait must leave no signal pending, or the next wait would return at once.
  EXPECT_FALSE(wake.TryTake());
}

TEST(WakeSignalTest, ContextDeadlineBeforeTheTickCountsAsEnded) {
  WakeSignal wake;
  const ScopedContext bounded = Context::WithTimeout(Context::Background(), milliseconds(1));
  EXPECT_EQ(wake.Wait(bounded.ctx(), *Far()), Result::kCanceled);
}

}  // namespace
}  // namespace vantrel::monitor
