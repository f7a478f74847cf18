#include "shell/task_group.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>

namespace vantrel::shell {
namespace {

TEST(TaskGroupTest, RunsEachTaskOnItsOwnThreadAndJoinsThem) {
  std::atomic<int> done{0};
  std::mutex mu;
  std::condition_variable cv;
  int waiting = 0;
  std::set<std::thread::id> threads;
  {
    TaskGroup group;
    for (int i = 0; i < 4; ++i) {
      group.Spawn([&] {
        std::unique_lock<std::mutex> lock(mu);
        threads.insert(std::this_thread::get_id());
        // Every task waits for all four: they can only all get here if they run at once.
        ++waiting;
        cv.notify_all();
        cv.wait(lock, [&] { return waiting == 4; });
        ++done;
      });
    }
  }  // the destructor joins
  EXPECT_EQ(done.load(), 4);
  EXPECT_EQ(threads.size(), 4u);
  EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}

}  // namespace
}  // namespace vantrel::shell
