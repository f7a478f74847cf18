// The clock of the UI thread's timers: the time, and a call on the UI thread once a delay has
// passed. The program's runs on the steady clock and GLib's timeouts; tests move one by hand
// (shell/gtk/testing/manual_ui_clock.h), so that none waits in real time to see what a timer does.
#ifndef VANTREL_SHELL_GTK_UI_CLOCK_H_
#define VANTREL_SHELL_GTK_UI_CLOCK_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace vantrel::shell::gtk {

class UiClock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  using TimerId = std::uint64_t;  // never 0, which stands for no timer

  virtual ~UiClock() = default;

  virtual TimePoint Now() const = 0;
  // Runs fn on the UI thread once `delay` has passed, unless Cancel(id) comes first; once fn has
  // run, the id stands for nothing. On the UI thread.
  virtual TimerId After(std::chrono::milliseconds delay, std::function<void()> fn) = 0;
  // Drops a timer whose fn has not run; 0 drops nothing. On the UI thread.
  virtual void Cancel(TimerId id) = 0;
};

// The steady clock, with GLib's timeouts on the default main context.
std::shared_ptr<UiClock> NewSteadyUiClock();

}  // namespace vantrel::shell::gtk

#endif  // VANTREL_SHELL_GTK_UI_CLOCK_H_
