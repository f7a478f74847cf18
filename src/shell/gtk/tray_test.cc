// The tray item on a private session bus, seen by a watcher of the test's own.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>

#include "bus_names.h"
#include "shell/gtk/testing/display_test_support.h"
#include "shell/gtk/testing/manual_ui_clock.h"
#include "sni_host.h"
#include "trayicon/glyph.h"

namespace vantrel::shell::gtk {
namespace {

constexpr char kWatcherXml[] = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  </interface>
</node>)";

// A StatusNotifierWatcher on its own connection: records every registration. Its methods run on
// the thread that made it (the UI thread, inside the application's loop).
class TestWatcher {
 public:
  explicit TestWatcher(const std::string& address) {
    GError* error = nullptr;
    connection_ = testing::ConnectToBus(address, &error);
    EXPECT_NE(connection_, nullptr) << (error ? error->message : "");
    node_ = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
    static const GDBusInterfaceVTable kVTable = {
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
           GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
          auto* self = static_cast<TestWatcher*>(data);
          const gchar* service = nullptr;
          g_variant_get(parameters, "(&s)", &service);
          {
            std::lock_guard<std::mutex> lock(self->mu_);
            self->registrations_.push_back(service);
          }
          if (self->on_register) self->on_register();
          g_dbus_method_invocation_return_value(invocation, nullptr);
        },
        nullptr,
        nullptr,
        {}};
    object_id_ =
        g_dbus_connection_register_object(connection_, "/StatusNotifierWatcher",
                                          node_->interfaces[0], &kVTable, this, nullptr, nullptr);
    Own();
  }
  ~TestWatcher() {
    if (owner_id_ != 0) g_bus_unown_name(owner_id_);
    g_dbus_connection_unregister_object(connection_, object_id_);
    g_dbus_node_info_unref(node_);
    g_object_unref(connection_);
  }

  // The host goes away and comes back (on the UI thread).
  void Own() {
    owner_id_ = g_bus_own_name_on_connection(connection_, "org.kde.StatusNotifierWatcher",
                                             G_BUS_NAME_OWNER_FLAGS_NONE, nullptr, nullptr, nullptr,
                                             nullptr);
  }
  void Disown() {
    g_bus_unown_name(owner_id_);
    owner_id_ = 0;
  }

  // The host drops an item, as it says so (StatusNotifierItemUnregistered with the item's name).
  void Drop(const std::string& item) {
    GError* error = nullptr;
    g_dbus_connection_emit_signal(connection_, nullptr, "/StatusNotifierWatcher",
                                  "org.kde.StatusNotifierWatcher", "StatusNotifierItemUnregistered",
                                  g_variant_new("(s)", item.c_str()), &error);
    EXPECT_EQ(error, nullptr) << error->message;
    g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
  }
  std::string UniqueName() const { return g_dbus_connection_get_unique_name(connection_); }
  // Returns once the item has handled all that the host sent it before (a property read
  // answered after them). Any thread.
  void Settle(const std::string& service) {
    GVariant* id = Property(service, "Id");
    ASSERT_NE(id, nullptr);
    g_variant_unref(id);
  }

  // Runs at each registration, before it is answered (on the UI thread). Set before the loop runs.
  std::function<void()> on_register;

  std::vector<std::string> registrations() const {
    std::lock_guard<std::mutex> lock(mu_);
    return registrations_;
  }

  // A call to the tray item, as a host makes it (any thread).
  GVariant* Call(const std::string& service, const char* path, const char* interface,
                 const char* method, GVariant* parameters) {
    return testing::CallItem(connection_, service, path, interface, method, parameters, 10000);
  }
  GVariant* Property(const std::string& service, const char* name) {
    return testing::ItemProperty(connection_, service, name, 10000);
  }
  std::vector<testing::MenuEntry> Menu(const std::string& service) {
    return testing::ReadMenu(connection_, service, 10000);
  }

 private:
  GDBusConnection* connection_ = nullptr;
  GDBusNodeInfo* node_ = nullptr;
  guint object_id_ = 0;
  guint owner_id_ = 0;
  mutable std::mutex mu_;
  std::vector<std::string> registrations_;  // REQUIRES: mu_ held
};

// The menu as a host reads it: GetLayout of the root, one level.
std::vector<testing::MenuEntry> ReadMenu(TestWatcher& host, const std::string& service) {
  return host.Menu(service);
}

