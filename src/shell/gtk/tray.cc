/*
 * Puts an icon in the desktop's tray by exporting an item and its menu on the session D-Bus and
 * registering the item with the tray host. Start exports first, then claims a bus name and watches
 * for the host; the registration goes out once both are there. The icon, tooltip and menu are
 * stored under mu_, and a running tray then signals the change or rebuilds the menu on the UI
 * thread. Clicks come back as method calls that show or hide the attached window near the icon. If
 * no host is there for host_wait_, that window becomes a standalone one.
 */
#include "shell/gtk/tray.h"

#include <gio/gio.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "shell/gtk/window.h"
#include "shell/placement.h"
#include "shell/tooltip.h"

namespace vantrel::shell::gtk {

namespace {

constexpr char kItemPath[] = "/StatusNotifierItem";
constexpr char kMenuPath[] = "/MenuBar";
constexpr char kItemInterface[] = "org.kde.StatusNotifierItem";
constexpr char kWatcherName[] = "org.kde.StatusNotifierWatcher";

// An item the host drops registers again after kRejoinDelay, at most kRejoinsPerWindow times in
// kRejoinWindow.
constexpr std::chrono::seconds kRejoinDelay(1);
constexpr int kRejoinsPerWindow = 3;
constexpr std::chrono::minutes kRejoinWindow(1);

// GDBus checks incoming calls against this description before the handlers in Start see them,
// which is why Activate's arguments are unpacked there without a type check. A property added here
// also needs a branch in the getter, or reading it fails as unknown.
constexpr char kItemXml[] = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="IconAccessibleDesc" type="s" access="read"/>
    <property name="AttentionAccessibleDesc" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// The icon as the item's pixmaps: one ARGB32 image, each pixel A, R, G, B (network byte order).
GVariant* PixmapsOf(const RgbaImage& image) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
  const std::size_t size = static_cast<std::size_t>(image.width) * image.height * 4;
  // The loop below reads whole pixels, so the buffer must hold exactly width * height * 4 bytes: 8
  // for a 2 by 1 image. Any other image gives an empty array, which is also how
  // PixmapsOf(RgbaImage{}) says "no picture".
  if (image.width > 0 && image.height > 0 && image.pixels.size() == size) {
    std::vector<std::uint8_t> argb(size);
    for (std::size_t i = 0; i < size; i += 4) {
      // Alpha moves from last to first: the bytes 10, 20, 30, 40 become 40, 10, 20, 30.
      argb[i] = image.pixels[i + 3];
      argb[i + 1] = image.pixels[i];
      argb[i + 2] = image.pixels[i + 1];
      argb[i + 3] = image.pixels[i + 2];
    }
    // GLib copies the bytes, so argb may go at the end of this block; the builder then takes over
    // the new variant.
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), size, 1);
    g_variant_builder_add(&builder, "(ii@ay)", image.width, image.height, bytes);
  }
  return g_variant_builder_end(&builder);
}

// dbusmenu reads "_" as a mnemonic mark: a literal one is doubled.
std::string MenuLabel(const std::string& label) {
  // "save_all" becomes "save__all", which the host shows with one underscore.
  std::string out;
  for (const char c : label) {
    out += c;
    if (c == '_') out += '_';
  }
  return out;
}

// What a menu entry needs when it is clicked. Each connected entry has its own, deleted by
// FreeMenuAction when the connection goes, so a replaced menu frees its actions. The task group is
// only pointed to and must outlive the menu.
struct MenuAction {
  TaskGroup* tasks;
  std::function<void()> action;
};

void RunMenuAction(DbusmenuMenuitem*, guint, gpointer data) {
  const auto* entry = static_cast<MenuAction*>(data);
  entry->tasks->Spawn(entry->action);  // never on the UI thread
}

void FreeMenuAction(gpointer data, GClosure*) {
  delete static_cast<MenuAction*>(data);  // NOLINT: owned by the signal connection
}

}  // namespace

