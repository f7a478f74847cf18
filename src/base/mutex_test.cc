/*
 * Checks CondVar on a held Mutex: a deadline already passed returns false, and a setter thread's
 * notification lets the waiter read the flag under the lock.
 */
#include "base/mutex.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace vantrel {
namespace {

struct Flag {
  Mutex mu;
  CondVar changed;
  bool set GUARDED_BY(mu) = false;
};

TEST(MutexTest, WaitUntilReportsAPassedDeadline) {
  Flag flag;
  MutexLock lock(flag.mu);
  EXPECT_FALSE(flag.changed.WaitUntil(flag.mu, std::chrono::steady_clock::now()));
  EXPECT_FALSE(flag.set);  // the lock is held again: the field is readable
}

TEST(MutexTest, NotifyAllWakesAWaiterThatHoldsTheLockAgain) {
  Flag flag;
  std::thread setter([&] {
    {
      MutexLock lock(flag.mu);
      flag.set = true;
    }
    flag.changed.NotifyAll();
  });
  {
    // If the setter ran first, the loop below never waits, so its early notification is not
    // missed.
    MutexLock lock(flag.mu);
    while (!flag.set) flag.changed.Wait(flag.mu);
    EXPECT_TRUE(flag.set);
  }
  setter.join();
}

}  // namespace
}  // namespace vantrel
