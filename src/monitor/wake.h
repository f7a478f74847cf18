// The run loop's wake-up signal: room for one pending request; sending never blocks, and any
// number of sends before the loop takes the signal collapse into one.
#ifndef VANTREL_MONITOR_WAKE_H_
#define VANTREL_MONITOR_WAKE_H_

#include <memory>

#include "base/context.h"

namespace vantrel::monitor {

class WakeSignal {
 public:
  WakeSignal();

  // Leaves one signal pending; absorbed by one already pending. Never blocks on the receiver.
  void Send() const;

  // Takes the pending signal, if any, without waiting.
  bool TryTake() const;

  enum class WaitResult { kSignaled, kTimedOut, kCanceled };
  // Waits until a signal is pending (and takes it), the deadline passes, or ctx ends (cancelled
  // or past its own deadline). A pending signal is taken even when ctx has ended as well.
  WaitResult WaitUntil(const Context& ctx, Clock::time_point deadline) const;

 private:
  struct State;
  std::shared_ptr<State> state_;  // shared with the cancellation callbacks of waiters
};

}  // namespace vantrel::monitor

#endif  // VANTREL_MONITOR_WAKE_H_
