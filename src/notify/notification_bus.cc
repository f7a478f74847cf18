/*
 * Makes the D-Bus calls around one notification in a blocking style: apart from the address
 * lookup, each step starts an asynchronous GIO call with GioBoundedRun::Done as callback and then
 * takes its result from run.Wait(), null if there is none. Connect comes first and Close last, and
 * the caller passes the same run to both. Connect reports errors through Failure, while
 * AskCapabilities falls back to defaults and Close ignores them, so neither of these returns an
 * error.
 */
#include "notify/notification_bus.h"

#include <string_view>

namespace vantrel::notify {
namespace {

constexpr char kAppName[] = "Vantrel";
constexpr gint32 kShowMilliseconds = 5000;  // a short display
constexpr guchar kUrgencyNormal = 1;

}  // namespace

Error Failure(const GioBoundedRun& run, const GError* error, const char* silent) {
  // Two clocks can end a step: the run's own, and the timeout handed to g_dbus_connection_call,
  // which GIO reports as G_IO_ERROR_TIMED_OUT. Both give the same message.
  if (run.timed_out() ||
      (error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT))) {
    return Error(std::string("desktop notification: ") + silent);
  }
  if (error == nullptr) return Error("desktop notification failed");
  return Error(error->message);
}

GVariant* NotifyParameters(const std::string& title, const std::string& body,
                           const std::vector<std::pair<std::string, std::string>>& actions) {
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(kUrgencyNormal));
  g_variant_builder_add(&hints, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));
  GVariantBuilder names;
  g_variant_builder_init(&names, G_VARIANT_TYPE("as"));
  for (const auto& [key, label] : actions) {
    g_variant_builder_add(&names, "s", key.c_str());
    g_variant_builder_add(&names, "s", label.c_str());
  }
  // g_variant_new takes over the floating values of both builders, so nothing is released here.
  // Without actions the builder still yields an empty list of type "as".
  return g_variant_new("(susss@as@a{sv}i)", kAppName, 0u, "", title.c_str(), body.c_str(),
                       g_variant_builder_end(&names), g_variant_builder_end(&hints),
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
  // raw can be used again because it is still null: GIO sets it only on failure, and a failed
  // lookup has returned above.
  ConnectionPtr connection(g_dbus_connection_new_for_address_finish(result.get(), &raw));
  error.reset(raw);
  if (connection == nullptr) return Failure(run, error.get(), kNoAnswer);
  return connection;
}

Capabilities AskCapabilities(GioBoundedRun& run, GDBusConnection* connection) {
  g_dbus_connection_call(connection, kService, kPath, kService, "GetCapabilities", nullptr,
                         G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE,
                         run.RemainingMilliseconds(), run.cancellable(), &GioBoundedRun::Done,
                         &run);
  const GAsyncResultPtr result = run.Wait();
  if (result == nullptr) return {};
  const VariantPtr reply(g_dbus_connection_call_finish(connection, result.get(), nullptr));
  if (reply == nullptr) return {};
  GVariantIter* names = nullptr;
  g_variant_get(reply.get(), "(as)", &names);
  // The defaults of the struct stand for a service that gave no answer. This one answered, so both
  // start as false and only a listed name turns them on.
  Capabilities capabilities{.body_markup = false, .actions = false};
  const gchar* name = nullptr;
  // With "&s" the name points into the reply, which must therefore outlive the loop.
  while (g_variant_iter_next(names, "&s", &name)) {
    if (std::string_view(name) == "body-markup") capabilities.body_markup = true;
    if (std::string_view(name) == "actions") capabilities.actions = true;
  }
  g_variant_iter_free(names);
  return capabilities;
}

void Close(GioBoundedRun& run, GDBusConnection* connection) {
  // Unlike the other calls, this one gets no cancellable, so cancelling the run's does not cancel
  // the close.
  g_dbus_connection_close(connection, nullptr, &GioBoundedRun::Done, &run);
  if (const GAsyncResultPtr result = run.Wait()) {
    g_dbus_connection_close_finish(connection, result.get(), nullptr);
  }
}

}  // namespace vantrel::notify
