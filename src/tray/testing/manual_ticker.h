// Tickers on a time the test moves by hand. Advance returns only once every ticker has handed
// out the ticks that came due and its owner is waiting for the next one (or has ended), so a
// test sees the effect of each tick right after Advance.
#ifndef VANTREL_TRAY_TESTING_MANUAL_TICKER_H_
#define VANTREL_TRAY_TESTING_MANUAL_TICKER_H_

#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>

#include "tray/ticker.h"

namespace vantrel::testing {

class ManualTime {
 public:
  TickerFactory Factory() {
    return [this](Clock::duration period) { return std::make_unique<ManualTicker>(*this, period); };
  }

  void Advance(Clock::duration d) {
    std::unique_lock<std::mutex> lock(mu_);
    now_ += d;
    cv_.notify_all();
    cv_.wait(lock, [this] {
      for (const ManualTicker* t : tickers_) {
        if (t->owed_ || t->due_ <= now_) return false;
      }
      return true;
    });
  }

 private:
  class ManualTicker : public Ticker {
   public:
    ManualTicker(ManualTime& time, Clock::duration period) : time_(time), period_(period) {
      std::lock_guard<std::mutex> lock(time_.mu_);
      due_ = time_.now_ + period_;
      time_.tickers_.insert(this);
    }
    ~ManualTicker() override {
      std::lock_guard<std::mutex> lock(time_.mu_);
      time_.tickers_.erase(this);
      time_.cv_.notify_all();
    }

    bool Next(const Context& ctx) override {
      const Context::Registration wake = ctx.OnCancel([this] {
        std::lock_guard<std::mutex> lock(time_.mu_);
        time_.cv_.notify_all();
      });
      std::unique_lock<std::mutex> lock(time_.mu_);
      owed_ = false;  // the owner has dealt with the last tick
      time_.cv_.notify_all();
      time_.cv_.wait(lock, [&] { return ctx.Done() || due_ <= time_.now_; });
      if (ctx.Done()) return false;
      while (due_ <= time_.now_) due_ += period_;  // missed ticks are not repeated
      owed_ = true;
      time_.cv_.notify_all();
      return true;
    }

   private:
    friend class ManualTime;
    ManualTime& time_;
    const Clock::duration period_;
    Clock::duration due_{};  // REQUIRES: time_.mu_ held
    bool owed_ = false;      // a tick handed out whose owner has not come back; REQUIRES: mu_
  };

  std::mutex mu_;
  std::condition_variable cv_;
  Clock::duration now_{};                  // REQUIRES: mu_ held
  std::set<const ManualTicker*> tickers_;  // REQUIRES: mu_ held
};

}  // namespace vantrel::testing

#endif  // VANTREL_TRAY_TESTING_MANUAL_TICKER_H_
