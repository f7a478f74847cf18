// What the engine needs from a desktop notification facility.
#ifndef VANTREL_MONITOR_NOTIFIER_H_
#define VANTREL_MONITOR_NOTIFIER_H_

#include <functional>
#include <string>

#include "base/error.h"

namespace vantrel::monitor {

// What the user did with a notification about a build.
enum class NotificationAction {
  kOpenBuild,  // chose "查看构建": the build's page in the browser
  kShowCard,   // clicked the notification's body: the panel at the pipeline's card
};

// Receives the action and the key of the item the notification was about. Called on a thread
// of the notifier's; it should hand longer work on.
using NotificationActionHandler =
    std::function<void(const std::string& key, NotificationAction action)>;

class Notifier {
 public:
  virtual ~Notifier() = default;
  // Shows a notification with this title and body; returns the facility's error, if any.
  // Called from engine threads, never with the engine lock held.
  virtual Err Notify(const std::string& title, const std::string& body) = 0;
  // A notification about a build of the item with this key. Where the desktop lets the user act
  // on notifications, it offers the actions that reach the action handler; by default it is a
  // plain notification.
  virtual Err NotifyBuild(const std::string& title, const std::string& body,
                          const std::string& key) {
    (void)key;
    return Notify(title, body);
  }
  // Installs the receiver of the actions (null: none). Once this returns with null, no call of
  // the previous handler is under way or to come. By default nothing offers actions.
  virtual void SetActionHandler(NotificationActionHandler handler) { (void)handler; }
};

}  // namespace vantrel::monitor

#endif  // VANTREL_MONITOR_NOTIFIER_H_
