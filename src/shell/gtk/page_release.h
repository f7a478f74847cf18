// When the windows' pages give their memory back: a while after the last window was hidden, the
// pages and the web side behind them (WebKit's context, its web process and its network process)
// are released, so that a program whose windows are all closed holds little more than its tray.
// A window shown before then keeps them; the next window shown makes its page again.
#ifndef VANTREL_SHELL_GTK_PAGE_RELEASE_H_
#define VANTREL_SHELL_GTK_PAGE_RELEASE_H_

#include <chrono>
#include <functional>
#include <memory>

#include "shell/gtk/ui_clock.h"

namespace vantrel::shell::gtk {

// How long no window is visible before the pages are released.
inline constexpr std::chrono::minutes kPageReleaseDelay(5);

// The timer of the release. UI thread only.
class PageRelease {
 public:
  // `release` drops what may go: every page that holds no unsaved edits, and the web side once no
  // page is left.
  PageRelease(std::shared_ptr<UiClock> clock, std::chrono::milliseconds delay,
              std::function<void()> release);
  ~PageRelease();  // a pending release is dropped
  PageRelease(const PageRelease&) = delete;
  PageRelease& operator=(const PageRelease&) = delete;

  // Called whenever a window was shown or hidden, or a page's unsaved edits were saved or
  // dropped. With a window visible the pending release is dropped; with none, a release is due
  // `delay` from now, unless one is due already.
  void Update(bool any_window_visible);

 private:
  const std::shared_ptr<UiClock> clock_;
  const std::chrono::milliseconds delay_;
  const std::function<void()> release_;
  UiClock::TimerId timer_ = 0;  // the release due, if any
};

}  // namespace vantrel::shell::gtk

#endif  // VANTREL_SHELL_GTK_PAGE_RELEASE_H_
