/*
 * Shows one notification per call: Notify connects, asks for the capabilities, sends the text and
 * closes, in that order. The steps pass along one GioBoundedRun, so its bound covers them together
 * and a slow connection leaves less time for the answer. The capabilities decide whether the body
 * is escaped; the title goes out as given.
 */
#include "notify/desktop_notifier.h"

#include <gio/gio.h>

#include <memory>
#include <string_view>

#include "base/gio_bounded_run.h"
#include "notify/notification_bus.h"

namespace vantrel::notify {

namespace {

Err Show(GioBoundedRun& run, GDBusConnection* connection, const std::string& title,
         const std::string& body) {
  constexpr char kNoAnswer[] = "the notification service did not answer in time";
  g_dbus_connection_call(connection, kService, kPath, kService, "Notify",
                         NotifyParameters(title, body, {}), G_VARIANT_TYPE("(u)"),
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

}  // namespace

// Makes one pass over the bytes, so UTF-8 text comes through unchanged. It does not look for
// entities already there: the ampersand of an existing entity is escaped again.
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
  const bool markup = AskCapabilities(run, connection->get()).body_markup;
  const Err shown = Show(run, connection->get(), title, markup ? EscapeMarkup(body) : body);
  // The outcome of Show is held in a variable first, so the connection is closed after a refusal
  // too.
  Close(run, connection->get());
  return shown;
}

}  // namespace vantrel::notify
