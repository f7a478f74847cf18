// The program without its web module: the windows say why they have no page, the rest runs on.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "shell/gtk/testing/display_test_support.h"
#include "shell/gtk/tray.h"

namespace vantrel::shell::gtk {
namespace {

// The text the window shows in place of its page ("" if it shows something else, or nothing yet:
// the window makes its page once it has drawn its first frame).
std::string ShownText(Application& app, Window* window) {
  std::string text;
  app.InvokeSync([&] {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(NativeWindow(window)));
    if (child != nullptr && GTK_IS_LABEL(child)) text = gtk_label_get_text(GTK_LABEL(child));
  });
  return text;
}

TEST(WebModuleDisplayTest, WithoutTheModuleWindowsShowWhyAndTheTrayStays) {
  Options options;
  options.name = "Vantrel";
  options.description = "在系统托盘显示 Gitee Go 流水线打包状态";
  options.resource_root = "/vantrel/test";
  options.web_module = "/nonexistent/vantrel-web.so";
  auto made = NewApplication(std::move(options));
  ASSERT_TRUE(made.ok()) << made.error().message();
  Application& app = **made;
  Window* panel = app.NewWindow(PanelOptions("/index.html"));
  Window* settings = app.NewWindow(SettingsOptions("/index.html"));
  Tray* tray = app.NewTray();
  tray->AttachWindow(panel, 8);
  const std::string want =
      "cannot load the web module: /nonexistent/vantrel-web.so: cannot open shared object file: "
      "No such file or directory";

  std::thread driver([&] {
    auto* sni = dynamic_cast<SniTray*>(tray);
    if (sni == nullptr) {
      ADD_FAILURE() << "the tray is not the StatusNotifierItem";
      app.Quit();
      return;
    }
    // A left click shows the panel, which tells what failed.
    app.InvokeSync([&] { sni->Activate(1100, 790); });
    EXPECT_TRUE(panel->IsVisible());
    EXPECT_TRUE(WaitUntil([&] { return ShownText(app, panel) == want; })) << ShownText(app, panel);
    // A second click hides it, a third shows it again: the tray goes on working.
    app.InvokeSync([&] { sni->Activate(1100, 790); });
    EXPECT_FALSE(panel->IsVisible());
    app.InvokeSync([&] { sni->Activate(1100, 790); });
    EXPECT_TRUE(panel->IsVisible());
    EXPECT_TRUE(WaitUntil([&] { return ShownText(app, panel) == want; })) << ShownText(app, panel);

    settings->Show();
    EXPECT_TRUE(settings->IsVisible());
    EXPECT_TRUE(WaitUntil([&] { return ShownText(app, settings) == want; }))
        << ShownText(app, settings);
    app.Emit("snapshot", {{"items", nlohmann::json::array()}});  // no page to reach: no effect
    bool ran = false;
    app.InvokeSync([&] { ran = true; });
    EXPECT_TRUE(ran);
    for (const ChildProcess& child : ChildProcesses()) {
      EXPECT_NE(child.name.rfind("WebKit", 0), 0u) << child.name;  // no WebKit process at all
    }
    app.Quit();
  });
  const Err err = app.Run();
  driver.join();
  EXPECT_FALSE(err) << err->message();
}

}  // namespace
}  // namespace vantrel::shell::gtk
