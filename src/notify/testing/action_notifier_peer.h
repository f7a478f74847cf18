// Reaches what an ActionNotifier remembers, for its tests.
#ifndef VANTREL_NOTIFY_TESTING_ACTION_NOTIFIER_PEER_H_
#define VANTREL_NOTIFY_TESTING_ACTION_NOTIFIER_PEER_H_

#include <cstddef>

#include "notify/action_notifier.h"

namespace vantrel::notify {

struct ActionNotifierPeer {
  // How many notifications with actions are remembered now.
  static std::size_t remembered(ActionNotifier& n) {
    MutexLock lock(n.mu_);
    return n.shown_.size();
  }
};

}  // namespace vantrel::notify

#endif  // VANTREL_NOTIFY_TESTING_ACTION_NOTIFIER_PEER_H_
