#include "base/context.h"

#include <cstdint>
#include <map>
#include <thread>
#include <vector>

#include "base/mutex.h"
#include "base/thread_annotations.h"

namespace vantrel {
namespace {

class ContextErrorDetail : public ErrorDetail {};

const ContextErrorDetail kCanceled;
const ContextErrorDetail kDeadlineExceeded;

// A shared_ptr that does not own the static sentinels above.
std::shared_ptr<const ErrorDetail> Unowned(const ErrorDetail* detail) {
  return std::shared_ptr<const ErrorDetail>(detail, [](const ErrorDetail*) {});
}

}  // namespace

const ErrorDetail* ContextCanceled() { return &kCanceled; }
const ErrorDetail* ContextDeadlineExceeded() { return &kDeadlineExceeded; }

bool IsContextError(const Error& err) { return err.Is(&kCanceled) || err.Is(&kDeadlineExceeded); }

struct Context::State {
  Mutex mu;
  CondVar cv;                 // wakes Wait when cancelled
  CondVar callback_finished;  // wakes a Registration waiting for its callback
  bool canceled GUARDED_BY(mu) = false;
  // Fixed at creation (WithDeadline sets it before the context is handed out): read unlocked.
  std::optional<Clock::time_point> deadline;
  std::uint64_t next_id GUARDED_BY(mu) = 1;
  std::map<std::uint64_t, std::function<void()>> callbacks GUARDED_BY(mu);  // not yet run
  std::uint64_t running_id GUARDED_BY(mu) = 0;  // the callback being run (0: none)
  std::thread::id running_on GUARDED_BY(mu);    // the thread running it
  std::shared_ptr<State> parent;                // keeps the chain alive; fixed at creation

  // Takes the callbacks one at a time, so that a registration dropped by an earlier callback
  // never runs, and runs each outside the lock.
  void Cancel() EXCLUDES(mu) {
    mu.Lock();
    if (canceled) {
      mu.Unlock();
      return;
    }
    canceled = true;
    cv.NotifyAll();
    while (!callbacks.empty()) {
      auto node = callbacks.extract(callbacks.begin());
      running_id = node.key();
      running_on = std::this_thread::get_id();
      mu.Unlock();
      node.mapped()();
      node = {};  // the callback's captures go outside the lock too
      mu.Lock();
      running_id = 0;
      callback_finished.NotifyAll();
    }
    mu.Unlock();
  }
};

Context Context::Background() { return Context(std::make_shared<State>()); }

std::pair<Context, std::function<void()>> Context::WithCancel(const Context& parent) {
  auto state = std::make_shared<State>();
  state->parent = parent.state_;
  state->deadline = parent.state_->deadline;
  std::weak_ptr<State> weak = state;
  // The parent's cancellation reaches the child through a registration that the child keeps
  // alive as long as it lives.
  auto registration = std::make_shared<Registration>(parent.OnCancel([weak] {
    if (auto child = weak.lock()) child->Cancel();
  }));
  auto cancel = [weak, registration] {
    if (auto child = weak.lock()) child->Cancel();
  };
  {
    MutexLock lock(state->mu);
    // Tie the registration's life to the child: dropped when the child's callbacks are.
    state->callbacks[state->next_id++] = [registration] {};
  }
  return {Context(state), cancel};
}

ScopedContext Context::WithDeadline(const Context& parent, Clock::time_point deadline) {
  auto [ctx, cancel] = WithCancel(parent);
  if (!ctx.state_->deadline || deadline < *ctx.state_->deadline) ctx.state_->deadline = deadline;
  return ScopedContext(std::move(ctx), std::move(cancel));
}

ScopedContext Context::WithTimeout(const Context& parent, Clock::duration timeout) {
  return WithDeadline(parent, Clock::now() + timeout);
}

Err Context::Error() const {
  {
    MutexLock lock(state_->mu);
    if (state_->canceled) return vantrel::Error("context canceled", Unowned(&kCanceled));
  }
  if (state_->deadline && Clock::now() >= *state_->deadline) {
    return vantrel::Error("context deadline exceeded", Unowned(&kDeadlineExceeded));
  }
  return std::nullopt;
}

std::optional<Clock::time_point> Context::Deadline() const { return state_->deadline; }

bool Context::Wait(Clock::duration d) const {
  auto until = Clock::now() + d;
  bool cut_by_deadline = false;
  if (state_->deadline && *state_->deadline <= until) {
    until = *state_->deadline;
    cut_by_deadline = true;
  }
  MutexLock lock(state_->mu);
  while (!state_->canceled) {
    if (!state_->cv.WaitUntil(state_->mu, until)) break;  // the pause is over
  }
  if (state_->canceled) return false;
  return !cut_by_deadline;
}

Context::Registration Context::OnCancel(std::function<void()> fn) const {
  Registration reg;
  {
    MutexLock lock(state_->mu);
    if (!state_->canceled) {
      reg.id_ = state_->next_id++;
      reg.state_ = state_;
      state_->callbacks[reg.id_] = std::move(fn);
      return reg;
    }
  }
  fn();
  return reg;
}

Context::Registration::~Registration() {
  const std::shared_ptr<State> state = state_.lock();
  if (state == nullptr) return;   // a cancellation holds the state while it runs callbacks
  std::function<void()> dropped;  // destroyed after the lock is released
  MutexLock lock(state->mu);
  if (const auto it = state->callbacks.find(id_); it != state->callbacks.end()) {
    dropped = std::move(it->second);
    state->callbacks.erase(it);
    return;
  }
  // Running on another thread: wait until it returns. Running on this one, the callback is
  // dropping its own registration: it is past its start and returns by itself.
  if (state->running_id == id_ && state->running_on != std::this_thread::get_id()) {
    while (state->running_id == id_) state->callback_finished.Wait(state->mu);
  }
}

}  // namespace vantrel
