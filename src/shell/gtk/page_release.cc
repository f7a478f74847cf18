/*
 * Runs a callback once no window has been visible for a set delay; a nonzero timer_ marks the one
 * pending timer.
 */
#include "shell/gtk/page_release.h"

#include <utility>

namespace vantrel::shell::gtk {

PageRelease::PageRelease(std::shared_ptr<UiClock> clock, std::chrono::milliseconds delay,
                         std::function<void()> release)
    : clock_(std::move(clock)), delay_(delay), release_(std::move(release)) {}

PageRelease::~PageRelease() { clock_->Cancel(timer_); }

void PageRelease::Update(bool any_window_visible) {
  if (any_window_visible) {
    clock_->Cancel(timer_);
    timer_ = 0;
    return;
  }
  if (timer_ != 0) return;
  timer_ = clock_->After(delay_, [this] {
    // Cleared first, so an Update made during the callback can set a new timer.
    timer_ = 0;
    release_();
  });
}

}  // namespace vantrel::shell::gtk
