#include "notify/desktop_notifier.h"

#include <gio/gio.h>

#include <memory>
#include <string_view>

#include "base/gio_bounded_run.h"

namespace vantrel::notify {

namespace {

constexpr char kService[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";
constexpr char kAppName[] = "Vantrel";
constexpr gint32 kShowMilliseconds = 5000;  // a short display
constexpr guchar kUrgencyNormal = 1;

using ConnectionPtr = std::unique_ptr<GDBusConnection, GObjectUnref>;

struct VariantUnref {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

// The error of a failed step: ours when the bound ended it, else GIO's text (for a service's
// refusal, "GDBus.Error:<name>: <message>").
Error Failure(const GioBoundedRun& run, const GError* error, const char* silent) {
  if (run.timed_out() ||
      (error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT))) {
    return Error(std::string("desktop notification: ") + silent);
  }
  if (error == nullptr) return Error("desktop notification failed");
  return Error(error->message);
}

// Notify(susssasa{sv}i): application, no notification to replace, no icon, title, body, no
// actions, hints, display time.
GVariant* NotifyParameters(const std::string& title, const std::string& body) {
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(kUrgencyNormal));
  g_variant_builder_add(&hints, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));
  return g_variant_new("(susss@as@a{sv}i)", kAppName, 0u, "", title.c_str(), body.c_str(),
                       g_variant_new_strv(nullptr, 0), g_variant_builder_end(&hints),
                       kShowMilliseconds);
}

Result<ConnectionPtr> Connect(GioBoundedRun& run) {
  constexpr char kNoAnswer[] = "the session bus did not answer in time";
  GError* raw = nullptr;
  std::unique_ptr<gchar, decltype(&g_free)> address(
      g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, run.cancellable(), &raw), &g_free);
  ErrorPtr error(raw);
  if (address == nullptr) return Failure(run, error.get(), kNoAnswer);
  g_dbus_connection_new_for_address(
      address.get(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, run.cancellable(), &GioBoundedRun::Done, &run);
  const GAsyncResultPtr result = run.Wait();
  if (result == nullptr) return Failure(run, nullptr, kNoAnswer);
  ConnectionPtr connection(g_dbus_connection_new_for_address_finish(result.get(), &raw));
  error.reset(raw);
  if (connection == nullptr) return Failure(run, error.get(), kNoAnswer);
  return connection;
}

// Whether the service reads markup in a notification's body (the capability "body-markup").
// A service that cannot say is taken to read it: an escaped body then shows its entities, where
// an unescaped one could carry markup (links, images) in a branch or repository name.
bool ReadsBodyMarkup(GioBoundedRun& run, GDBusConnection* connection) {
  g_dbus_connection_call(connection, kService, kPath, kService, "GetCapabilities", nullptr,
                         G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE,
                         run.RemainingMilliseconds(), run.cancellable(), &GioBoundedRun::Done,
                         &run);
  const GAsyncResultPtr result = run.Wait();
  if (result == nullptr) return true;
  const VariantPtr reply(g_dbus_connection_call_finish(connection, result.get(), nullptr));
  if (reply == nullptr) return true;
  GVariantIter* capabilities = nullptr;
  g_variant_get(reply.get(), "(as)", &capabilities);
  bool markup = false;
  const gchar* capability = nullptr;
  while (g_variant_iter_next(capabilities, "&s", &capability)) {
    if (std::string_view(capability) == "body-markup") markup = true;
  }
  g_variant_iter_free(capabilities);
  return markup;
}

Err Show(GioBoundedRun& run, GDBusConnection* connection, const std::string& title,
         const std::string& body) {
  constexpr char kNoAnswer[] = "the notification service did not answer in time";
  g_dbus_connection_call(connection, kService, kPath, kService, "Notify",
                         NotifyParameters(title, body), G_VARIANT_TYPE("(u)"),
                         G_DBUS_CALL_FLAGS_NONE, run.RemainingMilliseconds(), run.cancellable(),
                         &GioBoundedRun::Done, &run);
  const GAsyncResultPtr result = run.Wait();
  if (result == nullptr) return Failure(run, nullptr, kNoAnswer);
  GError* raw = nullptr;
  const VariantPtr reply(g_dbus_connection_call_finish(connection, result.get(), &raw));
  const ErrorPtr error(raw);
  if (reply == nullptr) return Failure(run, error.get(), kNoAnswer);
  return std::nullopt;
}

// Closes the connection (its messages are flushed first); whether that succeeds does not change
// the notification's outcome.
void Close(GioBoundedRun& run, GDBusConnection* connection) {
  g_dbus_connection_close(connection, nullptr, &GioBoundedRun::Done, &run);
  if (const GAsyncResultPtr result = run.Wait()) {
    g_dbus_connection_close_finish(connection, result.get(), nullptr);
  }
}

}  // namespace

std::string EscapeMarkup(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

Err DesktopNotifier::Notify(const std::string& title, const std::string& body) {
  GioBoundedRun run(options_.bound);
  auto connection = Connect(run);
  if (!connection.ok()) return connection.error();
  const bool markup = ReadsBodyMarkup(run, connection->get());
  const Err shown = Show(run, connection->get(), title, markup ? EscapeMarkup(body) : body);
  Close(run, connection->get());
  return shown;
}

}  // namespace vantrel::notify