// What lives from a successful Start until Stop. The D-Bus callbacks and the rejoin timer hold a
// raw pointer to it, so they must be detached or cancelled before it is deleted. It has no
// destructor of its own: the GLib objects are released by hand.
struct SniTray::Bus {
  GDBusConnection* connection = nullptr;
  GDBusNodeInfo* node = nullptr;
  DbusmenuServer* menu = nullptr;
  GCancellable* cancellable = g_cancellable_new();  // cancelled when the tray stops
  SniTray* tray = nullptr;
  std::string service;
  guint object_id = 0;
  guint owner_id = 0;
  guint watch_id = 0;
  guint dropped_id = 0;               // the host's StatusNotifierItemUnregistered
  UiClock::TimerId rejoin_timer = 0;  // a registration again, due
  UiClock::TimePoint rejoin_window_start;
  int rejoins_in_window = 0;
  bool name_owned = false;
  bool host_present = false;
  bool warned = false;
  std::function<void()> settled;  // run once, then cleared

  // The start counts as settled at the first outcome: an answer to the registration, a lost name,
  // an absent host or a failed export. The function is moved out and cleared before it runs, so
  // later outcomes, or one reached from inside it, find nothing to run.
  void Settle() {
    if (!settled) return;
    const std::function<void()> run = std::move(settled);
    settled = nullptr;
    run();
  }

  // The name and the host are reported by separate callbacks, in either order, and both call this.
  // If the name comes first, that call returns here and the host's appearance sends the
  // registration.
  void Register() {
    if (!name_owned || !host_present) return;
    g_dbus_connection_call(connection, kWatcherName, "/StatusNotifierWatcher", kWatcherName,
                           "RegisterStatusNotifierItem", g_variant_new("(s)", service.c_str()),
                           nullptr, G_DBUS_CALL_FLAGS_NONE, -1, cancellable, OnRegistered, this);
  }

  static void OnRegistered(GObject* source, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply != nullptr) g_variant_unref(reply);
    // This test has to come before `data` is used: after Stop the pointer may lead to a deleted
    // Bus.
    if (error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
      g_error_free(error);  // the tray has stopped: its bus state is gone
      return;
    }
    if (error != nullptr) {
      std::fprintf(stderr, "vantrel: the tray host refused the tray item: %s\n", error->message);
      g_error_free(error);
    }
    static_cast<Bus*>(data)->Settle();
  }

  static void OnNameAcquired(GDBusConnection*, const gchar*, gpointer data) {
    auto* bus = static_cast<Bus*>(data);
    bus->name_owned = true;
    bus->Register();
  }
  // GDBus also reports a name that could not be acquired at all this way, so the start settles
  // here instead of waiting for a registration that will not be sent.
  static void OnNameLost(GDBusConnection*, const gchar*, gpointer data) {
    auto* bus = static_cast<Bus*>(data);
    bus->name_owned = false;
    bus->Settle();
  }
  static void OnHostAppeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
    auto* bus = static_cast<Bus*>(data);
    bus->host_present = true;
    bus->Register();  // again after every restart of the host
    bus->tray->HostAppeared();
  }
  // Whether a name the host gives an item is this item's: its service name, or its connection's
  // unique name followed by its object path (KDE's hosts) or by "@" and the path (GNOME's).
  bool IsThisItem(std::string_view item) const {
    if (item == service) return true;
    const std::string_view unique = g_dbus_connection_get_unique_name(connection);
    // For the unique name ":1.42", both ":1.42/StatusNotifierItem" and ":1.42@/StatusNotifierItem"
    // match. ":1.421/StatusNotifierItem" shares the prefix, but its rest is
    // "1/StatusNotifierItem", so another connection's item is not taken for this one.
    if (item.size() <= unique.size() || item.substr(0, unique.size()) != unique) return false;
    const std::string_view rest = item.substr(unique.size());
    return rest == kItemPath || rest == std::string("@") + kItemPath;
  }

  // The host dropped the item while both still run: GNOME's AppIndicator extension does so when
  // its own set-up of a new item fails, a race on its side, and the icon would be gone for good.
  // The item registers again a second later, at most three times a minute, so that a host that
  // keeps dropping it is not asked in a loop.
  static void OnItemDropped(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                            const gchar*, GVariant* parameters, gpointer data) {
    auto* bus = static_cast<Bus*>(data);
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(s)"))) return;
    const gchar* item = nullptr;
    g_variant_get(parameters, "(&s)", &item);
    // A drop reported while a registration is already due adds nothing: one timer covers both, and
    // the count does not rise.
    if (!bus->IsThisItem(item) || bus->rejoin_timer != 0) return;
    UiClock& clock = *bus->tray->clock_;
    const UiClock::TimePoint now = clock.Now();
    // The minute runs from the first counted drop and does not slide. After drops at 0, 10 and 20
    // s, one at 30 s is ignored; one at 60 s or later starts a new minute with the count at 0.
    if (bus->rejoins_in_window == 0 || now - bus->rejoin_window_start >= kRejoinWindow) {
      bus->rejoin_window_start = now;
      bus->rejoins_in_window = 0;
    }
    if (bus->rejoins_in_window >= kRejoinsPerWindow) return;
    ++bus->rejoins_in_window;
    bus->rejoin_timer = clock.After(kRejoinDelay, [bus] {
      // Cleared before registering, so that the next drop can set a timer again.
      bus->rejoin_timer = 0;
      bus->Register();
    });
  }

  // GDBus also calls this at the start of the watch when the name has no owner, so a desktop
  // without a tray host is noticed here too. The message is printed once for each Start, however
  // often the host goes.
  static void OnHostVanished(GDBusConnection*, const gchar*, gpointer data) {
    auto* bus = static_cast<Bus*>(data);
    bus->host_present = false;
    bus->tray->HostVanished();
    if (!bus->warned) {
      bus->warned = true;
      std::fprintf(stderr, "vantrel: no tray host found (no %s on the session bus)\n",
                   kWatcherName);
    }
    bus->Settle();
  }
};

