/*
 * Starts a private D-Bus daemon for tests and asks it whether a name is owned. PrivateBus keeps
 * the daemon up for its lifetime, and its address is what the free functions connect to. Waiting
 * for a name repeats the ownership query, each on a fresh connection.
 */
#include "bus_names.h"

#include <gio/gio.h>

#include <optional>

#include "wait_until.h"

namespace vantrel::testing {

PrivateBus::PrivateBus(BusEnd end) : end_(end), bus_(g_test_dbus_new(G_TEST_DBUS_NONE)) {
  const char* display = g_getenv("DISPLAY");
  // Copied, since a change to the environment can invalidate the pointer g_getenv returned.
  const std::optional<std::string> kept_display =
      display != nullptr ? std::optional<std::string>(display) : std::nullopt;
  g_test_dbus_up(bus_);
  if (kept_display) g_setenv("DISPLAY", kept_display->c_str(), TRUE);
  address_ = g_test_dbus_get_bus_address(bus_);
}

PrivateBus::~PrivateBus() {
  switch (end_) {
    case BusEnd::kWaitForConnections:
      g_test_dbus_down(bus_);
      g_object_unref(bus_);
      break;
    case BusEnd::kLeaveConnections:
      // Not unreferenced: the last reference waits (30 s) for the connections left.
      g_test_dbus_stop(bus_);
      break;
  }
}

// The caller owns the returned connection and must unreference it; null means failure.
GDBusConnection* ConnectToBus(const std::string& address, GError** error) {
  return g_dbus_connection_new_for_address_sync(
      address.c_str(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, error);
}

bool NameHasOwner(const std::string& address, const std::string& name) {
  GDBusConnection* connection = ConnectToBus(address);
  if (connection == nullptr) return false;
  GVariant* reply = g_dbus_connection_call_sync(
      connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "NameHasOwner", g_variant_new("(s)", name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
      nullptr, nullptr);
  // Stays FALSE when the call fails, so false means either unowned or unanswered.
  gboolean owned = FALSE;
  if (reply != nullptr) {
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
  }
  g_object_unref(connection);
  return owned;
}

// A failed connection counts as not yet owned, so polling continues.
bool WaitForName(const std::string& address, const std::string& name,
                 std::chrono::milliseconds bound) {
  return WaitUntil([&] { return NameHasOwner(address, name); }, bound);
}

}  // namespace vantrel::testing
