// Test access to an UpdateChecker beyond its public operations.
#ifndef VANTREL_UPDATE_TESTING_UPDATE_CHECKER_PEER_H_
#define VANTREL_UPDATE_TESTING_UPDATE_CHECKER_PEER_H_

#include "update/update_check.h"

namespace vantrel {

struct UpdateCheckerPeer {
  // Waits until a check that runs now, including its dialog, has ended.
  static void Wait(UpdateChecker& checker) { checker.Wait(); }
};

}  // namespace vantrel

#endif  // VANTREL_UPDATE_TESTING_UPDATE_CHECKER_PEER_H_
