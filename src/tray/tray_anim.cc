#include "tray/tray_anim.h"

#include <thread>
#include <utility>

#include "monitor/snapshot.h"
#include "trayicon/glyph.h"

namespace vantrel {

// One blinking: a thread that sets the next shade at every tick until it is stopped.
class TrayAnimator::BlinkTask {
 public:
  BlinkTask(TrayAnimator& owner, std::unique_ptr<Ticker> ticker)
      : owner_(owner),
        ticker_(std::move(ticker)),
        stop_(Context::WithCancel(Context::Background())) {
    thread_ = std::thread([this] { Blink(); });
  }
  ~BlinkTask() { Stop(); }

  // Ends the task; after it returns the task sets no icon.
  void Stop() {
    {
      MutexLock lock(frame_mu_);  // waits for a frame being set
      stopped_ = true;
    }
    stop_.second();
    if (thread_.joinable()) thread_.join();
  }

 private:
  void Blink() {
    for (int frame = 1; ticker_->Next(stop_.first); ++frame) {
      const RgbaImage image = trayicon::FramePixels(monitor::kIconRunning, frame % 2);
      MutexLock lock(frame_mu_);
      if (stopped_) return;  // drawn after the stop: dropped
      owner_.tray_.SetIcon(image);
    }
  }

  TrayAnimator& owner_;
  const std::unique_ptr<Ticker> ticker_;
  const std::pair<Context, std::function<void()>> stop_;
  Mutex frame_mu_;  // held while a frame is set
  bool stopped_ GUARDED_BY(frame_mu_) = false;
  std::thread thread_;
};

TrayAnimator::TrayAnimator(shell::Tray& tray, TickerFactory tickers)
    : tray_(tray), tickers_(std::move(tickers)) {}

TrayAnimator::~TrayAnimator() { StopTrayAnim(); }

void TrayAnimator::ApplyTrayIcon(std::string_view state) {
  StopTrayAnim();
  if (state == monitor::kIconRunning) {
    StartTrayAnim();
  } else {
    SetTrayFrame(state, 0);
  }
}

void TrayAnimator::SetTrayFrame(std::string_view state, int frame) {
  // The glyph is drawn in memory and cannot fail; the tray takes the pixels themselves.
  tray_.SetIcon(trayicon::FramePixels(state, frame));
}

void TrayAnimator::StartTrayAnim() {
  MutexLock lock(blink_mu_);
  if (blink_) return;
  // The ticker starts before the first frame is set, so the bright shade lasts one period from
  // the moment it was asked for.
  std::unique_ptr<Ticker> ticker = tickers_(kBlinkPeriod);
  SetTrayFrame(monitor::kIconRunning, 0);
  blink_ = std::make_unique<BlinkTask>(*this, std::move(ticker));
}

void TrayAnimator::StopTrayAnim() {
  MutexLock lock(blink_mu_);
  if (!blink_) return;
  blink_->Stop();
  blink_.reset();
}

}  // namespace vantrel
