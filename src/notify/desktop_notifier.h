// Desktop notifications through the freedesktop notification service
// (org.freedesktop.Notifications on the session bus), spoken to directly over GDBus.
#ifndef VANTREL_NOTIFY_DESKTOP_NOTIFIER_H_
#define VANTREL_NOTIFY_DESKTOP_NOTIFIER_H_

#include <chrono>
#include <string>
#include <string_view>

#include "monitor/notifier.h"

namespace vantrel::notify {

struct DesktopNotifierOptions {
  // How long one notification may take in all, from reaching the session bus to the service's
  // answer. A service that is on the bus but never answers costs at most this.
  std::chrono::milliseconds bound = std::chrono::seconds(2);
};

// The text with '&', '<' and '>' written as entities, as a body in the notification markup
// shows it.
std::string EscapeMarkup(std::string_view text);

// Shows a notification with a title and a body, no icon, shown briefly and without sound, under
// the application name "Vantrel". Needs no display, only the session bus. Each notification uses
// a bus connection of its own, closed afterwards: the notifier keeps no state and may be used from
// several threads at once. Without a bus or a notification service, Notify returns the bus's error
// at once; a bus or service that does not answer is given up after the bound.
class DesktopNotifier : public monitor::Notifier {
 public:
  DesktopNotifier() = default;
  explicit DesktopNotifier(DesktopNotifierOptions options) : options_(options) {}

  Err Notify(const std::string& title, const std::string& body) override;

 private:
  DesktopNotifierOptions options_;
};

}  // namespace vantrel::notify

#endif  // VANTREL_NOTIFY_DESKTOP_NOTIFIER_H_
