// A private D-Bus message bus for a test, and questions to a bus, for tests that start services
// on it.
#ifndef VANTREL_TESTS_SUPPORT_BUS_NAMES_H_
#define VANTREL_TESTS_SUPPORT_BUS_NAMES_H_

#include <chrono>
#include <string>

typedef struct _GDBusConnection GDBusConnection;  // NOLINT: GIO's type, without GIO's headers
typedef struct _GError GError;                    // NOLINT: GLib's type
typedef struct _GTestDBus GTestDBus;              // NOLINT: GIO's type

namespace vantrel::testing {

// How a private bus ends when the test is done with it.
enum class BusEnd {
  // Waits until no connection of this process to the bus is left (GIO's g_test_dbus_down): a test
  // whose code must let go of the session bus checks it does.
  kWaitForConnections,
  // Stops the bus without waiting, for tests whose libraries keep the session bus to the end of
  // the process (libsecret does).
  kLeaveConnections,
};

// A private session bus with no service files (nothing is started on demand), up for the
// object's lifetime. DBUS_SESSION_BUS_ADDRESS names it while it is up; DISPLAY, which GIO unsets
// when it starts the bus, stays as it was. GIO watches the bus daemon from a process forked off
// this one, so a test that checks leaks in child processes starts the bus before any other
// thread exists.
class PrivateBus {
 public:
  explicit PrivateBus(BusEnd end = BusEnd::kWaitForConnections);
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  const std::string& address() const { return address_; }

 private:
  const BusEnd end_;
  GTestDBus* bus_;
  std::string address_;
};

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