// Where the window is on the screen (its frame's origin).
std::pair<int, int> RootOrigin(Application& app, Window* window) {
  std::pair<int, int> at;
  app.InvokeSync([&] {
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(NativeWindow(window)));
    gdk_window_get_root_origin(gdk_window, &at.first, &at.second);
  });
  return at;
}

// A left click on the tray item at (x, y), as a host reports it.
void Activate(TestWatcher& host, const std::string& service, int x, int y) {
  GVariant* reply = host.Call(service, "/StatusNotifierItem", "org.kde.StatusNotifierItem",
                              "Activate", g_variant_new("(ii)", x, y));
  if (reply != nullptr) g_variant_unref(reply);
}

class TrayTest : public ::testing::Test {
 protected:
  const std::string& address() const { return bus_.address(); }

  // The tray's own connection is the session bus of the process, which it keeps.
  testing::PrivateBus bus_{testing::BusEnd::kLeaveConnections};
};

TEST_F(TrayTest, RegistersAndShowsIconTooltipAndMenu) {
  Harness harness;
  Application& app = harness.app();
  Window* panel = app.NewWindow(PanelOptions("/index.html"));
  Tray* tray = app.NewTray();
  // Set before the loop runs: only recorded, shown once the tray starts.
  tray->SetIcon(trayicon::FramePixels("failed", 0));
  tray->AttachWindow(panel, 8);
  std::atomic<int> refreshes{0};
  std::atomic<bool> action_on_ui{false};
  const auto ui_thread = std::this_thread::get_id();
  tray->SetMenu({{"账号：alice_b", false, false, nullptr},
                 {"成功 1 · 失败 1 · 运行中 0", false, false, nullptr},
                 MenuItem::Separator(),
                 {"立即刷新", true, false,
                  [&] {
                    action_on_ui = std::this_thread::get_id() == ui_thread;
                    ++refreshes;
                  }},
                 MenuItem::Separator(),
                 {"退出", true, false, [&] { app.Quit(); }}});
  TestWatcher host(address());
  const std::string service = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";

  harness.Run([&] {
    ASSERT_TRUE(WaitUntil([&] { return !host.registrations().empty(); }));
    EXPECT_EQ(host.registrations(), std::vector<std::string>{service});

    // The icon: the glyph as ARGB32, A R G B per pixel.
    GVariant* pixmaps = host.Property(service, "IconPixmap");
    ASSERT_NE(pixmaps, nullptr);
    ASSERT_EQ(g_variant_n_children(pixmaps), 1u);
    gint32 width = 0, height = 0;
    GVariant* bytes = nullptr;
    g_variant_get_child(pixmaps, 0, "(ii@ay)", &width, &height, &bytes);
    EXPECT_EQ(width, 18);
    EXPECT_EQ(height, 18);
    gsize size = 0;
    const auto* argb = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes, &size, 1));
    ASSERT_EQ(size, 18u * 18u * 4u);
    const RgbaImage glyph = trayicon::FramePixels("failed", 0);
    int opaque_red = 0;
    for (int pixel : {0, 9 * 18 + 2, 9 * 18 + 9, 17 * 18 + 17, 4 * 18 + 9}) {
      const std::uint8_t* want = &glyph.pixels[pixel * 4];
      const std::uint8_t* got = &argb[pixel * 4];
      EXPECT_EQ(got[0], want[3]) << "alpha of pixel " << pixel;
      EXPECT_EQ(got[1], want[0]) << "red of pixel " << pixel;
      EXPECT_EQ(got[2], want[1]) << "green of pixel " << pixel;
      EXPECT_EQ(got[3], want[2]) << "blue of pixel " << pixel;
    }
    for (gsize i = 0; i < size; i += 4) {
      if (argb[i] == 0xff && argb[i + 1] > 0xc0 && argb[i + 2] < 0x60) ++opaque_red;
    }
    EXPECT_GT(opaque_red, 10);  // the red glyph of a failed build is there
    g_variant_unref(bytes);
    g_variant_unref(pixmaps);

    // The tooltip: the notification area shows at most 127 UTF-16 units.
    const std::string long_text = std::string(120, 'x') + "失败失败失败失败失败";
    tray->SetTooltip(long_text);
    GVariant* tooltip = host.Property(service, "ToolTip");
    ASSERT_NE(tooltip, nullptr);
    const gchar* title = nullptr;
    g_variant_get(tooltip, "(&s@a(iiay)&s&s)", nullptr, nullptr, &title, nullptr);
    EXPECT_EQ(std::string(title), std::string(120, 'x') + "失败失败失败失");
    g_variant_unref(tooltip);

    GVariant* menu_path = host.Property(service, "Menu");
    ASSERT_NE(menu_path, nullptr);
    EXPECT_STREQ(g_variant_get_string(menu_path, nullptr), "/MenuBar");
    g_variant_unref(menu_path);
    GVariant* is_menu = host.Property(service, "ItemIsMenu");
    ASSERT_NE(is_menu, nullptr);
    EXPECT_FALSE(g_variant_get_boolean(is_menu));
    g_variant_unref(is_menu);

    const auto menu = ReadMenu(host, service);
    ASSERT_EQ(menu.size(), 6u);
    EXPECT_EQ(menu[0].label, "账号：alice__b");  // "_" doubled: not a mnemonic
    EXPECT_FALSE(menu[0].enabled);
    EXPECT_EQ(menu[1].label, "成功 1 · 失败 1 · 运行中 0");
    EXPECT_FALSE(menu[1].enabled);
    EXPECT_EQ(menu[2].type, "separator");
    EXPECT_EQ(menu[3].label, "立即刷新");
    EXPECT_TRUE(menu[3].enabled);
    EXPECT_EQ(menu[4].type, "separator");
    EXPECT_EQ(menu[5].label, "退出");

    // A click on an entry runs its action on a task of its own.
    GVariant* clicked =
        host.Call(service, "/MenuBar", "com.canonical.dbusmenu", "Event",
                  g_variant_new("(isvu)", menu[3].id, "clicked", g_variant_new_int32(0), 0u));
    if (clicked != nullptr) g_variant_unref(clicked);
    EXPECT_TRUE(WaitUntil([&] { return refreshes.load() == 1; }));
    EXPECT_FALSE(action_on_ui.load());

    // A new menu replaces the old one.
    tray->SetMenu({{"设置…", true, false, nullptr}});
    const auto replaced = ReadMenu(host, service);
    ASSERT_EQ(replaced.size(), 1u);
    EXPECT_EQ(replaced[0].label, "设置…");
  });
}