SniTray::SniTray(std::string id, UiThread& ui, TaskGroup& tasks, std::shared_ptr<UiClock> clock,
                 std::optional<std::chrono::milliseconds> host_wait, std::function<void()> quit,
                 std::function<Gui*()> gui)
    : id_(std::move(id)),
      ui_(ui),
      tasks_(tasks),
      clock_(std::move(clock)),
      host_wait_(host_wait),
      quit_(std::move(quit)),
      gui_(std::move(gui)) {}

SniTray::~SniTray() { Stop(); }

// Before Start a setter only stores its value, which the host reads after registering. bus_ is
// tested again on the UI thread, because Stop may have run after started_ was read.
void SniTray::Apply(const std::function<void()>& apply) {
  if (!started_.load()) return;
  ui_.InvokeSync([&] {
    if (bus_) apply();
  });
}

void SniTray::SetIcon(const RgbaImage& image) {
  {
    MutexLock lock(mu_);
    icon_ = image;
  }
  Apply([this] { EmitSignal("NewIcon"); });
}

void SniTray::SetTooltip(const std::string& text) {
  {
    MutexLock lock(mu_);
    tooltip_ = CutUtf16(text, kTooltipUnits);
  }
  Apply([this] { EmitSignal("NewToolTip"); });
}

// The lock must be released before Apply: RebuildMenu takes mu_ on the UI thread while this thread
// waits for it, so holding it here would block both. The other setters keep to the same order.
void SniTray::SetMenu(Menu menu) {
  {
    MutexLock lock(mu_);
    menu_ = std::move(menu);
  }
  Apply([this] { RebuildMenu(); });
}

// The window is not owned and must stay valid while it is attached. Null detaches it: the methods
// that use attached_ then have no window to act on.
void SniTray::AttachWindow(Window* window, int offset) {
  {
    MutexLock lock(mu_);
    attached_ = window;
    offset_ = offset;
  }
  if (auto* popup = dynamic_cast<GtkShellWindow*>(window)) {
    ui_.InvokeSync([popup] { popup->SetTrayPopup(true); });
  }
}

void SniTray::ShowAttached() {
  ui_.InvokeSync([this] {
    Gui* gui = StartedGui();
    if (gui == nullptr) return;
    // Uses the last known place of the icon, else the pointer's place, else the origin of the
    // screen.
    ShowAttachedAt(*gui, icon_at_.value_or(gui->PointerPosition().value_or(Point{})));
  });
}

void SniTray::OnRightClick(std::function<void()> handler) {
  MutexLock lock(mu_);
  right_click_ = std::move(handler);
}

void SniTray::OnNoHost(std::function<void()> handler) {
  MutexLock lock(mu_);
  no_host_ = std::move(handler);
}

