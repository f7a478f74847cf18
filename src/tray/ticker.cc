/*
 * Keeps ticks on a fixed grid of due times, so time the caller spends between calls does not shift
 * later ticks.
 */
#include "tray/ticker.h"

namespace vantrel {

namespace {

class SteadyTicker : public Ticker {
 public:
  explicit SteadyTicker(Clock::duration period) : period_(period), due_(Clock::now() + period) {}

  bool Next(const Context& ctx) override {
    const Clock::time_point now = Clock::now();
    if (due_ <= now) {  // late: the next tick is the first one still ahead
      // With a 700 ms period, due at 700 and called at 1500, one tick is reported and due_ becomes
      // 2100.
      due_ += period_ * ((now - due_) / period_ + 1);
      return !ctx.Done();
    }
    if (!ctx.Wait(due_ - now)) return false;
    due_ += period_;
    return true;
  }

 private:
  const Clock::duration period_;
  Clock::time_point due_;
};

}  // namespace

std::unique_ptr<Ticker> NewSteadyTicker(Clock::duration period) {
  return std::make_unique<SteadyTicker>(period);
}

}  // namespace vantrel