// Hosts read every property of the item, one by one or all at once, and log those missing.
TEST_F(TrayTest, AnswersEveryPropertyHostsAskFor) {
  Harness harness;
  Application& app = harness.app();
  Tray* tray = app.NewTray();
  tray->SetIcon(trayicon::FramePixels("success", 0));
  TestWatcher host(address());
  const std::string service = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
  struct Want {
    const char* name;
    const char* type;
    const char* value;  // the printed value; nullptr: not checked
  };
  const Want wants[] = {
      {"Category", "s", "'ApplicationStatus'"},
      {"Status", "s", "'Active'"},
      {"IconName", "s", "''"},
      {"IconThemePath", "s", "''"},
      {"IconPixmap", "a(iiay)", nullptr},
      {"OverlayIconName", "s", "''"},
      {"OverlayIconPixmap", "a(iiay)", "@a(iiay) []"},
      {"AttentionIconName", "s", "''"},
      {"AttentionIconPixmap", "a(iiay)", "@a(iiay) []"},
      {"AttentionMovieName", "s", "''"},
      {"IconAccessibleDesc", "s", "''"},
      {"AttentionAccessibleDesc", "s", "''"},
      {"ToolTip", "(sa(iiay)ss)", nullptr},
      {"ItemIsMenu", "b", "false"},
      {"Menu", "o", "objectpath '/MenuBar'"},
  };

  harness.Run([&] {
    ASSERT_TRUE(WaitUntil([&] { return !host.registrations().empty(); }));
    for (const Want& want : wants) {
      GVariant* value = host.Property(service, want.name);
      ASSERT_NE(value, nullptr) << want.name;
      EXPECT_STREQ(g_variant_get_type_string(value), want.type) << want.name;
      if (want.value != nullptr) {
        gchar* printed = g_variant_print(value, TRUE);
        EXPECT_STREQ(printed, want.value) << want.name;
        g_free(printed);
      }
      g_variant_unref(value);
    }

    GVariant* all = host.Call(service, "/StatusNotifierItem", "org.freedesktop.DBus.Properties",
                              "GetAll", g_variant_new("(s)", "org.kde.StatusNotifierItem"));
    ASSERT_NE(all, nullptr);
    GVariant* dict = g_variant_get_child_value(all, 0);
    for (const Want& want : wants) {
      GVariant* value = g_variant_lookup_value(dict, want.name, nullptr);
      EXPECT_NE(value, nullptr) << want.name << " missing from GetAll";
      if (value != nullptr) g_variant_unref(value);
    }
    g_variant_unref(dict);
    g_variant_unref(all);
  });
}