void SniTray::Start(std::function<void()> settled) {
  if (bus_) return;
  GError* error = nullptr;
  GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (connection == nullptr) {
    std::fprintf(stderr, "vantrel: no tray host found (no session bus: %s)\n", error->message);
    g_error_free(error);
    // Without a session bus there can be no host, so the same wait for the standalone window
    // begins. No Bus exists to hold `settled`, so it is run directly.
    HostVanished();
    if (settled) settled();
    return;
  }
  auto bus = std::make_unique<Bus>();
  bus->tray = this;
  bus->connection = connection;
  bus->settled = std::move(settled);
  bus->node = g_dbus_node_info_new_for_xml(kItemXml, nullptr);
  // The process id keeps two running programs apart: process 4321 asks for
  // "org.kde.StatusNotifierItem-4321-1".
  bus->service = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";

  static const GDBusInterfaceVTable kVTable = {
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
         GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        auto* tray = static_cast<SniTray*>(data);
        const std::string name = method;
        if (name == "Activate") {
          gint32 x = 0, y = 0;
          g_variant_get(parameters, "(ii)", &x, &y);
          tray->Activate(x, y);
        } else if (name == "ContextMenu") {
          tray->MenuOpening();
        }
        // SecondaryActivate and Scroll do nothing here but are answered too; without a reply the
        // caller would wait until its call timed out.
        g_dbus_method_invocation_return_value(invocation, nullptr);
      },
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
         GError** error, gpointer data) -> GVariant* {
        auto* tray = static_cast<SniTray*>(data);
        const std::string name = property;
        MutexLock lock(tray->mu_);
        if (name == "Category") return g_variant_new_string("ApplicationStatus");
        if (name == "Id" || name == "Title") return g_variant_new_string(tray->id_.c_str());
        if (name == "Status") return g_variant_new_string("Active");
        if (name == "WindowId") return g_variant_new_int32(0);
        if (name == "IconPixmap") return PixmapsOf(tray->icon_);
        // Tells the host that the item is more than a menu, so a plain click should come as
        // Activate.
        if (name == "ItemIsMenu") return g_variant_new_boolean(FALSE);
        if (name == "Menu") return g_variant_new_object_path(kMenuPath);
        if (name == "ToolTip") {
          return g_variant_new("(s@a(iiay)ss)", "", PixmapsOf(RgbaImage{}), tray->tooltip_.c_str(),
                               "");
        }
        // No themed icons, overlay or attention state: empty, for hosts that ask all the same.
        // Without an accessible description, hosts name the icon by its title.
        if (name == "IconName" || name == "IconThemePath" || name == "OverlayIconName" ||
            name == "AttentionIconName" || name == "AttentionMovieName" ||
            name == "IconAccessibleDesc" || name == "AttentionAccessibleDesc") {
          return g_variant_new_string("");
        }
        if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") {
          return PixmapsOf(RgbaImage{});
        }
        g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
        return nullptr;
      },
      nullptr,
      {}};
  // The object is exported before the name is claimed, so a host that learns of the item can read
  // its properties at once.
  bus->object_id = g_dbus_connection_register_object(
      connection, kItemPath, bus->node->interfaces[0], &kVTable, this, nullptr, &error);
  if (bus->object_id == 0) {
    // bus_ is still empty and started_ false at this point, so Stop would not release these
    // objects; they are released here.
    std::fprintf(stderr, "vantrel: cannot export the tray item: %s\n", error->message);
    g_error_free(error);
    g_dbus_node_info_unref(bus->node);
    g_object_unref(bus->cancellable);
    g_object_unref(connection);
    bus->Settle();
    return;
  }
  // The path must be the one the Menu property gives, since that is where the host looks for the
  // menu.
  bus->menu = dbusmenu_server_new(kMenuPath);
  // Must come before RebuildMenu, which hands the new menu to bus_->menu.
  bus_ = std::move(bus);
  started_.store(true);
  RebuildMenu();
  Bus* raw = bus_.get();
  raw->owner_id =
      g_bus_own_name_on_connection(connection, raw->service.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                                   Bus::OnNameAcquired, Bus::OnNameLost, raw, nullptr);
  raw->watch_id =
      g_bus_watch_name_on_connection(connection, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                     Bus::OnHostAppeared, Bus::OnHostVanished, raw, nullptr);
  raw->dropped_id = g_dbus_connection_signal_subscribe(
      connection, kWatcherName, kWatcherName, "StatusNotifierItemUnregistered",
      "/StatusNotifierWatcher", nullptr, G_DBUS_SIGNAL_FLAGS_NONE, Bus::OnItemDropped, raw,
      nullptr);
}

