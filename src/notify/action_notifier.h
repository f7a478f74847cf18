// Desktop notifications the user can act on: a build's failure or recovery offers "查看构建"
// (the build's page in the browser) and a click on its body (the panel at the pipeline's card),
// where the notification service advertises actions.
#ifndef VANTREL_NOTIFY_ACTION_NOTIFIER_H_
#define VANTREL_NOTIFY_ACTION_NOTIFIER_H_

#include <gio/gio.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <thread>

#include "base/mutex.h"
#include "base/thread_annotations.h"
#include "monitor/notifier.h"
#include "notify/desktop_notifier.h"
#include "notify/notification_bus.h"

namespace vantrel::notify {

// The action key of "查看构建" (the default action's key is "default").
inline constexpr char kOpenBuildAction[] = "open-build";
// How many notifications with actions are remembered at most: a service that never says one
// closed costs no more than this.
inline constexpr std::size_t kRememberedNotifications = 32;

// Plain notifications go as DesktopNotifier sends them. Once an action handler is installed, a
// build's notification goes over one bus connection kept for the purpose, whose signals a thread
// of the notifier's own receives: where the service advertises "actions", the notification
// carries the default action and "查看构建", and is remembered (its id, the item key and the
// unique bus name of the service that answered) until the service emits NotificationClosed for
// it. ActionInvoked and NotificationClosed count only when they come from that bus name, for a
// notification it showed: any other peer on the bus may emit the same signals. The handler is
// called on the notifier's thread.
//
// Locking: `call_mu_` is held while the handler runs and while it is replaced, so that a handler
// removed is never called afterwards; `mu_` guards the fields below, briefly, and is taken after
// `call_mu_` when both are. `send_mu_` serializes the build notifications (one connection).
class ActionNotifier : public monitor::Notifier {
 public:
  explicit ActionNotifier(DesktopNotifierOptions options = {});
  ~ActionNotifier() override;
  ActionNotifier(const ActionNotifier&) = delete;
  ActionNotifier& operator=(const ActionNotifier&) = delete;

  Err Notify(const std::string& title, const std::string& body) override;
  Err NotifyBuild(const std::string& title, const std::string& body,
                  const std::string& key) override;
  void SetActionHandler(monitor::NotificationActionHandler handler) override;

 private:
  friend struct ActionNotifierPeer;

  // One notification shown with actions.
  struct Shown {
    std::uint32_t id;
    std::string sender;  // the unique bus name of the service that showed it
    std::string key;
  };

  // The kept connection, made (and its signals subscribed on the notifier's thread) when there
  // is none or it has closed; null when the bus cannot be reached within the run's bound.
  Result<GDBusConnection*> KeptConnection(GioBoundedRun& run) REQUIRES(send_mu_);
  // Starts the notifier's thread with its main context, once.
  void StartThread() EXCLUDES(mu_);
  // Called on the notifier's thread for each subscribed signal.
  static void OnSignal(GDBusConnection* connection, const gchar* sender, const gchar* path,
                       const gchar* interface, const gchar* signal, GVariant* parameters,
                       gpointer data);
  void ActionInvoked(const std::string& sender, std::uint32_t id, const std::string& action)
      EXCLUDES(mu_, call_mu_);
  void Closed(const std::string& sender, std::uint32_t id) EXCLUDES(mu_);

  const DesktopNotifierOptions options_;
  DesktopNotifier plain_;  // stateless: used from any thread

  Mutex call_mu_;
  Mutex send_mu_;
  ConnectionPtr connection_ GUARDED_BY(send_mu_);
  guint subscriptions_[2] GUARDED_BY(send_mu_) = {0, 0};

  mutable Mutex mu_;
  monitor::NotificationActionHandler handler_ GUARDED_BY(mu_);
  std::deque<Shown> shown_ GUARDED_BY(mu_);          // oldest first
  GMainContext* context_ GUARDED_BY(mu_) = nullptr;  // the thread's, once started
  GMainLoop* loop_ GUARDED_BY(mu_) = nullptr;
  std::thread thread_;  // started under mu_, joined by the destructor
};

}  // namespace vantrel::notify

#endif  // VANTREL_NOTIFY_ACTION_NOTIFIER_H_
