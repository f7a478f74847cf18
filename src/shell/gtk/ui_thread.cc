#include "shell/gtk/ui_thread.h"

#include <glib.h>

#include <memory>

#if defined(__SANITIZE_THREAD__)
#define VANTREL_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VANTREL_UNDER_TSAN 1
#endif
#endif
#ifdef VANTREL_UNDER_TSAN
#include <sanitizer/tsan_interface.h>
#endif

namespace vantrel::shell::gtk {

namespace {

// GLib hands a posted closure to the UI thread under its own locks, which ThreadSanitizer cannot
// see (GLib is not built with it): the hand-off is told to it here, and is nothing otherwise.
void HandOver(void* closure) {
#ifdef VANTREL_UNDER_TSAN
  __tsan_release(closure);
#else
  (void)closure;
#endif
}
void TakeOver(void* closure) {
#ifdef VANTREL_UNDER_TSAN
  __tsan_acquire(closure);
#else
  (void)closure;
#endif
}

struct Posted {
  std::function<void()> fn;
  std::shared_ptr<bool> alive;  // the posting UiThread's
};

gboolean RunPosted(gpointer data) {
  TakeOver(data);
  auto* posted = static_cast<Posted*>(data);
  if (*posted->alive) posted->fn();
  return G_SOURCE_REMOVE;
}

void FreePosted(gpointer data) {
  TakeOver(data);
  delete static_cast<Posted*>(data);
}

// One InvokeSync: the waiter gives up only while the call has not started.
struct SyncCall {
  enum class State { kPending, kRunning, kDone, kAbandoned };
  State state = State::kPending;  // guarded by UiThread::mu_ (which a SyncCall cannot name)
};

}  // namespace

UiThread::UiThread() : id_(std::this_thread::get_id()) {}

UiThread::~UiThread() { *alive_ = false; }

void UiThread::Post(std::function<void()> fn) const {
  // Always queued on the default main context, never run at once: g_main_context_invoke would
  // run it on the calling thread whenever no loop holds the context (before Run, after Quit).
  // The closure is owned by the source and freed with it (also when it never runs).
  auto* posted = new Posted{std::move(fn), alive_};  // NOLINT: owned by the GSource
  HandOver(posted);
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, RunPosted, posted, FreePosted);
  g_source_attach(source, nullptr);
  g_source_unref(source);
}

bool UiThread::InvokeSync(const std::function<void()>& fn) {
  if (IsCurrent()) {
    fn();
    return true;
  }
  auto call = std::make_shared<SyncCall>();
  {
    MutexLock lock(mu_);
    if (stopped_) return false;
  }
  Post([this, call, &fn] {
    {
      MutexLock lock(mu_);
      if (call->state == SyncCall::State::kAbandoned) return;
      call->state = SyncCall::State::kRunning;
    }
    fn();
    {
      MutexLock lock(mu_);
      call->state = SyncCall::State::kDone;
    }
    cv_.NotifyAll();
  });
  MutexLock lock(mu_);
  while (call->state != SyncCall::State::kDone &&
         !(stopped_ && call->state == SyncCall::State::kPending)) {
    cv_.Wait(mu_);
  }
  if (call->state == SyncCall::State::kDone) return true;
  call->state = SyncCall::State::kAbandoned;
  return false;
}

void UiThread::Stop() {
  {
    MutexLock lock(mu_);
    stopped_ = true;
  }
  cv_.NotifyAll();
}

bool UiThread::stopped() const {
  MutexLock lock(mu_);
  return stopped_;
}

}  // namespace vantrel::shell::gtk
