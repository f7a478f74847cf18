/*
 * Plays the desktop's side of the session bus on a background thread while the test drives it from
 * another. The constructor starts Serve, which connects, exports both objects, requests the bus
 * names and only then sets ready_, so the constructor returns once the setup is through. Incoming
 * calls are handled in Serve's main loop and recorded under mu_; the accessors copy the records
 * under the same lock. Calls and signals to the program run on the test's thread, mostly over the
 * shared connection_, which Serve releases when the destructor ends the loop.
 */
#include "test_desktop.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "bus_names.h"

namespace vantrel::testing {
namespace {

// Bounds one blocking call made for the test at 20 seconds; RequestName in Serve uses the GDBus
// default instead.
constexpr int kCallTimeoutMs = 20000;

// GDBus checks incoming calls against this description before the handler sees them. Serve picks
// the interfaces by position, 0 for the watcher and 1 for the notifications, so their order here
// matters.
constexpr char kDesktopXml[] = R"xml(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  </interface>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
  </interface>
</node>)xml";

// The colour of an IconPixmap (ARGB32, A R G B per pixel) at a pixel the 18 × 18 glyph covers
// fully.
std::string PixmapColor(GVariant* pixmaps) {
  if (pixmaps == nullptr || g_variant_n_children(pixmaps) == 0) return "";
  gint32 width = 0, height = 0;
  GVariant* bytes = nullptr;
  g_variant_get_child(pixmaps, 0, "(ii@ay)", &width, &height, &bytes);
  gsize size = 0;
  const auto* argb = static_cast<const guint8*>(g_variant_get_fixed_array(bytes, &size, 1));
  std::string color;
  // Row 3, column 8: (3 * 18 + 8) * 4 = 248 is the offset of the pixel's alpha, with red, green
  // and blue at 249 to 251. The condition below tests the size before it reads argb[at], so a
  // smaller pixmap gives "" and no read past its end.
  const gsize at = (3 * 18 + 8) * 4;
  if (width == 18 && height == 18 && size == 18 * 18 * 4 && argb[at] == 255) {
    // Six digits and the terminating zero: 255, 128, 0 becomes "FF8000".
    char hex[7];
    std::snprintf(hex, sizeof hex, "%02X%02X%02X", argb[at + 1], argb[at + 2], argb[at + 3]);
    color = hex;
  }
  g_variant_unref(bytes);
  return color;
}

}  // namespace

TestDesktop::TestDesktop(const std::string& bus_address, bool tray_host,
                         std::vector<std::string> capabilities)
    : tray_host_(tray_host), capabilities_(std::move(capabilities)), bus_address_(bus_address) {
  // Started in the body, when all members are built, because Serve uses mu_ and cv_, which are
  // declared after thread_.
  thread_ = std::thread([this, bus_address] { Serve(bus_address); });
  std::unique_lock<std::mutex> lock(mu_);
  cv_.wait(lock, [this] { return ready_; });
}

TestDesktop::~TestDesktop() {
  // Makes g_main_loop_run return in Serve, which then closes the connection and frees the loop on
  // its own thread. The join keeps the members alive until that is done.
  g_main_loop_quit(loop_);
  thread_.join();
}

std::vector<std::string> TestDesktop::registrations() const {
  std::lock_guard<std::mutex> lock(mu_);
  return registrations_;
}

std::vector<Notification> TestDesktop::notifications() const {
  std::lock_guard<std::mutex> lock(mu_);
  return notifications_;
}

// An unknown id gives "", which InvokeAction and CloseNotification turn into a null destination:
// the signal is then broadcast.
std::string TestDesktop::CallerOf(std::uint32_t id) const {
  std::lock_guard<std::mutex> lock(mu_);
  for (const Notification& note : notifications_) {
    if (note.id == id) return note.caller;
  }
  return "";
}

bool TestDesktop::Emit(GDBusConnection* from, const char* destination, const char* signal,
                       GVariant* parameters) {
  GError* error = nullptr;
  const bool sent =
      g_dbus_connection_emit_signal(from, destination, "/org/freedesktop/Notifications",
                                    "org.freedesktop.Notifications", signal, parameters, &error);
  if (!sent) {
    ADD_FAILURE() << signal << ": " << error->message;
    g_error_free(error);
    return false;
  }
  // Emitting only queues the message; the flush blocks until it has been written out, so true
  // means it has left this process.
  return g_dbus_connection_flush_sync(from, nullptr, nullptr);
}