// Undoes Start on the UI thread and may run again, as the destructor does after an explicit Stop:
// the second run finds no bus_. The timers are cancelled whether or not one is set, so Cancel must
// accept an id of 0.
void SniTray::Stop() {
  started_.store(false);
  clock_->Cancel(host_wait_timer_);
  host_wait_timer_ = 0;
  if (!bus_) return;
  g_cancellable_cancel(bus_->cancellable);  // a registration still under way is dropped
  g_object_unref(bus_->cancellable);
  g_dbus_connection_signal_unsubscribe(bus_->connection, bus_->dropped_id);
  clock_->Cancel(bus_->rejoin_timer);
  g_bus_unwatch_name(bus_->watch_id);
  g_bus_unown_name(bus_->owner_id);
  g_dbus_connection_unregister_object(bus_->connection, bus_->object_id);
  g_object_unref(bus_->menu);
  g_dbus_node_info_unref(bus_->node);
  // Sends what is still queued, such as the release of the name, since the program may end right
  // after this.
  g_dbus_connection_flush_sync(bus_->connection, nullptr, nullptr);
  g_object_unref(bus_->connection);
  // Comes last, once the callbacks and the timer that point to the Bus have been detached.
  bus_.reset();
}

// Runs each time a host appears. It ends the wait for one, and if the window already stands alone,
// turns it back into a tray window.
void SniTray::HostAppeared() {
  clock_->Cancel(host_wait_timer_);
  host_wait_timer_ = 0;
  if (!standalone_) return;
  standalone_ = false;
  Window* window;
  {
    MutexLock lock(mu_);
    window = attached_;
  }
  if (auto* attached = dynamic_cast<GtkShellWindow*>(window))
    attached->SetStandalone(false, nullptr);
}

void SniTray::HostVanished() {
  // Without host_wait_ the window never stands alone. A running wait is not started afresh. With a
  // wait of 5 s, a host that goes at 0 s, returns at 3 s and goes again at 4 s leads to the
  // standalone window at 9 s.
  if (!host_wait_.has_value() || host_wait_timer_ != 0 || standalone_) return;
  host_wait_timer_ = clock_->After(*host_wait_, [this] {
    host_wait_timer_ = 0;
    StandAlone();
  });
}

void SniTray::StandAlone() {
  standalone_ = true;
  std::fprintf(stderr,
               "vantrel: the desktop shows no tray icons (no %s on the session bus); the panel is "
               "shown as a window, and closing it ends the program. On GNOME, the AppIndicator "
               "extension (gnome-shell-extension-appindicator) shows tray icons.\n",
               kWatcherName);
  Window* window;
  std::function<void()> handler;
  {
    MutexLock lock(mu_);
    window = attached_;
    handler = no_host_;
  }
  if (handler) tasks_.Spawn(handler);  // never on the UI thread
  if (window == nullptr) return;
  // Done before Show, so the window is already standalone when it appears.
  if (auto* attached = dynamic_cast<GtkShellWindow*>(window)) attached->SetStandalone(true, quit_);
  window->Show();
  window->Focus();
}

// Goes to every listener on the bus and carries no value: the host reads the changed property
// again through the getter in Start.
void SniTray::EmitSignal(const char* name) {
  g_dbus_connection_emit_signal(bus_->connection, nullptr, kItemPath, kItemInterface, name, nullptr,
                                nullptr);
}

