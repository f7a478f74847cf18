/*
 * Builds the UI timers from one-shot GLib timeouts, with the source id itself as the timer id, so
 * the clock keeps no state.
 */
#include "shell/gtk/ui_clock.h"

#include <glib.h>

#include <algorithm>
#include <memory>

namespace vantrel::shell::gtk {
namespace {

class SteadyUiClock : public UiClock {
 public:
  TimePoint Now() const override { return std::chrono::steady_clock::now(); }

  TimerId After(std::chrono::milliseconds delay, std::function<void()> fn) override {
    // A negative delay would wrap in the cast to guint: -5 ms becomes 0 here, not 4294967291 ms
    // (about 49 days).
    return g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(std::max<std::int64_t>(delay.count(), 0)),
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        // Owned by the timeout's source, which frees it when the source goes.
        std::make_unique<std::function<void()>>(std::move(fn)).release(),
        [](gpointer data) {
          const std::unique_ptr<std::function<void()>> owned(
              static_cast<std::function<void()>*>(data));
        });
  }

  void Cancel(TimerId id) override {
    // GLib counts removing a source that no longer exists as a programmer error, so callers must
    // forget an id once its fn has run.
    if (id != 0) g_source_remove(static_cast<guint>(id));
  }
};

}  // namespace

std::shared_ptr<UiClock> NewSteadyUiClock() { return std::make_shared<SteadyUiClock>(); }

}  // namespace vantrel::shell::gtk
