// A UiClock that stands still until the test moves it. Everything runs on the UI thread: the
// test advances it inside Application::InvokeSync.
#ifndef VANTREL_SHELL_GTK_TESTING_MANUAL_UI_CLOCK_H_
#define VANTREL_SHELL_GTK_TESTING_MANUAL_UI_CLOCK_H_

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <utility>

#include "shell/gtk/ui_clock.h"

namespace vantrel::testing {

class ManualUiClock : public shell::gtk::UiClock {
 public:
  TimePoint Now() const override { return now_; }

  TimerId After(std::chrono::milliseconds delay, std::function<void()> fn) override {
    const TimerId id = ++last_id_;
    timers_.emplace(id, Timer{now_ + delay, std::move(fn)});
    return id;
  }

  void Cancel(TimerId id) override { timers_.erase(id); }

  // Moves the time forward by d, running the timers that come due on the way, each at its due
  // time (in the order they were set when due together), including timers they set themselves.
  void Advance(std::chrono::milliseconds d) {
    const TimePoint end = now_ + d;
    for (;;) {
      auto next = timers_.end();
      for (auto it = timers_.begin(); it != timers_.end(); ++it) {
        if (next == timers_.end() || it->second.due < next->second.due) next = it;
      }
      if (next == timers_.end() || next->second.due > end) break;
      now_ = next->second.due;
      const std::function<void()> fn = std::move(next->second.fn);
      timers_.erase(next);
      fn();
    }
    now_ = end;
  }

  // Timers set and not yet run or dropped.
  std::size_t pending() const { return timers_.size(); }

 private:
  struct Timer {
    TimePoint due;
    std::function<void()> fn;
  };
  TimePoint now_{};
  TimerId last_id_ = 0;
  std::map<TimerId, Timer> timers_;  // in the order they were set
};

}  // namespace vantrel::testing

#endif  // VANTREL_SHELL_GTK_TESTING_MANUAL_UI_CLOCK_H_
