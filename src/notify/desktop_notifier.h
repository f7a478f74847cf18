// Desktop notifications through the freedesktop notification service (libnotify).
#ifndef VANTREL_NOTIFY_DESKTOP_NOTIFIER_H_
#define VANTREL_NOTIFY_DESKTOP_NOTIFIER_H_

#include <string>

#include "monitor/notifier.h"

namespace vantrel::notify {

// Shows a notification with a title and a body, no icon, shown briefly and without sound, under
// the application name "Vantrel". Needs no display, only the session bus; without a bus or a
// notification service, Notify returns the bus's error at once.
class DesktopNotifier : public monitor::Notifier {
 public:
  Err Notify(const std::string& title, const std::string& body) override;
};

}  // namespace vantrel::notify

#endif  // VANTREL_NOTIFY_DESKTOP_NOTIFIER_H_