// How many GTK windows exist (shown or not). On the UI thread.
int Toplevels() {
  GList* windows = gtk_window_list_toplevels();
  const int count = static_cast<int>(g_list_length(windows));
  g_list_free(windows);
  return count;
}

// At start the tray item registers without GTK: no display is opened and no window made until a
// window is first shown, which then is the only one made.
TEST_F(TrayTest, ItemIsRegisteredWithoutGtkWhichTheFirstWindowShownStarts) {
  Harness harness;
  Application& app = harness.app();
  Window* panel = app.NewWindow(PanelOptions("/index.html"));
  Window* settings = app.NewWindow(SettingsOptions("/index.html"));
  Tray* tray = app.NewTray();
  tray->AttachWindow(panel, 8);
  TestWatcher host(address());
  std::atomic<int> windows_at_registration{-1};
  host.on_register = [&] { windows_at_registration.store(Toplevels()); };

  struct Seen {
    bool display = true;  // whether GTK had opened the display
    int windows = -1;     // GTK windows made
  };
  const auto seen = [&] {
    Seen now;
    app.InvokeSync([&] {
      now.display = gdk_display_get_default() != nullptr;
      now.windows = Toplevels();
    });
    return now;
  };
  Seen before, after;
  harness.Run([&] {
    ASSERT_TRUE(WaitUntil([&] { return !host.registrations().empty(); }));
    EXPECT_EQ(windows_at_registration.load(), 0);
    app.InvokeSync([] {});  // the loop has run on past the registration
    before = seen();
    settings->Show();
    EXPECT_TRUE(settings->IsVisible());
    after = seen();
    EXPECT_FALSE(panel->IsVisible());
  });
  EXPECT_FALSE(before.display);
  EXPECT_EQ(before.windows, 0);
  EXPECT_TRUE(after.display);
  EXPECT_EQ(after.windows, 1);
}

TEST_F(TrayTest, LeftClickTogglesThePanelNextToTheClick) {
  Harness harness;
  Application& app = harness.app();
  Window* panel = app.NewWindow(PanelOptions("/index.html"));
  Tray* tray = app.NewTray();
  tray->AttachWindow(panel, 8);
  std::atomic<int> right_clicks{0};
  tray->OnRightClick([&] { ++right_clicks; });
  tray->SetMenu({{"退出", true, false, nullptr}});
  TestWatcher host(address());
  const std::string service = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";

  const auto position = [&] { return RootOrigin(app, panel); };
  const auto activate = [&](int x, int y) { Activate(host, service, x, y); };

  harness.Run([&] {
    ASSERT_TRUE(WaitUntil([&] { return !host.registrations().empty(); }));
    // The screen is 1280 × 800 with no panel reserving space: the nearest edge is the taskbar's.
    activate(640, 795);  // bottom
    ASSERT_TRUE(panel->IsVisible());
    EXPECT_TRUE(WaitUntil([&] { return position() == std::make_pair(440, 232); }))
        << position().first << "," << position().second;
    activate(640, 795);
    EXPECT_FALSE(panel->IsVisible());

    activate(1275, 300);  // right
    EXPECT_TRUE(WaitUntil([&] { return position() == std::make_pair(872, 20); }))
        << position().first << "," << position().second;
    activate(1275, 300);
    EXPECT_FALSE(panel->IsVisible());

    // Activate(0, 0): the click is where the pointer is.
    app.InvokeSync([&] {
      GdkDisplay* display = gdk_display_get_default();
      gdk_device_warp(gdk_seat_get_pointer(gdk_display_get_default_seat(display)),
                      gdk_display_get_default_screen(display), 600, 5);  // top
    });
    activate(0, 0);
    ASSERT_TRUE(panel->IsVisible());
    EXPECT_TRUE(WaitUntil([&] { return position() == std::make_pair(400, 8); }))
        << position().first << "," << position().second;

    // The menu opening (the host's right click) hides the panel and tells the program.
    GVariant* reply = host.Call(service, "/MenuBar", "com.canonical.dbusmenu", "AboutToShow",
                                g_variant_new("(i)", 0));
    if (reply != nullptr) g_variant_unref(reply);
    EXPECT_TRUE(WaitUntil([&] { return !panel->IsVisible(); }));
    EXPECT_TRUE(WaitUntil([&] { return right_clicks.load() == 1; }));

    // A host that asks the item to show its menu itself (ContextMenu) gets the same.
    activate(640, 795);
    ASSERT_TRUE(panel->IsVisible());
    reply = host.Call(service, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "ContextMenu",
                      g_variant_new("(ii)", 640, 795));
    if (reply != nullptr) g_variant_unref(reply);
    EXPECT_FALSE(panel->IsVisible());
    EXPECT_EQ(right_clicks.load(), 2);
  });
}

