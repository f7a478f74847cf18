/*
 * Checks RunBounded's promises: the limit is reached and not exceeded, results arrive while other
 * tasks still run, and a limit of one keeps the order. The tasks block on condition variables
 * instead of sleeping, so the outcome does not hang on timing. The price is that a broken
 * RunBounded can make a test hang rather than fail.
 */
#include "monitor/bounded.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

namespace vantrel::monitor {
namespace {

TEST(RunBoundedTest, NeverRunsMoreThanTheLimitAndReachesIt) {
  constexpr std::size_t kLimit = 6;
  constexpr int kTasks = 20;
  std::mutex mu;
  std::condition_variable cv;
  int in_flight = 0;
  int max_in_flight = 0;

  std::vector<std::function<int()>> tasks;
  for (int i = 0; i < kTasks; ++i) {
    tasks.emplace_back([&, i] {
      std::unique_lock<std::mutex> lock(mu);
      ++in_flight;
      max_in_flight = std::max(max_in_flight, in_flight);
      // The sixth task to start raises the maximum to 6 and wakes the five already waiting. The
      // maximum never falls, so the other 14 tasks pass the wait at once.
      cv.notify_all();
      // The first tasks hold their slot until the limit is reached, so the pass must show that
      // six really run at once.
      cv.wait(lock, [&] { return max_in_flight >= static_cast<int>(kLimit); });
      --in_flight;
      return i;
    });
  }
  // A multiset, so a result delivered twice would show as a count of 2. It needs no lock because
  // the callback runs on the calling thread.
  std::multiset<int> seen;
  RunBounded<int>(kLimit, std::move(tasks), [&](int r) { seen.insert(r); });

  // Read without the mutex: the workers are joined by the time RunBounded returns.
  EXPECT_EQ(max_in_flight, static_cast<int>(kLimit));
  ASSERT_EQ(seen.size(), static_cast<std::size_t>(kTasks));
  for (int i = 0; i < kTasks; ++i) EXPECT_EQ(seen.count(i), 1u) << i;
}

TEST(RunBoundedTest, HandsOverResultsInArrivalOrderWhileTasksStillRun) {
  std::mutex mu;
  std::condition_variable cv;
  bool second_collected = false;
  std::vector<std::function<int()>> tasks = {
      [&] {
        // Finishes only after the caller has collected the second task's result.
        std::unique_lock<std::mutex> lock(mu);
        cv.wait(lock, [&] { return second_collected; });
        return 0;
      },
      [] { return 1; },
  };
  std::vector<int> order;
  // The limit must be at least 2: with one worker the first task would wait forever for a second
  // that never starts.
  RunBounded<int>(2, std::move(tasks), [&](int r) {
    order.push_back(r);
    if (r == 1) {
      // Takes the mutex the first task waits with, so the change cannot slip in between its check
      // of the flag and its sleep and leave it unwoken.
      std::lock_guard<std::mutex> lock(mu);
      second_collected = true;
      cv.notify_all();
    }
  });
  EXPECT_EQ(order, (std::vector<int>{1, 0}));
}

TEST(RunBoundedTest, LimitOfOneRunsInOrderAndNoTasksIsANoOp) {
  std::vector<std::thread::id> threads;
  std::vector<std::function<int()>> tasks;
  for (int i = 0; i < 5; ++i) {
    tasks.emplace_back([&threads, i] {
      // Unguarded on purpose: a limit of one means a single worker does every push, and it is
      // joined before the vector is read.
      threads.push_back(std::this_thread::get_id());
      return i;
    });
  }
  std::vector<int> order;
  RunBounded<int>(1, std::move(tasks), [&](int r) { order.push_back(r); });
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(std::set<std::thread::id>(threads.begin(), threads.end()).size(), 1u);
  // Even with one worker the tasks run on a pool thread, not on the caller's.
  EXPECT_NE(threads.front(), std::this_thread::get_id());

  int calls = 0;
  RunBounded<int>(6, {}, [&](int) { ++calls; });
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace vantrel::monitor
