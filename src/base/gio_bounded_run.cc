/*
 * Runs asynchronous GIO calls on a private main context and limits the wait with a repeating
 * timer. Wait iterates the context until Done has stored a result or Expired gives up: the first
 * expiry cancels the call, the second abandons it.
 */
#include "base/gio_bounded_run.h"

#include <algorithm>
#include <cstdint>

namespace vantrel {

GioBoundedRun::GioBoundedRun(std::chrono::milliseconds bound)
    : context_(g_main_context_new()),
      cancellable_(g_cancellable_new()),
      deadline_(std::chrono::steady_clock::now() + bound) {
  g_main_context_push_thread_default(context_);
  // A bound of zero or less becomes 1 ms.
  timer_ = g_timeout_source_new(static_cast<guint>(std::max<std::int64_t>(bound.count(), 1)));
  g_source_set_callback(timer_, &GioBoundedRun::Expired, this, nullptr);
  g_source_attach(timer_, context_);
}

GioBoundedRun::~GioBoundedRun() {
  g_source_destroy(timer_);
  g_source_unref(timer_);
  g_object_unref(cancellable_);
  g_main_context_pop_thread_default(context_);
  g_main_context_unref(context_);
}

int GioBoundedRun::RemainingMilliseconds() const {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline_ - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<std::int64_t>(left.count(), 1));
}

void GioBoundedRun::Done(GObject*, GAsyncResult* result, gpointer data) {
  // GIO lends the result only for the length of the callback, so the run takes a reference of its
  // own.
  static_cast<GioBoundedRun*>(data)->result_.reset(G_ASYNC_RESULT(g_object_ref(result)));
}

GAsyncResultPtr GioBoundedRun::Wait() {
  while (result_ == nullptr && !abandoned_) g_main_context_iteration(context_, TRUE);
  // Moving the result out leaves result_ null, ready for the next call on this run.
  return std::move(result_);
}

gboolean GioBoundedRun::Expired(gpointer data) {
  auto* self = static_cast<GioBoundedRun*>(data);
  if (self->timed_out_) {  // the second expiry: the cancellation did not end the call
    self->abandoned_ = true;
    return G_SOURCE_REMOVE;
  }
  self->timed_out_ = true;
  g_cancellable_cancel(self->cancellable_);
  // The timer stays for another full bound: with 20 ms, cancellation comes after about 20 ms and
  // abandonment after about 40 ms.
  return G_SOURCE_CONTINUE;
}

}  // namespace vantrel