// A panel along the top or bottom of the 1280 × 800 screen that reserves its height, as a
// desktop's panels do (the window manager then shrinks the work area). On the UI thread.
GtkWidget* ReservingPanel(bool top, int height) {
  GtkWidget* panel = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_type_hint(GTK_WINDOW(panel), GDK_WINDOW_TYPE_HINT_DOCK);
  gtk_window_set_decorated(GTK_WINDOW(panel), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(panel), 1280, height);
  gtk_window_move(GTK_WINDOW(panel), 0, top ? 0 : 800 - height);
  gtk_widget_realize(panel);
  // left, right, top, bottom, then the start and end of each.
  gulong strut[12] = {};
  if (top) {
    strut[2] = height;
    strut[9] = 1279;
  } else {
    strut[3] = height;
    strut[11] = 1279;
  }
  gdk_property_change(gtk_widget_get_window(panel),
                      gdk_atom_intern_static_string("_NET_WM_STRUT_PARTIAL"),
                      gdk_atom_intern_static_string("CARDINAL"), 32, GDK_PROP_MODE_REPLACE,
                      reinterpret_cast<const guchar*>(strut), 12);
  gtk_widget_show(panel);
  return panel;
}

// MATE's stock layout: the tray in a panel at the top, the window list in one at the bottom, and
// a host that calls Activate(0, 25).
TEST_F(TrayTest, LeftClickWithoutThePositionOnTwoPanels) {
  Harness harness;
  Application& app = harness.app();
  Window* panel = app.NewWindow(PanelOptions("/index.html"));
  Tray* tray = app.NewTray();
  tray->AttachWindow(panel, 8);
  TestWatcher host(address());
  const std::string service = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";

  const auto position = [&] { return RootOrigin(app, panel); };
  const auto activate = [&](int x, int y) { Activate(host, service, x, y); };
  const auto work_area = [&] {
    GdkRectangle area{};
    app.InvokeSync([&] {
      gdk_monitor_get_workarea(gdk_display_get_primary_monitor(gdk_display_get_default()), &area);
    });
    return std::make_pair(area.y, area.height);
  };

  harness.Run([&] {
    ASSERT_TRUE(WaitUntil([&] { return !host.registrations().empty(); }));
    GtkWidget* top = nullptr;
    GtkWidget* bottom = nullptr;
    app.InvokeSync([&] {
      // The test's own windows: GTK is started for them (the application starts it only for a
      // window of its own).
      ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
      top = ReservingPanel(true, 24);
      bottom = ReservingPanel(false, 24);
    });
    ASSERT_TRUE(WaitUntil([&] { return work_area() == std::make_pair(24, 752); }))
        << work_area().first << "+" << work_area().second;

    // The pointer is on the icon, at the right end of the top panel.
    app.InvokeSync([&] {
      GdkDisplay* display = gdk_display_get_default();
      gdk_device_warp(gdk_seat_get_pointer(gdk_display_get_default_seat(display)),
                      gdk_display_get_default_screen(display), 1200, 12);
    });
    activate(0, 25);
    ASSERT_TRUE(panel->IsVisible());
    EXPECT_TRUE(WaitUntil([&] { return position() == std::make_pair(872, 32); }))
        << position().first << "," << position().second;
    activate(0, 25);
    EXPECT_FALSE(panel->IsVisible());

    // A host that says where the icon is: on the top panel near its left end.
    activate(30, 12);
    ASSERT_TRUE(panel->IsVisible());
    EXPECT_TRUE(WaitUntil([&] { return position() == std::make_pair(8, 32); }))
        << position().first << "," << position().second;
    activate(30, 12);

    app.InvokeSync([&] {
      gtk_widget_destroy(top);
      gtk_widget_destroy(bottom);
    });
  });
}

