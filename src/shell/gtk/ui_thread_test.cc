// Work handed to the UI thread runs there, and only there, whether or not its loop runs yet.
#include "shell/gtk/ui_thread.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace vantrel::shell::gtk {
namespace {

// Runs the default main context's ready sources on this thread until `done` holds (at most a
// bounded number of rounds, each without waiting).
template <class Pred>
bool IterateUntil(const Pred& done) {
  for (int round = 0; round < 1000 && !done(); ++round) g_main_context_iteration(nullptr, FALSE);
  return done();
}

// A test program's driver, or a worker of the program, may post before the loop has started
// (or after it has ended): the work waits for the UI thread instead of running on the poster's.
TEST(UiThreadTest, WorkPostedBeforeTheLoopRunsWaitsForTheUiThread) {
  UiThread ui;  // this thread
  const std::thread::id ui_id = std::this_thread::get_id();
  bool ran = false;
  std::thread::id ran_on;
  std::thread poster([&] {
    ui.Post([&] {
      ran = true;
      ran_on = std::this_thread::get_id();
    });
  });
  poster.join();
  EXPECT_FALSE(ran);  // not run by the posting thread
  ASSERT_TRUE(IterateUntil([&] { return ran; }));
  EXPECT_EQ(ran_on, ui_id);
}

// Posted on the UI thread itself, the work runs later, in order, not inside Post.
TEST(UiThreadTest, WorkPostedOnTheUiThreadRunsLaterInOrder) {
  UiThread ui;
  std::vector<int> order;
  ui.Post([&] { order.push_back(1); });
  ui.Post([&] { order.push_back(2); });
  order.push_back(0);
  ASSERT_TRUE(IterateUntil([&] { return order.size() == 3; }));
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

// Work still queued when the UI thread's owner is gone (the application ended without running it)
// is dropped rather than run against what no longer exists.
TEST(UiThreadTest, WorkLeftWhenTheUiThreadIsGoneIsDropped) {
  bool ran = false;
  {
    UiThread ui;
    ui.Post([&] { ran = true; });
  }
  bool later = false;
  UiThread next;
  next.Post([&] { later = true; });
  ASSERT_TRUE(IterateUntil([&] { return later; }));
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace vantrel::shell::gtk
