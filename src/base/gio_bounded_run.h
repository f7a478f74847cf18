// Asynchronous GIO calls with a bound: each runs to its end, or is cancelled once the bound has
// passed, on a main context of its own. Used where a desktop service (the session bus, the
// notification service, the Secret Service) may stay silent for ever and the caller must not wait
// more than a moment, nor depend on or disturb any other thread's loop.
#ifndef VANTREL_BASE_GIO_BOUNDED_RUN_H_
#define VANTREL_BASE_GIO_BOUNDED_RUN_H_

#include <gio/gio.h>

#include <chrono>
#include <memory>

namespace vantrel {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using GAsyncResultPtr = std::unique_ptr<GAsyncResult, GObjectUnref>;

// One or more asynchronous calls made one after another on the calling thread, all within one
// bound. The run's context is the thread's default from construction to destruction (make and
// destroy it on the same thread). Start a call with cancellable() and Done/this as its callback,
// then Wait() for its result. Once the bound has passed, the running call is cancelled; should a
// cancelled call still not end within a second bound, it is abandoned on this context, which
// nobody iterates again.
class GioBoundedRun {
 public:
  explicit GioBoundedRun(std::chrono::milliseconds bound);
  ~GioBoundedRun();
  GioBoundedRun(const GioBoundedRun&) = delete;
  GioBoundedRun& operator=(const GioBoundedRun&) = delete;

  GCancellable* cancellable() const { return cancellable_; }
  // Whether the bound has passed (the calls were cancelled).
  bool timed_out() const { return timed_out_; }
  // What is left of the bound, in milliseconds (at least 1), for calls that take a timeout.
  int RemainingMilliseconds() const;

  // The callback of a call (its data: the run).
  static void Done(GObject* source, GAsyncResult* result, gpointer data);
  // The result of the call started last, or null when it was abandoned.
  GAsyncResultPtr Wait();

 private:
  static gboolean Expired(gpointer data);

  GMainContext* context_;
  GCancellable* cancellable_;
  const std::chrono::steady_clock::time_point deadline_;
  GSource* timer_ = nullptr;
  GAsyncResultPtr result_;
  bool timed_out_ = false;
  bool abandoned_ = false;
};

}  // namespace vantrel

#endif  // VANTREL_BASE_GIO_BOUNDED_RUN_H_
