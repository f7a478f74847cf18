// vantrel-shell-demo: the shell with the embedded pages, the three windows, the tray with the
// glyph and a menu, and no engine. For screenshots and for bench/shell_figures.sh, which reads the
// moments it prints on standard error:
//   tray-registered <unix seconds>   the tray host has taken the item
//   page-called <window> <unix seconds>   a page made its first call (it has loaded and runs)
#include <gio/gio.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>

#include "shell/gtk/gtk_shell.h"
#include "trayicon/glyph.h"

namespace {

using vantrel::Err;
using vantrel::Result;
using namespace vantrel::shell;

double UnixNow() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

nlohmann::ordered_json SampleSnapshot() {
  return {{"account", "alice"},
          {"tooltip", "Vantrel · 成功 3 · 失败 1 · 运行中 1"},
          {"iconState", "failed"},
          {"items", nlohmann::json::array()}};
}

}  // namespace

int main() {
  const double started = UnixNow();
  vantrel::shell::gtk::Options options;
  options.renderer_switch_is_ours = vantrel::shell::gtk::SetWebRendererSwitch();  // as main() does
  options.name = "Vantrel";
  options.description = "在系统托盘显示 Gitee Go 流水线打包状态";
  auto made = vantrel::shell::gtk::NewApplication(std::move(options));
  if (!made.ok()) {
    std::fprintf(stderr, "%s\n", made.error().message().c_str());
    return 1;
  }
  Application& app = **made;
  std::mutex mu;
  std::set<std::string> called;  // guarded by mu
  app.Bind("GetSnapshot", [&](const nlohmann::json&) -> Result<nlohmann::ordered_json> {
    {
      std::lock_guard<std::mutex> lock(mu);
      if (called.insert("panel").second) {
        std::fprintf(stderr, "page-called panel %.6f\n", UnixNow());
      }
    }
    return SampleSnapshot();
  });

  // As the program makes them: the pages' background shows until each page has loaded.
  constexpr std::uint32_t kPageBackground = 0x1c1e22;  // style.css
  // The panel calls the one method bound here; each window keeps the shell's own.
  Window* panel = app.NewWindow({"panel",
                                 "Vantrel",
                                 400,
                                 560,
                                 "/panel.html",
                                 true,
                                 false,
                                 true,
                                 true,
                                 true,
                                 kPageBackground,
                                 {"GetSnapshot", "BeginWindowDrag"}});
  Window* settings = app.NewWindow({"settings",
                                    "Vantrel · 设置",
                                    680,
                                    680,
                                    "/settings.html",
                                    true,
                                    false,
                                    true,
                                    false,
                                    false,
                                    kPageBackground,
                                    {"HideWindow", "BeginWindowDrag"}});
  Window* about = app.NewWindow({"about",
                                 "关于 Vantrel",
                                 320,
                                 420,
                                 "/about.html",
                                 true,
                                 false,
                                 true,
                                 false,
                                 false,
                                 kPageBackground,
                                 {"HideWindow", "BeginWindowDrag"}});
  Tray* tray = app.NewTray();
  tray->SetIcon(vantrel::trayicon::FramePixels("failed", 0));
  tray->SetTooltip(SampleSnapshot()["tooltip"]);
  tray->AttachWindow(panel, 8);
  tray->SetMenu({{"账号：alice", false, false, nullptr},
                 {SampleSnapshot()["tooltip"], false, false, nullptr},
                 MenuItem::Separator(),
                 {"设置…", true, false,
                  [settings] {
                    settings->Show();
                    settings->Focus();
                  }},
                 {"关于我们", true, false,
                  [about] {
                    about->Show();
                    about->Focus();
                  }},
                 {"打开 Gitee", true, false, [&app] { (void)app.OpenURL("https://gitee.com"); }},
                 MenuItem::Separator(),
                 {"退出", true, false, [&app] { app.Quit(); }}});

  // The moment the tray host has registered the item.
  const std::string service = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus != nullptr) {
    g_dbus_connection_signal_subscribe(
        bus, nullptr, "org.kde.StatusNotifierWatcher", "StatusNotifierItemRegistered", nullptr,
        nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
           GVariant* parameters, gpointer data) {
          const gchar* item = nullptr;
          g_variant_get(parameters, "(&s)", &item);
          const auto* wanted = static_cast<const std::string*>(data);
          if (std::string(item).rfind(*wanted, 0) == 0) {
            std::fprintf(stderr, "tray-registered %.6f\n", UnixNow());
          }
        },
        const_cast<std::string*>(&service), nullptr);
  }
  std::fprintf(stderr, "started %.6f\n", started);
  const Err err = app.Run();
  if (bus != nullptr) g_object_unref(bus);
  if (err) {
    std::fprintf(stderr, "%s\n", err->message().c_str());
    return 1;
  }
  return 0;
}
