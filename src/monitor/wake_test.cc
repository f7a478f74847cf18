#include "monitor/wake.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace vantrel::monitor {
namespace {

using std::chrono::hours;
using std::chrono::milliseconds;
using Result = WakeSignal::WaitResult;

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
  const auto far = Clock::now() + hours(1);
  EXPECT_EQ(wake.WaitUntil(Context::Background(), far), Result::kSignaled);
  // Taken: the next wait only ends at its deadline.
  EXPECT_EQ(wake.WaitUntil(Context::Background(), Clock::now()), Result::kTimedOut);
}

TEST(WakeSignalTest, PendingSignalWinsOverAnEndedContext) {
  WakeSignal wake;
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  cancel();
  wake.Send();
  EXPECT_EQ(wake.WaitUntil(ctx, Clock::now() + hours(1)), Result::kSignaled);
  EXPECT_EQ(wake.WaitUntil(ctx, Clock::now() + hours(1)), Result::kCanceled);
}

TEST(WakeSignalTest, SendFromAnotherThreadEndsTheWait) {
  WakeSignal wake;
  std::thread sender([&] { wake.Send(); });
  EXPECT_EQ(wake.WaitUntil(Context::Background(), Clock::now() + hours(1)), Result::kSignaled);
  sender.join();
}

TEST(WakeSignalTest, CancelFromAnotherThreadEndsTheWait) {
  WakeSignal wake;
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  std::thread canceller([cancel = cancel] { cancel(); });
  EXPECT_EQ(wake.WaitUntil(ctx, Clock::now() + hours(1)), Result::kCanceled);
  canceller.join();
  EXPECT_FALSE(wake.TryTake());
}

TEST(WakeSignalTest, ContextDeadlineBeforeTheWaitDeadlineCountsAsEnded) {
  WakeSignal wake;
  const ScopedContext bounded = Context::WithTimeout(Context::Background(), milliseconds(1));
  EXPECT_EQ(wake.WaitUntil(bounded.ctx(), Clock::now() + hours(1)), Result::kCanceled);
}

}  // namespace
}  // namespace vantrel::monitor
