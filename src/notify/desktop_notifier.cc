#include "notify/desktop_notifier.h"

#include <libnotify/notify.h>

#include <memory>
#include <mutex>

namespace vantrel::notify {

namespace {

constexpr int kShowMilliseconds = 5000;  // a short display

struct NotificationDeleter {
  void operator()(NotifyNotification* notification) const { g_object_unref(notification); }
};

// libnotify keeps process-wide state: it is set up once and used by one caller at a time.
std::mutex& LibnotifyMutex() {
  static std::mutex mu;
  return mu;
}

}  // namespace

Err DesktopNotifier::Notify(const std::string& title, const std::string& body) {
  std::lock_guard<std::mutex> lock(LibnotifyMutex());
  if (!notify_is_initted() && !notify_init("Vantrel")) {
    return Error("desktop notification: libnotify could not start");
  }
  std::unique_ptr<NotifyNotification, NotificationDeleter> notification(
      notify_notification_new(title.c_str(), body.c_str(), nullptr));
  notify_notification_set_timeout(notification.get(), kShowMilliseconds);
  notify_notification_set_urgency(notification.get(), NOTIFY_URGENCY_NORMAL);
  notify_notification_set_hint(notification.get(), "suppress-sound", g_variant_new_boolean(TRUE));
  GError* error = nullptr;
  if (!notify_notification_show(notification.get(), &error)) {
    Error failure(error != nullptr ? error->message : "desktop notification failed");
    if (error != nullptr) g_error_free(error);
    return failure;
  }
  return std::nullopt;
}

}  // namespace vantrel::notify
