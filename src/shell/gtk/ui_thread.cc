#include "shell/gtk/ui_thread.h"

#include <glib.h>

#include <memory>

namespace vantrel::shell::gtk {

namespace {

struct Posted {
  std::function<void()> fn;
};

gboolean RunPosted(gpointer data) {
  static_cast<Posted*>(data)->fn();
  return G_SOURCE_REMOVE;
}

void FreePosted(gpointer data) { delete static_cast<Posted*>(data); }

// One InvokeSync: the waiter gives up only while the call has not started.
struct SyncCall {
  enum class State { kPending, kRunning, kDone, kAbandoned };
  State state = State::kPending;  // REQUIRES: UiThread::mu_ held
};

}  // namespace

UiThread::UiThread() : id_(std::this_thread::get_id()) {}

void UiThread::Post(std::function<void()> fn) const {
  // The closure is owned by the source and freed with it (also when it never runs).
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, RunPosted,
                             new Posted{std::move(fn)},  // NOLINT: owned by the GSource
                             FreePosted);
}

bool UiThread::InvokeSync(const std::function<void()>& fn) {
  if (IsCurrent()) {
    fn();
    return true;
  }
  auto call = std::make_shared<SyncCall>();
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (stopped_) return false;
  }
  Post([this, call, &fn] {
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (call->state == SyncCall::State::kAbandoned) return;
      call->state = SyncCall::State::kRunning;
    }
    fn();
    {
      std::lock_guard<std::mutex> lock(mu_);
      call->state = SyncCall::State::kDone;
    }
    cv_.notify_all();
  });
  std::unique_lock<std::mutex> lock(mu_);
  cv_.wait(lock, [&] {
    return call->state == SyncCall::State::kDone ||
           (stopped_ && call->state == SyncCall::State::kPending);
  });
  if (call->state == SyncCall::State::kDone) return true;
  call->state = SyncCall::State::kAbandoned;
  return false;
}

void UiThread::Stop() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopped_ = true;
  }
  cv_.notify_all();
}

bool UiThread::stopped() const {
  std::lock_guard<std::mutex> lock(mu_);
  return stopped_;
}

}  // namespace vantrel::shell::gtk