bool TestDesktop::InvokeAction(std::uint32_t id, const std::string& action) {
  const std::string caller = CallerOf(id);
  return Emit(connection_, caller.empty() ? nullptr : caller.c_str(), "ActionInvoked",
              g_variant_new("(us)", id, action.c_str()));
}

bool TestDesktop::CloseNotification(std::uint32_t id, std::uint32_t reason) {
  const std::string caller = CallerOf(id);
  return Emit(connection_, caller.empty() ? nullptr : caller.c_str(), "NotificationClosed",
              g_variant_new("(uu)", id, reason));
}

bool TestDesktop::SpoofAction(const std::string& destination, std::uint32_t id,
                              const std::string& action) {
  // A second connection has a unique bus name of its own, so the receiver sees a sender other than
  // the service.
  GDBusConnection* other = ConnectToBus(bus_address_);
  if (other == nullptr) return false;
  bool sent = Emit(other, destination.empty() ? nullptr : destination.c_str(), "ActionInvoked",
                   g_variant_new("(us)", id, action.c_str()));
  // A round trip through the bus, which handles one connection's messages in order: once it
  // answers, the signal is on its way, ahead of anything sent after this returns.
  GVariant* id_reply = g_dbus_connection_call_sync(
      other, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId",
      nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr);
  sent = sent && id_reply != nullptr;
  if (id_reply != nullptr) g_variant_unref(id_reply);
  g_dbus_connection_close_sync(other, nullptr, nullptr);
  g_object_unref(other);
  return sent;
}

GVariant* TestDesktop::Call(const std::string& service, const char* path, const char* interface,
                            const char* method, GVariant* parameters) {
  return CallItem(connection_, service, path, interface, method, parameters, kCallTimeoutMs);
}

GVariant* TestDesktop::Property(const std::string& service, const char* name) {
  return ItemProperty(connection_, service, name, kCallTimeoutMs);
}

std::vector<MenuEntry> TestDesktop::Menu(const std::string& service) {
  return ReadMenu(connection_, service, kCallTimeoutMs);
}

bool TestDesktop::ClickMenu(const std::string& service, const std::string& label) {
  // The menu is read anew for each click, so the id fits the current layout. The first entry with
  // the label is taken, enabled or not.
  for (const MenuEntry& entry : Menu(service)) {
    if (entry.label != label) continue;
    GVariant* clicked =
        Call(service, "/MenuBar", "com.canonical.dbusmenu", "Event",
             g_variant_new("(isvu)", entry.id, "clicked", g_variant_new_int32(0), 0u));
    if (clicked != nullptr) g_variant_unref(clicked);
    return clicked != nullptr;
  }
  return false;
}

std::string TestDesktop::Tooltip(const std::string& service) {
  GVariant* tip = Property(service, "ToolTip");
  if (tip == nullptr) return "";
  const gchar* title = nullptr;
  // title points into tip, so the text is copied before tip is released.
  g_variant_get(tip, "(&s@a(iiay)&s&s)", nullptr, nullptr, &title, nullptr);
  const std::string text = title;
  g_variant_unref(tip);
  return text;
}

std::string TestDesktop::IconColor(const std::string& service) {
  GVariant* pixmaps = Property(service, "IconPixmap");
  const std::string color = PixmapColor(pixmaps);
  if (pixmaps != nullptr) g_variant_unref(pixmaps);
  return color;
}

