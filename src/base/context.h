// Cancellation and deadlines for work that may block (network requests, pauses, the run loop).
//
// A Context is a cheap, copyable handle. Children made with WithCancel / WithTimeout end when
// their parent ends; cancelling a child does not touch the parent. Deadlines are checked when
// asked (Err, Wait), so no timer thread exists.
#ifndef VANTREL_BASE_CONTEXT_H_
#define VANTREL_BASE_CONTEXT_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "base/error.h"

namespace vantrel {

using Clock = std::chrono::steady_clock;

// The details of the two context errors; compare with Error::Is.
const ErrorDetail* ContextCanceled();
const ErrorDetail* ContextDeadlineExceeded();

// Whether err (or a cause) is one of the two context errors.
bool IsContextError(const Error& err);

class Context {
 public:
  struct State;  // shared by copies of one context; defined in context.cc

  // A context that never ends.
  static Context Background();

  // A child that also ends when cancel() is called. Calling cancel more than once is harmless.
  static std::pair<Context, std::function<void()>> WithCancel(const Context& parent);
  // A child that also ends at the deadline (or parent's earlier deadline), or on cancel().
  static std::pair<Context, std::function<void()>> WithDeadline(const Context& parent,
                                                                Clock::time_point deadline);
  static std::pair<Context, std::function<void()>> WithTimeout(const Context& parent,
                                                               Clock::duration timeout);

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

}  // namespace vantrel

#endif  // VANTREL_BASE_CONTEXT_H_
