// Waiting in a test for what another thread or process brings about.
#ifndef VANTREL_TESTS_SUPPORT_WAIT_UNTIL_H_
#define VANTREL_TESTS_SUPPORT_WAIT_UNTIL_H_

#include <chrono>
#include <functional>

namespace vantrel::testing {

// Asks pred every few milliseconds, on this thread, until it holds: true then, false once the
// bound has passed without it. The waiting thread runs no event loop meanwhile: what pred waits
// for must come from elsewhere (a program's UI thread, a server, another process).
bool WaitUntil(const std::function<bool()>& pred,
               std::chrono::milliseconds bound = std::chrono::seconds(30));

}  // namespace vantrel::testing

#endif  // VANTREL_TESTS_SUPPORT_WAIT_UNTIL_H_