// Where the host opens the menu on a left click, its first command shows the panel next to the
// icon the menu was opened on, as a left click would.
TEST_F(TrayTest, PanelShownFromTheMenuIsAttachedToTheIcon) {
  Harness harness;
  Application& app = harness.app();
  Window* panel = app.NewWindow(PanelOptions("/index.html"));
  Tray* tray = app.NewTray();
  tray->AttachWindow(panel, 8);
  std::atomic<bool> shown_on_ui{false};
  const auto ui_thread = std::this_thread::get_id();
  tray->SetMenu({{"打开面板", true, false,
                  [&] {
                    shown_on_ui = std::this_thread::get_id() == ui_thread;
                    tray->ShowAttached();
                  }},
                 {"退出", true, false, [&] { app.Quit(); }}});
  TestWatcher host(address());
  const std::string service = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";

  const auto position = [&] { return RootOrigin(app, panel); };
  const auto warp = [&](int x, int y) {
    app.InvokeSync([&] {
      // The test moves the pointer through GTK, which it starts for that if no window has.
      ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
      GdkDisplay* display = gdk_display_get_default();
      gdk_device_warp(gdk_seat_get_pointer(gdk_display_get_default_seat(display)),
                      gdk_display_get_default_screen(display), x, y);
    });
  };
  const auto choose_first = [&] {
    const auto menu = ReadMenu(host, service);
    ASSERT_FALSE(menu.empty());
    GVariant* reply =
        host.Call(service, "/MenuBar", "com.canonical.dbusmenu", "Event",
                  g_variant_new("(isvu)", menu[0].id, "clicked", g_variant_new_int32(0), 0u));
    if (reply != nullptr) g_variant_unref(reply);
  };

  harness.Run([&] {
    ASSERT_TRUE(WaitUntil([&] { return !host.registrations().empty(); }));
    // The menu opens on a click on an icon at the top right; the entry is chosen further down.
    warp(1200, 5);
    GVariant* reply = host.Call(service, "/MenuBar", "com.canonical.dbusmenu", "AboutToShow",
                                g_variant_new("(i)", 0));
    if (reply != nullptr) g_variant_unref(reply);
    warp(1150, 60);
    choose_first();
    ASSERT_TRUE(WaitUntil([&] { return panel->IsVisible(); }));
    EXPECT_FALSE(shown_on_ui.load());
    EXPECT_TRUE(WaitUntil([&] { return position() == std::make_pair(872, 8); }))
        << position().first << "," << position().second;

    // After a left click, the icon is where that click was.
    GVariant* activated = host.Call(service, "/StatusNotifierItem", "org.kde.StatusNotifierItem",
                                    "Activate", g_variant_new("(ii)", 640, 795));
    if (activated != nullptr) g_variant_unref(activated);
    EXPECT_FALSE(panel->IsVisible());  // it was open: the click hid it
    choose_first();
    ASSERT_TRUE(WaitUntil([&] { return panel->IsVisible(); }));
    EXPECT_TRUE(WaitUntil([&] { return position() == std::make_pair(440, 232); }))
        << position().first << "," << position().second;
  });
}

// Whether the application's loop has been told to end (it then runs nothing more).
bool Quitting(Application& app) {
  bool ran = false;
  app.InvokeSync([&] { ran = true; });
  return !ran;
}

bool Decorated(Application& app, Window* window) {
  bool decorated = false;
  app.InvokeSync([&] { decorated = gtk_window_get_decorated(NativeWindow(window)); });
  return decorated;
}

// [skip taskbar, skip pager] hints of a window.
std::vector<bool> SkipHints(Application& app, Window* window) {
  std::vector<bool> hints;
  app.InvokeSync([&] {
    GtkWindow* native = NativeWindow(window);
    hints = {gtk_window_get_skip_taskbar_hint(native) != FALSE,
             gtk_window_get_skip_pager_hint(native) != FALSE};
  });
  return hints;
}

