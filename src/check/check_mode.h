// The command-line check mode (-check): verifies the token, the repository patterns and every
// watched repository against Gitee in one pass, without a window, and prints a report with one
// line per finding (✓ success, ✗ failure, ! warning). It takes no lock and writes no file, so a
// running tray instance is not disturbed.
#ifndef VANTREL_CHECK_CHECK_MODE_H_
#define VANTREL_CHECK_CHECK_MODE_H_

#include <chrono>
#include <ostream>

#include "base/context.h"
#include "config/config.h"
#include "config/store.h"
#include "giteego/client.h"

namespace vantrel {

// Exit statuses of the check mode.
inline constexpr int kCheckDone = 0;     // the pass ran to its end, whatever it found
inline constexpr int kCheckNoToken = 2;  // no usable token, or Gitee rejected it

struct CheckOptions {
  // One deadline over every request of the pass.
  Clock::duration timeout = std::chrono::seconds(60);
  // The pass also ends when this context ends (the program runs it to its deadline).
  Context parent = Context::Background();
  giteego::ClientOptions client;
};

// Runs the check with the loaded configuration and writes the report to out. Returns the exit
// status for the process: kCheckNoToken when there is no usable token or it is rejected, else
// kCheckDone. A token that exists but cannot be read (its key is not to be had, the file does not
// parse) gives the report's no-token line too, and its reason goes to err.
int RunCheck(const config::Store& store, const config::Config& cfg, std::ostream& out,
             std::ostream& err, const CheckOptions& options = {});

}  // namespace vantrel

#endif  // VANTREL_CHECK_CHECK_MODE_H_
