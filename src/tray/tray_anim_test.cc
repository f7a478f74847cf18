#include "tray/tray_anim.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "base/testing/manual_ticker.h"
#include "tray/testing/tray_test_support.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using testing::LoggingTray;
using testing::ManualTime;
using Icons = std::vector<std::string>;

constexpr char kBright[] = "FFCC00";
constexpr char kDark[] = "D6AB00";
constexpr char kRed[] = "FF3B30";

TEST(TrayAnimTest, EachStateShowsItsGlyphAndOnlyRunningBlinks) {
  LoggingTray tray;
  ManualTime time;
  TrayAnimator icon(tray, time.Factory());
  for (const char* state : {"success", "failed", "error", "idle", "unknown"}) {
    icon.ApplyTrayIcon(state);
  }
  time.Advance(5s);
  EXPECT_EQ(tray.icons(), (Icons{"34C759", kRed, "FF9500", "8E8E93", "000000"}));
}

TEST(TrayAnimTest, RunningAlternatesTheShadesEvery700Milliseconds) {
  LoggingTray tray;
  ManualTime time;
  TrayAnimator icon(tray, time.Factory());
  icon.ApplyTrayIcon("running");
  EXPECT_EQ(tray.icons(), Icons{kBright});  // at once
  time.Advance(699ms);
  EXPECT_EQ(tray.icons(), Icons{kBright});
  time.Advance(1ms);
  EXPECT_EQ(tray.icons(), (Icons{kBright, kDark}));
  time.Advance(700ms);
  time.Advance(700ms);
  EXPECT_EQ(tray.icons(), (Icons{kBright, kDark, kBright, kDark}));
}

TEST(TrayAnimTest, FailedDuringTheBlinkLeavesRedAndNoAmberAfterIt) {
  LoggingTray tray;
  ManualTime time;
  TrayAnimator icon(tray, time.Factory());
  icon.ApplyTrayIcon("running");
  time.Advance(700ms);
  time.Advance(300ms);
  icon.ApplyTrayIcon("failed");
  time.Advance(10s);
  EXPECT_EQ(tray.icons(), (Icons{kBright, kDark, kRed}));
}

TEST(TrayAnimTest, ASecondRunningPushRestartsTheBrightShadeFor700Milliseconds) {
  LoggingTray tray;
  ManualTime time;
  TrayAnimator icon(tray, time.Factory());
  icon.ApplyTrayIcon("running");
  time.Advance(300ms);
  icon.ApplyTrayIcon("running");
  EXPECT_EQ(tray.icons(), (Icons{kBright, kBright}));
  time.Advance(699ms);  // past the first push's tick, short of the second's
  EXPECT_EQ(tray.icons(), (Icons{kBright, kBright}));
  time.Advance(1ms);
  EXPECT_EQ(tray.icons(), (Icons{kBright, kBright, kDark}));
}

TEST(TrayAnimTest, StartWhileBlinkingKeepsTheRunningTask) {
  LoggingTray tray;
  ManualTime time;
  TrayAnimator icon(tray, time.Factory());
  icon.StartTrayAnim();
  time.Advance(400ms);
  icon.StartTrayAnim();  // no second task, no restart
  time.Advance(300ms);
  EXPECT_EQ(tray.icons(), (Icons{kBright, kDark}));
  icon.StopTrayAnim();
  icon.StopTrayAnim();  // stopping twice is harmless
  time.Advance(5s);
  EXPECT_EQ(tray.icons(), (Icons{kBright, kDark}));
}

// A frame being set while the blinking is stopped: the stop returns only after it, so nothing
// the stopped task does lands after the stop has returned.
TEST(TrayAnimTest, StopWaitsForAFrameBeingSet) {
  LoggingTray tray;
  ManualTime time;
  std::mutex mu;
  std::condition_variable cv;
  bool in_dark_frame = false, release = false;  // guarded by mu
  tray.before_icon = [&](const std::string& color) {
    if (color != kDark) return;
    std::unique_lock<std::mutex> lock(mu);
    in_dark_frame = true;
    cv.notify_all();
    cv.wait(lock, [&] { return release; });
  };
  TrayAnimator icon(tray, time.Factory());
  icon.ApplyTrayIcon("running");
  std::thread ticking([&] { time.Advance(700ms); });
  {
    std::unique_lock<std::mutex> lock(mu);
    cv.wait(lock, [&] { return in_dark_frame; });
  }
  auto stopped = std::async(std::launch::async, [&] {
    icon.StopTrayAnim();
    tray.Log("stopped");
  });
  // While the frame is held, the stop has not returned (a stop that did not wait would be
  // through at once).
  EXPECT_EQ(stopped.wait_for(100ms), std::future_status::timeout);
  {
    std::lock_guard<std::mutex> lock(mu);
    release = true;
  }
  cv.notify_all();
  stopped.get();
  ticking.join();
  time.Advance(5s);
  EXPECT_EQ(tray.log(), (Icons{"icon FFCC00", "icon D6AB00", "stopped"}));
}

}  // namespace
}  // namespace vantrel