// Builds a whole new tree from a copy of menu_ and swaps it in as the root, so no entry is changed
// in place. Needs bus_, and runs on the UI thread.
void SniTray::RebuildMenu() {
  Menu menu;
  {
    MutexLock lock(mu_);
    menu = menu_;
  }
  DbusmenuMenuitem* root = dbusmenu_menuitem_new();
  // A host may announce an opening by this signal, by the "opened" event below or by a ContextMenu
  // call, so all three lead to MenuOpening.
  g_signal_connect_swapped(root, DBUSMENU_MENUITEM_SIGNAL_ABOUT_TO_SHOW,
                           G_CALLBACK(+[](SniTray* tray) { tray->MenuOpening(); }), this);
  g_signal_connect(root, DBUSMENU_MENUITEM_SIGNAL_EVENT "::opened",
                   G_CALLBACK(+[](DbusmenuMenuitem*, gchar*, GVariant*, guint, gpointer data) {
                     static_cast<SniTray*>(data)->MenuOpening();
                     return FALSE;
                   }),
                   this);
  for (const MenuItem& item : menu) {
    DbusmenuMenuitem* entry = dbusmenu_menuitem_new();
    if (item.separator) {
      dbusmenu_menuitem_property_set(entry, DBUSMENU_MENUITEM_PROP_TYPE, "separator");
    } else {
      dbusmenu_menuitem_property_set(entry, DBUSMENU_MENUITEM_PROP_LABEL,
                                     MenuLabel(item.label).c_str());
      dbusmenu_menuitem_property_set_bool(entry, DBUSMENU_MENUITEM_PROP_ENABLED, item.enabled);
      if (item.action) {
        g_signal_connect_data(entry, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
                              G_CALLBACK(RunMenuAction),
                              new MenuAction{&tasks_, item.action},  // NOLINT: owned by GLib
                              FreeMenuAction, GConnectFlags(0));
      }
    }
    dbusmenu_menuitem_child_append(root, entry);
    // The parent holds its own reference to the entry, as the server does to the root, so the ones
    // from creation are given up.
    g_object_unref(entry);
  }
  dbusmenu_server_set_root(bus_->menu, root);
  g_object_unref(root);
}

// The window and the handler are copied and the lock released before either is used, so the
// handler may itself call SetMenu or another setter.
void SniTray::MenuOpening() {
  Window* window;
  std::function<void()> handler;
  {
    MutexLock lock(mu_);
    window = attached_;
    handler = right_click_;
  }
  // The menu opens on a click on the icon: the pointer is on it. GTK starts now if no window did
  // yet (an entry of the menu may show one, attached where the icon is); without it the pointer
  // is not known.
  Gui* gui = StartedGui();
  if (const std::optional<Point> pointer = gui != nullptr ? gui->PointerPosition() : std::nullopt) {
    const std::optional<MonitorArea> area = gui->MonitorAt(*pointer);
    // A menu opened from the keyboard can leave the pointer elsewhere on the screen; then the
    // earlier place of the icon is kept.
    if (area.has_value() && PointOnTaskbar(area->geometry, area->work_area, *pointer)) {
      icon_at_ = *pointer;
    }
  }
  if (window != nullptr && window->IsVisible()) window->Hide();
  if (handler) handler();
}

void SniTray::Activate(int x, int y) {
  Window* window;
  {
    MutexLock lock(mu_);
    window = attached_;
  }
  if (window == nullptr) return;
  // The window is about to be shown, placed on the screen: GTK starts now if no window did yet.
  Gui* gui = StartedGui();
  if (gui == nullptr) return;
  const Point click{x, y};
  const std::optional<MonitorArea> area = gui->MonitorAt(click);
  // A point where the icon cannot be: the host does not say where the click was. The pointer is.
  const bool on_icon = area.has_value() && PointOnTaskbar(area->geometry, area->work_area, click);
  icon_at_ = on_icon ? click : gui->PointerPosition().value_or(click);
  // A click toggles the window. The icon's place has been stored by now even if this click only
  // hides it, so a later ShowAttached can use it.
  if (window->IsVisible()) {
    window->Hide();
    return;
  }
  ShowAttachedAt(*gui, *icon_at_);
}

// Null when there is no function to ask or when it has no GUI to give, so callers must test the
// result.
Gui* SniTray::StartedGui() { return gui_ ? gui_() : nullptr; }

void SniTray::ShowAttachedAt(Gui& gui, Point icon) {
  Window* window;
  int offset;
  {
    MutexLock lock(mu_);
    window = attached_;
    offset = offset_;
  }
  if (window == nullptr) return;
  const auto* attached = dynamic_cast<GtkShellWindow*>(window);
  const std::optional<MonitorArea> area = gui.MonitorAt(icon);
  // With no monitor at the icon's point, or a window of another kind, the window is shown wherever
  // it already is. Otherwise its place is worked out from the size in its options and set before
  // Show, so it does not appear elsewhere first.
  if (attached != nullptr && area.has_value()) {
    const Point place = PlaceAttachedWindow(
        area->work_area, TaskbarEdge(area->geometry, area->work_area, icon), icon,
        attached->options().width, attached->options().height, offset, false);
    window->SetPosition(place.x, place.y);
  }
  window->Show();
  window->Focus();
}

}  // namespace vantrel::shell::gtk
