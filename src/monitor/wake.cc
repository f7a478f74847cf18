#include "monitor/wake.h"

#include <functional>
#include <utility>

#include "base/mutex.h"
#include "base/thread_annotations.h"

namespace vantrel::monitor {

struct WakeSignal::State {
  Mutex mu;
  bool pending GUARDED_BY(mu) = false;
  // Ends the tick's wait of the waiting loop, if one waits.
  std::function<void()> end_wait GUARDED_BY(mu);
};

WakeSignal::WakeSignal() : state_(std::make_shared<State>()) {}

void WakeSignal::Send() const {
  std::function<void()> end_wait;
  {
    MutexLock lock(state_->mu);
    state_->pending = true;
    end_wait = state_->end_wait;
  }
  // Outside the lock: ending the wait runs the ticker's cancellation callbacks. Ending a wait
  // that is already over is harmless.
  if (end_wait) end_wait();
}

bool WakeSignal::TryTake() const {
  MutexLock lock(state_->mu);
  const bool was = state_->pending;
  state_->pending = false;
  return was;
}

WakeSignal::WaitResult WakeSignal::Wait(const Context& ctx, Ticker& ticker) const {
  if (TryTake()) return WaitResult::kSignaled;
  if (ctx.Done()) return WaitResult::kCanceled;

  // The tick is awaited under a child of ctx that a signal ends.
  auto [wait, end_wait] = Context::WithCancel(ctx);
  {
    MutexLock lock(state_->mu);
    if (state_->pending) {
      state_->pending = false;
      return WaitResult::kSignaled;
    }
    state_->end_wait = end_wait;
  }
  const bool ticked = ticker.Next(wait);
  {
    MutexLock lock(state_->mu);
    state_->end_wait = nullptr;
  }
  if (ticked) return WaitResult::kTicked;
  if (TryTake()) return WaitResult::kSignaled;
  return WaitResult::kCanceled;
}

}  // namespace vantrel::monitor
