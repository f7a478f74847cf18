// What the engine needs from a desktop notification facility.
#ifndef VANTREL_MONITOR_NOTIFIER_H_
#define VANTREL_MONITOR_NOTIFIER_H_

#include <string>

#include "base/error.h"

namespace vantrel::monitor {

class Notifier {
 public:
  virtual ~Notifier() = default;
  // Shows a notification with this title and body; returns the facility's error, if any.
  // Called from engine threads, never with the engine lock held.
  virtual Err Notify(const std::string& title, const std::string& body) = 0;
};

}  // namespace vantrel::monitor

#endif  // VANTREL_MONITOR_NOTIFIER_H_
