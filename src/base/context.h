// Cancellation and deadlines for work that may block (network requests, pauses, the run loop).
//
// A Context is a cheap, copyable handle. Children made with WithCancel / WithTimeout end when
// their parent ends; cancelling a child does not touch the parent. A child bounded in time lives
// in a ScopedContext, which cancels it when the scope ends. Deadlines are checked when
// asked (Err, Wait), so no timer thread exists.
#ifndef VANTREL_BASE_CONTEXT_H_
#define VANTREL_BASE_CONTEXT_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "base/error.h"

namespace vantrel {

using Clock = std::chrono::steady_clock;

// The details of the two context errors; compare with Error::Is.
const ErrorDetail* ContextCanceled();
const ErrorDetail* ContextDeadlineExceeded();

// Whether err (or a cause) is one of the two context errors.
bool IsContextError(const Error& err);

class ScopedContext;

class Context {
 public:
  struct State;  // shared by copies of one context; defined in context.cc

  // A context that never ends.
  static Context Background();

  // A child that also ends when cancel() is called, by whoever it is handed to. Calling cancel
  // more than once is harmless.
  static std::pair<Context, std::function<void()>> WithCancel(const Context& parent);
  // A child for one piece of work that also ends at the deadline (or the parent's earlier
  // deadline), and at the latest when the returned scope ends.
  static ScopedContext WithDeadline(const Context& parent, Clock::time_point deadline);
  static ScopedContext WithTimeout(const Context& parent, Clock::duration timeout);

  // Empty while the context runs; "context canceled" or "context deadline exceeded" once ended.
  Err Error() const;
  bool Done() const { return Error().has_value(); }
  std::optional<Clock::time_point> Deadline() const;

  // Sleeps for d unless the context ends first. Returns true when the whole pause elapsed.
  bool Wait(Clock::duration d) const;

  // Runs fn once when the context is cancelled (at once, on this thread, if it already is).
  // Deadlines do not run it: callers that need both wait with a bounded timeout.
  //
  // The registration ends when the returned handle is destroyed: once the destructor has
  // returned, fn is not running and never will. When fn is running on another thread at that
  // moment, the destructor waits for it to return; so fn must not wait for anything that the
  // destroying thread does before the destructor. Destroying the handle from inside fn itself
  // does not wait.
  class Registration {
   public:
    Registration() = default;
    Registration(Registration&& other) noexcept { Swap(other); }
    Registration& operator=(Registration&& other) noexcept {
      Registration moved(std::move(other));
      Swap(moved);
      return *this;
    }
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
    ~Registration();

   private:
    friend class Context;
    void Swap(Registration& other) noexcept {
      state_.swap(other.state_);
      std::swap(id_, other.id_);
    }
    std::weak_ptr<State> state_;
    std::uint64_t id_ = 0;
  };
  [[nodiscard]] Registration OnCancel(std::function<void()> fn) const;

 private:
  explicit Context(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

// A context that is cancelled when this object is destroyed (or by Cancel): held for the length
// of the work it bounds, so that no way out of the work leaves the context running.
class [[nodiscard]] ScopedContext {
 public:
  ScopedContext(ScopedContext&& other) noexcept
      : ctx_(other.ctx_), cancel_(std::exchange(other.cancel_, nullptr)) {}
  ScopedContext& operator=(ScopedContext&& other) noexcept {
    Cancel();
    ctx_ = other.ctx_;
    cancel_ = std::exchange(other.cancel_, nullptr);
    return *this;
  }
  ScopedContext(const ScopedContext&) = delete;
  ScopedContext& operator=(const ScopedContext&) = delete;
  ~ScopedContext() { Cancel(); }

  const Context& ctx() const { return ctx_; }
  // Ends the context now; calling it more than once is harmless.
  void Cancel() const {
    if (cancel_) cancel_();
  }

 private:
  friend class Context;
  ScopedContext(Context ctx, std::function<void()> cancel)
      : ctx_(std::move(ctx)), cancel_(std::move(cancel)) {}

  Context ctx_;
  std::function<void()> cancel_;
};

}  // namespace vantrel

#endif  // VANTREL_BASE_CONTEXT_H_
