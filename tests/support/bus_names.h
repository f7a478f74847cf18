// Questions to a D-Bus message bus, for tests that start services on a private bus.
#ifndef VANTREL_TESTS_SUPPORT_BUS_NAMES_H_
#define VANTREL_TESTS_SUPPORT_BUS_NAMES_H_

#include <chrono>
#include <string>

typedef struct _GDBusConnection GDBusConnection;  // NOLINT: GIO's type, without GIO's headers
typedef struct _GError GError;                    // NOLINT: GLib's type

namespace vantrel::testing {

// A new connection of its own to the message bus at address, which the caller unreferences; null
// when none can be made (then *error, when given, says why).
GDBusConnection* ConnectToBus(const std::string& address, GError** error = nullptr);

// Whether the bus at address has an owner for the name; false when the bus cannot be reached.
bool NameHasOwner(const std::string& address, const std::string& name);

// Waits (polling) until the name has an owner on the bus; false after the bound.
bool WaitForName(const std::string& address, const std::string& name,
                 std::chrono::milliseconds bound = std::chrono::seconds(30));

}  // namespace vantrel::testing

#endif  // VANTREL_TESTS_SUPPORT_BUS_NAMES_H_