// Without a tray host the panel is an ordinary window, shown at once; closing it ends the
// program.
TEST_F(TrayTest, WithoutAHostThePanelIsAWindowWhoseClosingQuits) {
  Harness harness(std::chrono::milliseconds(100));
  Application& app = harness.app();
  Window* panel = app.NewWindow(PanelOptions("/index.html"));
  Window* settings = app.NewWindow(SettingsOptions("/index.html"));
  Tray* tray = app.NewTray();
  tray->AttachWindow(panel, 8);
  std::atomic<int> told{0};
  std::atomic<bool> told_on_ui{false};
  const auto ui_thread = std::this_thread::get_id();
  tray->OnNoHost([&] {
    told_on_ui = std::this_thread::get_id() == ui_thread;
    ++told;
  });

  harness.Run([&] {
    ASSERT_TRUE(WaitUntil([&] { return panel->IsVisible(); }));
    EXPECT_TRUE(WaitUntil([&] { return told.load() == 1; }));
    EXPECT_FALSE(told_on_ui.load());
    EXPECT_TRUE(Decorated(app, panel));  // a title bar, though the attached panel has none
    EXPECT_FALSE(settings->IsVisible());
    EXPECT_FALSE(Quitting(app));
    app.InvokeSync([&] { gtk_window_close(NativeWindow(panel)); });
    EXPECT_TRUE(WaitUntil([&] { return Quitting(app); }));
  });
}

// A host that appears later: the item registers and the panel is the attached window again.
TEST_F(TrayTest, AHostAppearingLaterTakesThePanelBack) {
  Harness harness(std::chrono::milliseconds(100));
  Application& app = harness.app();
  Window* panel = app.NewWindow(PanelOptions("/index.html"));
  Tray* tray = app.NewTray();
  tray->AttachWindow(panel, 8);
  const std::string service = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";

  harness.Run([&] {
    ASSERT_TRUE(WaitUntil([&] { return panel->IsVisible(); }));
    ASSERT_TRUE(Decorated(app, panel));
    // The program's only window keeps its taskbar entry; the tray popup has none.
    EXPECT_EQ(SkipHints(app, panel), (std::vector<bool>{false, false}));
    std::unique_ptr<TestWatcher> host;
    app.InvokeSync([&] { host = std::make_unique<TestWatcher>(address()); });
    ASSERT_TRUE(WaitUntil([&] { return !host->registrations().empty(); }));
    EXPECT_TRUE(WaitUntil([&] { return !panel->IsVisible(); }));
    EXPECT_FALSE(Decorated(app, panel));
    // A left click shows it next to the icon, as always.
    GVariant* reply = host->Call(service, "/StatusNotifierItem", "org.kde.StatusNotifierItem",
                                 "Activate", g_variant_new("(ii)", 640, 795));
    if (reply != nullptr) g_variant_unref(reply);
    EXPECT_TRUE(panel->IsVisible());
    EXPECT_FALSE(Decorated(app, panel));
    EXPECT_EQ(SkipHints(app, panel), (std::vector<bool>{true, true}));
    EXPECT_FALSE(Quitting(app));
    app.InvokeSync([&] { host.reset(); });
  });
}

// A host that goes away for long leaves the panel as an ordinary window until it comes back.
TEST_F(TrayTest, AHostGoneForLongLeavesThePanelAWindow) {
  Harness harness(std::chrono::milliseconds(100));
  Application& app = harness.app();
  Window* panel = app.NewWindow(PanelOptions("/index.html"));
  Tray* tray = app.NewTray();
  tray->AttachWindow(panel, 8);
  TestWatcher host(address());

  harness.Run([&] {
    ASSERT_TRUE(WaitUntil([&] { return host.registrations().size() == 1; }));
    EXPECT_FALSE(panel->IsVisible());
    app.InvokeSync([&] { host.Disown(); });
    ASSERT_TRUE(WaitUntil([&] { return panel->IsVisible(); }));
    EXPECT_TRUE(Decorated(app, panel));
    app.InvokeSync([&] { host.Own(); });
    ASSERT_TRUE(WaitUntil([&] { return host.registrations().size() == 2; }));
    EXPECT_TRUE(WaitUntil([&] { return !panel->IsVisible(); }));
    EXPECT_FALSE(Decorated(app, panel));
    EXPECT_FALSE(Quitting(app));
  });
}

