// The calls both notifiers make to the freedesktop notification service, each within a bound
// (GioBoundedRun): a connection of their own to the session bus, the service's capabilities, and
// the parameters of Notify.
#ifndef VANTREL_NOTIFY_NOTIFICATION_BUS_H_
#define VANTREL_NOTIFY_NOTIFICATION_BUS_H_

#include <gio/gio.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/gio_bounded_run.h"

namespace vantrel::notify {

inline constexpr char kService[] = "org.freedesktop.Notifications";
inline constexpr char kPath[] = "/org/freedesktop/Notifications";

using ConnectionPtr = std::unique_ptr<GDBusConnection, GObjectUnref>;

struct VariantUnref {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

// The error of a failed step: ours when the bound ended it (with `silent` saying who was
// silent), else GIO's text (for a service's refusal, "GDBus.Error:<name>: <message>").
Error Failure(const GioBoundedRun& run, const GError* error, const char* silent);

// A new connection of its own to the session bus.
Result<ConnectionPtr> Connect(GioBoundedRun& run);

// What the service says it can do. A service that cannot say is taken to read markup (an escaped
// body then shows its entities, where an unescaped one could carry markup in a branch name) and
// to offer no actions.
struct Capabilities {
  bool body_markup = true;
  bool actions = false;
};
Capabilities AskCapabilities(GioBoundedRun& run, GDBusConnection* connection);

// Notify(susssasa{sv}i): the application "Vantrel", no notification to replace, no icon, title,
// body, the actions (key and label, one after the other), hints, display time. A floating value.
GVariant* NotifyParameters(const std::string& title, const std::string& body,
                           const std::vector<std::pair<std::string, std::string>>& actions);

// Closes the connection (its messages are flushed first); the outcome is not looked at.
void Close(GioBoundedRun& run, GDBusConnection* connection);

}  // namespace vantrel::notify

#endif  // VANTREL_NOTIFY_NOTIFICATION_BUS_H_
