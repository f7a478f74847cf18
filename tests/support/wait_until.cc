/*
 * Polls a condition every 10 ms against a steady-clock deadline; the condition is asked before the
 * clock, so even a zero bound tries it once.
 */
#include "wait_until.h"

#include <thread>

namespace vantrel::testing {

bool WaitUntil(const std::function<bool()>& pred, std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace vantrel::testing
