// The tray icon of an icon state, and its blinking while a build runs: the amber glyph alternates
// between two shades every 700 ms.
#ifndef VANTREL_TRAY_TRAY_ANIM_H_
#define VANTREL_TRAY_TRAY_ANIM_H_

#include <chrono>
#include <memory>
#include <string_view>

#include "base/mutex.h"
#include "base/thread_annotations.h"
#include "base/ticker.h"
#include "shell/shell.h"

namespace vantrel {

// How long each shade of a blinking icon stays.
inline constexpr std::chrono::milliseconds kBlinkPeriod{700};

// Shows the icon states on one tray. At most one blink task runs at a time; the blink lock
// orders its starts and stops. Thread-safe; must not be used on the UI thread while the event
// loop runs (setting an icon waits for the UI thread).
class TrayAnimator {
 public:
  explicit TrayAnimator(shell::Tray& tray, TickerFactory tickers = NewSteadyTicker);
  ~TrayAnimator();  // stops the blinking
  TrayAnimator(const TrayAnimator&) = delete;
  TrayAnimator& operator=(const TrayAnimator&) = delete;

  // Shows the icon of a state: stops any blinking, then blinks for "running" or sets the
  // state's glyph.
  void ApplyTrayIcon(std::string_view state);
  // Draws one frame of a state and sets it as the tray's icon.
  void SetTrayFrame(std::string_view state, int frame);
  // Starts blinking, with the bright shade at once; does nothing while blinking already.
  void StartTrayAnim();
  // Stops blinking. Once it has returned the stopped task sets no further icon: a frame it had
  // drawn but not yet set is dropped, one being set is waited for.
  void StopTrayAnim();

 private:
  class BlinkTask;

  shell::Tray& tray_;
  const TickerFactory tickers_;
  Mutex blink_mu_;  // the blink lock; never taken by the UI thread
  std::unique_ptr<BlinkTask> blink_ GUARDED_BY(blink_mu_);  // null when not blinking
};

}  // namespace vantrel

#endif  // VANTREL_TRAY_TRAY_ANIM_H_
