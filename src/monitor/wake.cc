#include "monitor/wake.h"

#include <condition_variable>
#include <mutex>

namespace vantrel::monitor {

struct WakeSignal::State {
  std::mutex mu;
  std::condition_variable cv;
  bool pending = false;  // REQUIRES: mu held
};

WakeSignal::WakeSignal() : state_(std::make_shared<State>()) {}

void WakeSignal::Send() const {
  {
    std::lock_guard<std::mutex> lock(state_->mu);
    state_->pending = true;
  }
  state_->cv.notify_all();
}

bool WakeSignal::TryTake() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  const bool was = state_->pending;
  state_->pending = false;
  return was;
}

WakeSignal::WaitResult WakeSignal::WaitUntil(const Context& ctx, Clock::time_point deadline) const {
  if (TryTake()) return WaitResult::kSignaled;
  if (ctx.Done()) return WaitResult::kCanceled;

  bool ctx_deadline_first = false;
  if (auto ctx_deadline = ctx.Deadline(); ctx_deadline && *ctx_deadline <= deadline) {
    deadline = *ctx_deadline;
    ctx_deadline_first = true;
  }
  // Set under state->mu by the cancellation callback of this wait. The callback holds the state
  // and the flag itself, so it may safely run after this call has returned.
  auto canceled = std::make_shared<bool>(false);
  Context::Registration on_cancel = ctx.OnCancel([state = state_, canceled] {
    {
      std::lock_guard<std::mutex> lock(state->mu);
      *canceled = true;
    }
    state->cv.notify_all();
  });

  std::unique_lock<std::mutex> lock(state_->mu);
  state_->cv.wait_until(lock, deadline, [&] { return state_->pending || *canceled; });
  if (state_->pending) {
    state_->pending = false;
    return WaitResult::kSignaled;
  }
  if (*canceled || ctx_deadline_first) return WaitResult::kCanceled;
  return WaitResult::kTimedOut;
}

}  // namespace vantrel::monitor