void TestDesktop::Serve(const std::string& address) {
  GMainContext* context = g_main_context_new();
  // GDBus runs an object's handlers in the context that is the thread's default when the object is
  // registered. Without this push they would go to the global context, which this thread's loop
  // doesn't run.
  g_main_context_push_thread_default(context);
  loop_ = g_main_loop_new(context, FALSE);
  connection_ = ConnectToBus(address);
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kDesktopXml, nullptr);
  // One handler serves both objects; it captures nothing and gets its TestDesktop through data. It
  // goes by the method name alone, which works because the two interfaces have no method name in
  // common.
  static const GDBusInterfaceVTable kVTable = {
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
         GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<TestDesktop*>(data);
        const std::string name = method;
        if (name == "RegisterStatusNotifierItem") {
          const gchar* service = nullptr;
          g_variant_get(parameters, "(&s)", &service);
          // The item is recorded before the reply goes out, so once the program has its answer,
          // registrations() includes it. Notify below keeps the same order.
          std::lock_guard<std::mutex> lock(self->mu_);
          self->registrations_.push_back(service);
          g_dbus_method_invocation_return_value(invocation, nullptr);
        } else if (name == "GetCapabilities") {
          std::vector<const char*> caps;
          for (const std::string& capability : self->capabilities_) {
            caps.push_back(capability.c_str());
          }
          // "^as" reads up to a null pointer and copies the strings. capabilities_ is const, so it
          // is read without mu_.
          caps.push_back(nullptr);
          g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps.data()));
        } else if (name == "Notify") {
          const gchar *summary = nullptr, *body = nullptr;
          GVariant* actions = nullptr;
          // The nulls skip the application name, the id to replace, the icon, the hints and the
          // timeout. A Notify that asks to replace an earlier notification is therefore recorded
          // as a new one.
          g_variant_get(parameters, "(&su&s&s&s@as@a{sv}i)", nullptr, nullptr, nullptr, &summary,
                        &body, &actions, nullptr, nullptr);
          Notification note{summary, body, {}, g_dbus_method_invocation_get_sender(invocation), 0};
          // Only the array is newly allocated; the strings still belong to actions, which must
          // live until they have been copied into the note.
          const gchar** names = g_variant_get_strv(actions, nullptr);
          for (const gchar** a = names; *a != nullptr; ++a) note.actions.push_back(*a);
          g_free(names);
          g_variant_unref(actions);
          std::lock_guard<std::mutex> lock(self->mu_);
          // Records are never removed, so the size gives the next id: with two recorded, the third
          // gets 3. Counting and adding happen under one lock, which keeps the id in step with the
          // position.
          note.id = static_cast<std::uint32_t>(self->notifications_.size() + 1);
          self->notifications_.push_back(note);
          g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", note.id));
        } else {
          g_dbus_method_invocation_return_value(invocation, nullptr);
        }
      },
      nullptr,
      nullptr,
      {}};
  // Both objects are registered before their names are requested, so a program that sees a name
  // appear finds the object behind it.
  const guint watcher = g_dbus_connection_register_object(
      connection_, "/StatusNotifierWatcher", node->interfaces[0], &kVTable, this, nullptr, nullptr);
  const guint notifications =
      g_dbus_connection_register_object(connection_, "/org/freedesktop/Notifications",
                                        node->interfaces[1], &kVTable, this, nullptr, nullptr);
  for (const char* name : {"org.kde.StatusNotifierWatcher", "org.freedesktop.Notifications"}) {
    // Without a tray host the watcher object is still exported, but its name is not requested, so
    // this desktop doesn't announce a watcher.
    if (!tray_host_ && std::string(name) == "org.kde.StatusNotifierWatcher") continue;
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", name, 0u), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
        nullptr, nullptr);
    EXPECT_NE(reply, nullptr) << name;
    if (reply != nullptr) g_variant_unref(reply);
  }
  {
    // Changed under mu_, so the constructor can't miss the wake-up between testing ready_ and
    // going to sleep. It also makes loop_ and connection_, set earlier on this thread, visible to
    // the test's thread.
    std::lock_guard<std::mutex> lock(mu_);
    ready_ = true;
  }
  cv_.notify_all();
  g_main_loop_run(loop_);
  // Reached after the destructor has quit the loop. The objects are unregistered while the
  // connection is still open, and the context goes last because the loop was built on it.
  g_dbus_connection_unregister_object(connection_, watcher);
  g_dbus_connection_unregister_object(connection_, notifications);
  g_dbus_node_info_unref(node);
  g_dbus_connection_close_sync(connection_, nullptr, nullptr);
  g_object_unref(connection_);
  g_main_loop_unref(loop_);
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
}

std::vector<std::string> MenuLabels(const std::vector<MenuEntry>& menu) {
  std::vector<std::string> labels;
  for (const MenuEntry& entry : menu) {
    // A disabled "Quit" becomes "Quit (x)"; a separator gives "---" whatever its label or state.
    labels.push_back(entry.type == "separator" ? "---"
                                               : entry.label + (entry.enabled ? "" : " (x)"));
  }
  return labels;
}

}  // namespace vantrel::testing