TEST_F(TrayTest, RegistersAgainWhenTheHostComesBack) {
  Harness harness;
  Application& app = harness.app();
  app.NewTray();
  TestWatcher host(address());
  harness.Run([&] {
    ASSERT_TRUE(WaitUntil([&] { return host.registrations().size() == 1; }));
    app.InvokeSync([&] { host.Disown(); });
    app.InvokeSync([&] { host.Own(); });
    EXPECT_TRUE(WaitUntil([&] { return host.registrations().size() == 2; }));
  });
}

// A host that drops the item while both run (GNOME's extension, when its set-up of the item
// fails) gets it registered again a second later; at most three times a minute. Drops of other
// items change nothing. The tray's clock moves only when the test moves it.
TEST_F(TrayTest, AnItemTheHostDropsRegistersAgain) {
  const auto clock = std::make_shared<testing::ManualUiClock>();
  Harness harness(std::nullopt, clock);
  Application& app = harness.app();
  app.NewTray();
  TestWatcher host(address());
  const std::string service = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
  // The tray's timers due, and moving its clock: both on the UI thread, where the timers run.
  const auto due = [&] {
    std::size_t pending = 0;
    app.InvokeSync([&] { pending = clock->pending(); });
    return pending;
  };
  const auto advance = [&](std::chrono::milliseconds d) {
    app.InvokeSync([&] { clock->Advance(d); });
  };
  harness.Run([&] {
    ASSERT_TRUE(WaitUntil([&] { return host.registrations().size() == 1; }));
    // Other items: no registration is due, also well after the second the item would wait.
    host.Drop("org.kde.StatusNotifierItem-1-1");
    host.Drop(host.UniqueName() + "@/StatusNotifierItem");
    host.Settle(service);
    EXPECT_EQ(due(), 0u);
    advance(std::chrono::seconds(3));
    EXPECT_EQ(due(), 0u);

    std::string unique;
    app.InvokeSync([&] {
      GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
      unique = g_dbus_connection_get_unique_name(bus);
      g_object_unref(bus);
    });
    // The names hosts give an item: its service name (GNOME's, KDE's), or its connection's
    // unique name with its path. Each time the registration comes a second later, not before.
    const std::string names[] = {service, unique + "@/StatusNotifierItem",
                                 unique + "/StatusNotifierItem"};
    std::size_t want = 1;
    for (const std::string& name : names) {
      SCOPED_TRACE(name);
      host.Drop(name);
      host.Settle(service);
      ASSERT_EQ(due(), 1u);
      advance(std::chrono::milliseconds(999));
      EXPECT_EQ(due(), 1u);
      advance(std::chrono::milliseconds(1));
      EXPECT_EQ(due(), 0u);
      ++want;
      ASSERT_TRUE(WaitUntil([&] { return host.registrations().size() == want; }));
      EXPECT_EQ(host.registrations().back(), service);
    }
    // A fourth drop within the minute: no registration is due.
    host.Drop(service);
    host.Settle(service);
    EXPECT_EQ(due(), 0u);
    advance(std::chrono::seconds(3));
    EXPECT_EQ(due(), 0u);
    // The minute began with the first of the three drops (3 s on the tray's clock, now 9 s): a
    // drop at 62 s is still inside it, one at 63 s is not.
    advance(std::chrono::seconds(53));
    host.Drop(service);
    host.Settle(service);
    EXPECT_EQ(due(), 0u);
    advance(std::chrono::seconds(1));
    host.Drop(service);
    host.Settle(service);
    ASSERT_EQ(due(), 1u);
    advance(std::chrono::seconds(1));
    ASSERT_TRUE(WaitUntil([&] { return host.registrations().size() == want + 1; }));
  });
}

TEST_F(TrayTest, QuitTakesTheItemOffTheBus) {
  Harness harness;
  Application& app = harness.app();
  app.NewTray();
  TestWatcher host(address());
  const std::string service = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
  harness.Run([&] {
    ASSERT_TRUE(WaitUntil([&] { return !host.registrations().empty(); }));
    EXPECT_TRUE(testing::NameHasOwner(address(), service));
  });
  EXPECT_FALSE(testing::NameHasOwner(address(), service));
}

}  // namespace
}  // namespace vantrel::shell::gtk
