// The desktop around a program under test, on a private session bus: a tray host (a
// StatusNotifierWatcher) that records the items registered with it and reads them as a host does,
// and a notification service that records what it is asked to show, advertises the capabilities
// it is given and emits ActionInvoked and NotificationClosed when the test says. Served by a
// thread of its own; the test calls the tray item from its own thread.
#ifndef VANTREL_TESTS_SUPPORT_TEST_DESKTOP_H_
#define VANTREL_TESTS_SUPPORT_TEST_DESKTOP_H_

#include <gio/gio.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sni_host.h"

namespace vantrel::testing {

struct Notification {
  std::string summary;
  std::string body;
  std::vector<std::string> actions;  // key and label, one after the other
  std::string caller;                // the unique bus name that asked for it
  std::uint32_t id = 0;              // the id the service gave it: 1, 2, …
};

class TestDesktop {
 public:
  // `tray_host`: whether it shows tray icons (a StatusNotifierWatcher); notifications it always
  // shows, advertising `capabilities` (GetCapabilities).
  explicit TestDesktop(const std::string& bus_address, bool tray_host = true,
                       std::vector<std::string> capabilities = {"body"});
  ~TestDesktop();
  TestDesktop(const TestDesktop&) = delete;
  TestDesktop& operator=(const TestDesktop&) = delete;

  // The bus names of the items registered, oldest first.
  std::vector<std::string> registrations() const;
  std::vector<Notification> notifications() const;

  // The service's signals about notification `id`, sent as the service sends them: from its own
  // bus name and addressed to the caller that showed the notification (as GNOME Shell does).
  // False when they cannot be sent.
  bool InvokeAction(std::uint32_t id, const std::string& action);
  bool CloseNotification(std::uint32_t id, std::uint32_t reason = 2);  // 2: dismissed
  // The same ActionInvoked from another peer of the bus, addressed to `destination` (the
  // caller, or "" for everyone): what a program that is not the service could send.
  bool SpoofAction(const std::string& destination, std::uint32_t id, const std::string& action);
  // A call to the program, as a tray host makes it; null (and a failure) when it fails.
  GVariant* Call(const std::string& service, const char* path, const char* interface,
                 const char* method, GVariant* parameters);
  // A property of the tray item; null when it cannot be read.
  GVariant* Property(const std::string& service, const char* name);
  // The item's menu, one level.
  std::vector<MenuEntry> Menu(const std::string& service);
  // Clicks the menu entry with this label; false when there is none.
  bool ClickMenu(const std::string& service, const std::string& label);

  // The title of the item's tooltip; "" when it cannot be read.
  std::string Tooltip(const std::string& service);
  // The colour of the item's icon as "RRGGBB", read at a pixel the glyph covers fully; "" when
  // there is no such icon.
  std::string IconColor(const std::string& service);

 private:
  void Serve(const std::string& address);
  // Emits the signal from `from` to the caller of notification id (or `to` when given).
  bool Emit(GDBusConnection* from, const char* destination, const char* signal,
            GVariant* parameters);
  std::string CallerOf(std::uint32_t id) const;

  const bool tray_host_;
  const std::vector<std::string> capabilities_;
  const std::string bus_address_;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* connection_ = nullptr;  // set before ready_
  std::thread thread_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool ready_ = false;                       // REQUIRES: mu_ held
  std::vector<std::string> registrations_;   // REQUIRES: mu_ held
  std::vector<Notification> notifications_;  // REQUIRES: mu_ held
};

// The menu's labels as a list to compare: "---" for a separator, " (x)" after a disabled entry.
std::vector<std::string> MenuLabels(const std::vector<MenuEntry>& menu);

}  // namespace vantrel::testing

#endif  // VANTREL_TESTS_SUPPORT_TEST_DESKTOP_H_
