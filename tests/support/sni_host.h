// What a tray host asks of a StatusNotifierItem over D-Bus, for tests that play the host: calls
// to the item, its properties and its menu as com.canonical.dbusmenu lays it out.
#ifndef VANTREL_TESTS_SUPPORT_SNI_HOST_H_
#define VANTREL_TESTS_SUPPORT_SNI_HOST_H_

#include <gio/gio.h>

#include <string>
#include <vector>

namespace vantrel::testing {

// A call to the item's service, as a host makes it; null (and a test failure) when it fails.
GVariant* CallItem(GDBusConnection* connection, const std::string& service, const char* path,
                   const char* interface, const char* method, GVariant* parameters, int timeout_ms);

// A property of the item (unboxed); null when it cannot be read.
GVariant* ItemProperty(GDBusConnection* connection, const std::string& service, const char* name,
                       int timeout_ms);

struct MenuEntry {
  int id = 0;
  std::string label;
  bool enabled = true;
  std::string type;  // "separator" for a separator, else empty
};

// The menu as a host reads it: GetLayout of the root, one level.
std::vector<MenuEntry> ReadMenu(GDBusConnection* connection, const std::string& service,
                                int timeout_ms);

}  // namespace vantrel::testing

#endif  // VANTREL_TESTS_SUPPORT_SNI_HOST_H_
