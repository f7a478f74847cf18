// Tickers: a wait for the next of a regular series of moments, ended early by a context. The
// tray's blinking takes a factory of them, so that tests move time by hand.
#ifndef VANTREL_TRAY_TICKER_H_
#define VANTREL_TRAY_TICKER_H_

#include <functional>
#include <memory>

#include "base/context.h"

namespace vantrel {

class Ticker {
 public:
  virtual ~Ticker() = default;
  // Waits for the next tick: true when it came, false as soon as ctx ends. Ticks are due every
  // period from the ticker's creation; a tick missed while the caller was busy is not repeated.
  virtual bool Next(const Context& ctx) = 0;
};

// Makes a ticker with this period, starting now.
using TickerFactory = std::function<std::unique_ptr<Ticker>(Clock::duration period)>;

// Tickers on the steady clock.
std::unique_ptr<Ticker> NewSteadyTicker(Clock::duration period);

}  // namespace vantrel

#endif  // VANTREL_TRAY_TICKER_H_
