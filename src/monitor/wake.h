// The run loop's wake-up signal: room for one pending request; sending never blocks, and any
// number of sends before the loop takes the signal collapse into one.
#ifndef VANTREL_MONITOR_WAKE_H_
#define VANTREL_MONITOR_WAKE_H_

#include <memory>

#include "base/context.h"
#include "base/ticker.h"

namespace vantrel::monitor {

class WakeSignal {
 public:
  WakeSignal();

  // Leaves one signal pending; absorbed by one already pending. Never blocks on the receiver.
  void Send() const;

  // Takes the pending signal, if any, without waiting.
  bool TryTake() const;

  enum class WaitResult { kSignaled, kTicked, kCanceled };
  // Waits until a signal is pending (and takes it), the ticker's next tick comes, or ctx ends
  // (cancelled or past its own deadline). A signal pending before the wait is taken even when
  // ctx has ended as well; one sent while the tick comes stays pending for the next wait.
  WaitResult Wait(const Context& ctx, Ticker& ticker) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace vantrel::monitor

#endif  // VANTREL_MONITOR_WAKE_H_
