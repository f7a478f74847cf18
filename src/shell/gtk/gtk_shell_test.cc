// The GTK shell on a private display with openbox (run through run_display_test.sh).
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <thread>

#include "shell/gtk/display_test_support.h"

namespace vantrel::shell::gtk {
namespace {

using nlohmann::json;

// Runs fn on the UI thread and returns its result.
template <class T>
T OnUi(Application& app, const std::function<T()>& fn) {
  T result{};
  app.InvokeSync([&] { result = fn(); });
  return result;
}

bool HasAboveState(Application& app, Window* window) {
  return OnUi<bool>(app, [&] {
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(NativeWindow(window)));
    return gdk_window != nullptr &&
           (gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_ABOVE) != 0;
  });
}

bool IsActive(Application& app, Window* window) {
  return OnUi<bool>(app, [&] { return gtk_window_is_active(NativeWindow(window)) != FALSE; });
}

TEST(GtkShellTest, WindowsStartHiddenWithTheirOptionsAndShowAndHide) {
  Harness harness;
  Application& app = harness.app();
  Window* panel = app.NewWindow(PanelOptions("/index.html"));
  Window* settings = app.NewWindow(SettingsOptions("/index.html"));
  Window* about = app.NewWindow(AboutOptions("/index.html"));
  EXPECT_EQ(app.GetWindow("panel"), panel);
  EXPECT_EQ(app.GetWindow("settings"), settings);
  EXPECT_EQ(app.GetWindow("about"), about);
  EXPECT_EQ(app.GetWindow("nothing"), nullptr);

  harness.Run([&] {
    // No window shown yet: no web process.
    const auto web_processes = [] { return WebProcesses().size(); };
    EXPECT_EQ(web_processes(), 0u);
    struct Want {
      Window* window;
      const char* title;
      int width;
      int height;
    };
    const Want wants[] = {{panel, "Vantrel", 400, 560},
                          {settings, "Vantrel · 设置", 680, 680},
                          {about, "关于 Vantrel", 320, 420}};
    for (const Want& want : wants) {
      SCOPED_TRACE(want.title);
      EXPECT_FALSE(want.window->IsVisible());
      app.InvokeSync([&] {
        GtkWindow* native = NativeWindow(want.window);
        EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(native)));
        EXPECT_STREQ(gtk_window_get_title(native), want.title);
        EXPECT_FALSE(gtk_window_get_decorated(native));
        EXPECT_FALSE(gtk_window_get_resizable(native));
        EXPECT_FALSE(gtk_window_get_skip_taskbar_hint(native));
        // No page and no web view until the window is first shown.
        EXPECT_EQ(gtk_bin_get_child(GTK_BIN(native)), nullptr);
      });

      want.window->Show();
      EXPECT_TRUE(want.window->IsVisible());
      EXPECT_TRUE(WaitUntil([&] { return HasAboveState(app, want.window); }));
      app.InvokeSync([&] {
        GtkWindow* native = NativeWindow(want.window);
        int width = 0, height = 0;
        gtk_window_get_size(native, &width, &height);
        EXPECT_EQ(width, want.width);
        EXPECT_EQ(height, want.height);
        EXPECT_NE(gtk_bin_get_child(GTK_BIN(native)), nullptr);
      });
      want.window->Hide();
      EXPECT_FALSE(want.window->IsVisible());
    }
    // The three pages share one web process.
    EXPECT_EQ(web_processes(), 1u);
  });
}

TEST(GtkShellTest, PanelHidesOnEscapeAndWhenItLosesTheFocus) {
  Harness harness;
  Application& app = harness.app();
  Window* panel = app.NewWindow(PanelOptions("/index.html"));
  Window* settings = app.NewWindow(SettingsOptions("/index.html"));
  Window* about = app.NewWindow(AboutOptions("/index.html"));

  harness.Run([&] {
    panel->Show();
    panel->Focus();
    ASSERT_TRUE(WaitUntil([&] { return IsActive(app, panel); }));
    ASSERT_EQ(std::system("xdotool key Escape"), 0);
    EXPECT_TRUE(WaitUntil([&] { return !panel->IsVisible(); }));

    panel->Show();
    ASSERT_TRUE(WaitUntil([&] { return IsActive(app, panel); }));
    settings->Show();
    EXPECT_TRUE(WaitUntil([&] { return !panel->IsVisible(); }));

    // The other windows stay when they lose the focus or get Escape.
    ASSERT_TRUE(WaitUntil([&] { return IsActive(app, settings); }));
    ASSERT_EQ(std::system("xdotool key Escape"), 0);
    about->Show();
    ASSERT_TRUE(WaitUntil([&] { return IsActive(app, about); }));
    EXPECT_TRUE(settings->IsVisible());
  });
}

TEST(GtkShellTest, PagesCallMethodsAndReceiveEvents) {
  Harness harness;
  Application& app = harness.app();
  Window* panel = app.NewWindow(PanelOptions("/bridge.html?w=panel"));
  Window* settings = app.NewWindow(SettingsOptions("/bridge.html?w=settings"));
  app.NewWindow(AboutOptions("/bridge.html?w=about"));

  harness.Run([&] {
    panel->Show();
    settings->Show();
    ASSERT_TRUE(harness.Report("panel:ready"));
    ASSERT_TRUE(harness.Report("settings:ready"));
    EXPECT_EQ(json::parse(*harness.Report("panel:echo")),
              json::parse(R"({"a":[1,"二",null],"b":true})"));
    EXPECT_EQ(json::parse(*harness.Report("panel:fail")), "RuntimeError|RuntimeError: boom");
    EXPECT_EQ(json::parse(*harness.Report("panel:badarg")),
              "RuntimeError: argument 2: expected an integer, got string");
    EXPECT_EQ(json::parse(*harness.Report("panel:add")), 5);
    EXPECT_EQ(json::parse(*harness.Report("panel:unknown")),
              "RuntimeError: unknown method Nope (called by panel)");

    app.Emit("test:event", json{{"n", 1}, {"text", "构建失败 \u2028 </script>"}});
    const json want = {{"n", 1}, {"text", "构建失败 \u2028 </script>"}};
    EXPECT_EQ(json::parse(*harness.Report("panel:event")), want);
    EXPECT_EQ(json::parse(*harness.Report("settings:event")), want);
    // The about window was never shown: it has no page to reach.
    EXPECT_FALSE(harness.Report("about:ready", std::chrono::milliseconds(0)));
  });
}

TEST(GtkShellTest, AnswerForAReloadedPageIsDropped) {
  Harness harness;
  Application& app = harness.app();
  std::mutex mu;
  std::condition_variable cv;
  bool started = false, released = false, finished = false;
  app.Bind("Slow", [&](const json&) -> Result<json> {
    std::unique_lock<std::mutex> lock(mu);
    started = true;
    cv.notify_all();
    cv.wait(lock, [&] { return released; });
    finished = true;
    return json("late");
  });
  Window* panel = app.NewWindow(PanelOptions("/bridge.html?w=panel"));

  harness.Run([&] {
    panel->Show();
    ASSERT_TRUE(harness.Report("panel:ready"));
    app.Emit("test:slow", nullptr);
    {
      std::unique_lock<std::mutex> lock(mu);
      ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return started; }));
    }
    harness.ClearReport("panel:ready");
    app.Emit("test:reload", nullptr);
    ASSERT_TRUE(harness.Report("panel:ready"));  // the page loaded again
    {
      std::lock_guard<std::mutex> lock(mu);
      released = true;
    }
    cv.notify_all();
    ASSERT_TRUE(WaitUntil([&] {
      std::lock_guard<std::mutex> lock(mu);
      return finished;
    }));
    // The reloaded page still works, and the late answer reached nobody.
    app.Emit("test:event", json{{"after", "reload"}});
    EXPECT_EQ(json::parse(*harness.Report("panel:event")), json({{"after", "reload"}}));
    EXPECT_FALSE(harness.Report("panel:slow", std::chrono::milliseconds(0)));
  });
}

TEST(GtkShellTest, PagesLoadAgainAfterTheirWebProcessDiesAndItsOwedAnswersAreDropped) {
  Harness harness;
  Application& app = harness.app();
  std::mutex mu;
  std::condition_variable cv;
  int started = 0, finished = 0;
  bool released = false;
  app.Bind("Slow", [&](const json&) -> Result<json> {
    std::unique_lock<std::mutex> lock(mu);
    ++started;
    cv.notify_all();
    cv.wait(lock, [&] { return released; });
    ++finished;
    return json("late");
  });
  Window* panel = app.NewWindow(PanelOptions("/bridge.html?w=panel"));
  Window* settings = app.NewWindow(SettingsOptions("/bridge.html?w=settings"));

  harness.Run([&] {
    panel->Show();
    settings->Show();
    ASSERT_TRUE(harness.Report("panel:ready"));
    ASSERT_TRUE(harness.Report("settings:ready"));
    const std::vector<int> before = WebProcesses();
    ASSERT_EQ(before.size(), 1u);

    // Both pages wait for an answer when their shared web process dies.
    app.Emit("test:slow", nullptr);
    {
      std::unique_lock<std::mutex> lock(mu);
      ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return started == 2; }));
    }
    harness.ClearReport("panel:ready");
    harness.ClearReport("settings:ready");
    ASSERT_EQ(kill(before[0], SIGKILL), 0);

    // Both views load their page again in a new web process, and its calls are answered.
    ASSERT_TRUE(harness.Report("panel:ready"));
    ASSERT_TRUE(harness.Report("settings:ready"));
    EXPECT_TRUE(WaitUntil([&] {
      const std::vector<int> now = WebProcesses();
      return now.size() == 1 && now[0] != before[0];
    }));

    // The answers owed to the dead pages come back now and reach nobody.
    {
      std::lock_guard<std::mutex> lock(mu);
      released = true;
    }
    cv.notify_all();
    ASSERT_TRUE(WaitUntil([&] {
      std::lock_guard<std::mutex> lock(mu);
      return finished == 2;
    }));
    app.Emit("test:event", json{{"after", "crash"}});
    EXPECT_EQ(json::parse(*harness.Report("panel:event")), json({{"after", "crash"}}));
    EXPECT_EQ(json::parse(*harness.Report("settings:event")), json({{"after", "crash"}}));
    EXPECT_FALSE(harness.Report("panel:slow", std::chrono::milliseconds(0)));
    EXPECT_FALSE(harness.Report("settings:slow", std::chrono::milliseconds(0)));
  });
}

TEST(GtkShellTest, NavigationAwayIsRefusedAndWebLinksGoToTheBrowser) {
  Harness harness;
  Application& app = harness.app();
  Window* panel = app.NewWindow(PanelOptions("/nav.html"));

  harness.Run([&] {
    panel->Show();
    ASSERT_TRUE(harness.Report("nav:ready"));
    struct Case {
      const char* how;
      std::vector<std::string> links;  // every link handed to the browser so far
    };
    const Case cases[] = {
        {"file", {}},
        {"link", {"https://gitee.com/owner/repo"}},
        {"location", {"https://gitee.com/owner/repo", "http://example.com/a?b=c"}},
        {"open",
         {"https://gitee.com/owner/repo", "http://example.com/a?b=c", "https://gitee.com/opened"}},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.how);
      app.Emit("test:leave", c.how);
      if (!c.links.empty()) {
        EXPECT_TRUE(WaitUntil([&] { return harness.opened_links().size() == c.links.size(); }));
      }
      harness.ClearReport("nav:where");
      app.Emit("test:where", nullptr);
      const auto where = harness.Report("nav:where");
      ASSERT_TRUE(where);
      EXPECT_EQ(json::parse(*where), "vantrel://app/nav.html");
      EXPECT_EQ(harness.opened_links(), c.links);
    }
  });
}

TEST(GtkShellTest, DialogWaitsForTheUserAndRunsTheChosenAction) {
  Harness harness;
  Application& app = harness.app();
  Window* panel = app.NewWindow(PanelOptions("/index.html"));

  // The open message dialog, or nullptr.
  const auto find_dialog = [&]() -> GtkWidget* {
    GtkWidget* found = nullptr;
    app.InvokeSync([&] {
      GList* windows = gtk_window_list_toplevels();
      for (GList* it = windows; it != nullptr; it = it->next) {
        if (GTK_IS_MESSAGE_DIALOG(it->data) && gtk_widget_get_visible(GTK_WIDGET(it->data))) {
          found = GTK_WIDGET(it->data);
        }
      }
      g_list_free(windows);
    });
    return found;
  };

  harness.Run([&] {
    panel->Show();
    ASSERT_TRUE(WaitUntil([&] { return IsActive(app, panel); }));

    struct Case {
      const char* name;
      int response;  // what the user does: a button's index, or closes the dialog
      const char* want;
    };
    const Case cases[] = {{"default button", 0, "download"},
                          {"cancel button", 1, "ignore"},
                          {"closed", GTK_RESPONSE_DELETE_EVENT, "ignore"}};
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      std::string chosen;
      MessageDialog dialog;
      dialog.title = "发现新版本";
      dialog.message = "Vantrel v1.3.0 已发布（当前 v1.2.0），是否前往下载？";
      dialog.buttons = {{"前往下载", true, false, [&] { chosen = "download"; }},
                        {"忽略", false, true, [&] { chosen = "ignore"; }}};
      std::thread user([&] { app.ShowDialog(dialog); });
      GtkWidget* shown = nullptr;
      ASSERT_TRUE(WaitUntil([&] { return (shown = find_dialog()) != nullptr; }));
      app.InvokeSync([&] {
        EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(shown)), "发现新版本");
        gchar* text = nullptr;
        g_object_get(shown, "text", &text, nullptr);
        EXPECT_STREQ(text, "Vantrel v1.3.0 已发布（当前 v1.2.0），是否前往下载？");
        g_free(text);
        EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(shown)), nullptr);
      });
      // While the dialog is open the panel does not hide for losing the focus to it.
      EXPECT_TRUE(WaitUntil([&] { return !IsActive(app, panel); }));
      EXPECT_TRUE(panel->IsVisible());
      EXPECT_TRUE(chosen.empty());
      app.InvokeSync([&] { gtk_dialog_response(GTK_DIALOG(shown), c.response); });
      user.join();
      EXPECT_EQ(chosen, c.want);
      panel->Focus();
      ASSERT_TRUE(WaitUntil([&] { return IsActive(app, panel); }));
    }
  });
}

TEST(GtkShellTest, DialogWithoutButtonsShowsOk) {
  Harness harness;
  Application& app = harness.app();
  harness.Run([&] {
    MessageDialog dialog;
    dialog.kind = DialogKind::kError;
    dialog.title = "检查更新";
    dialog.message = "检查失败：暂无已发布的版本信息";
    std::thread user([&] { app.ShowDialog(dialog); });
    std::vector<std::string> labels;
    ASSERT_TRUE(WaitUntil([&] {
      app.InvokeSync([&] {
        GList* windows = gtk_window_list_toplevels();
        for (GList* it = windows; it != nullptr; it = it->next) {
          if (!GTK_IS_MESSAGE_DIALOG(it->data)) continue;
          for (int response : {-1, 0, 1}) {
            GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(it->data), response);
            if (button != nullptr) labels.push_back(gtk_button_get_label(GTK_BUTTON(button)));
          }
          gtk_dialog_response(GTK_DIALOG(it->data), GTK_RESPONSE_DELETE_EVENT);
        }
        g_list_free(windows);
      });
      return !labels.empty();
    }));
    user.join();
    EXPECT_EQ(labels, std::vector<std::string>{"好"});
  });
}

TEST(GtkShellTest, QuitReleasesAWaitingDialog) {
  Harness harness;
  Application& app = harness.app();
  std::thread user;
  bool returned = false;
  harness.Run([&] {
    user = std::thread([&] {
      app.ShowDialog(MessageDialog{DialogKind::kInfo, "检查更新", "当前已是最新版本 v1.2.0。", {}});
      returned = true;
    });
    ASSERT_TRUE(WaitUntil([&] {
      bool open = false;
      app.InvokeSync([&] {
        GList* windows = gtk_window_list_toplevels();
        for (GList* it = windows; it != nullptr; it = it->next) {
          open = open || GTK_IS_MESSAGE_DIALOG(it->data);
        }
        g_list_free(windows);
      });
      return open;
    }));
  });  // quits with the dialog open
  user.join();
  EXPECT_TRUE(returned);
}

TEST(GtkShellTest, OpenURLTakesOnlyWebLinks) {
  Harness harness;
  Application& app = harness.app();
  EXPECT_FALSE(app.OpenURL("https://gitee.com"));
  const Err err = app.OpenURL("file:///etc/passwd");
  ASSERT_TRUE(err);
  EXPECT_EQ(err->message(), "只能打开 http 或 https 链接: file:///etc/passwd");
  EXPECT_EQ(harness.opened_links(), std::vector<std::string>{"https://gitee.com"});
}

// The desktop's default browser gets the link; WebKit's renderer switch, which the shell sets for
// itself, is not passed on to it, while a value the user set is.
TEST(GtkShellTest, DesktopBrowserGetsTheLinkButNotTheShellsWebKitSwitch) {
  constexpr char kSwitch[] = "WEBKIT_DISABLE_DMABUF_RENDERER";
  const std::filesystem::path data = g_get_user_data_dir();
  const std::filesystem::path config = g_get_user_config_dir();
  const std::filesystem::path out = data / "browser-out";
  std::filesystem::create_directories(data / "applications");
  std::filesystem::create_directories(config);
  const std::filesystem::path script = data / "fake-browser.sh";
  std::ofstream(script) << "#!/bin/sh\nenv > '" << out.string()
                        << ".env.tmp'\nprintf '%s' \"$1\" > '" << out.string() << ".url'\nmv '"
                        << out.string() << ".env.tmp' '" << out.string() << ".env'\n";
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  std::ofstream(data / "applications" / "vantrel-test-browser.desktop")
      << "[Desktop Entry]\nType=Application\nName=Test browser\nExec=" << script.string()
      << " %u\nMimeType=x-scheme-handler/https;\n";
  std::ofstream(config / "mimeapps.list")
      << "[Default Applications]\nx-scheme-handler/https=vantrel-test-browser.desktop\n";

  struct Case {
    const char* user_value;    // the switch in the user's environment; null: not set
    const char* browser_line;  // the switch's line in the browser's environment; null: none
  };
  for (const Case& c : {Case{nullptr, nullptr}, Case{"0", "WEBKIT_DISABLE_DMABUF_RENDERER=0"}}) {
    SCOPED_TRACE(c.user_value != nullptr ? c.user_value : "(not set)");
    if (c.user_value != nullptr) {
      g_setenv(kSwitch, c.user_value, TRUE);
    } else {
      g_unsetenv(kSwitch);
    }
    std::filesystem::remove(out.string() + ".env");
    Options options;
    options.name = "Vantrel";
    options.description = "在系统托盘显示 Gitee Go 流水线打包状态";
    options.resource_root = "/vantrel/test";
    auto app = NewApplication(std::move(options));
    ASSERT_TRUE(app.ok()) << app.error().message();
    // The shell's own processes have the switch.
    ASSERT_NE(g_getenv(kSwitch), nullptr);
    EXPECT_STREQ(g_getenv(kSwitch), c.user_value != nullptr ? c.user_value : "1");

    const std::string url = "https://gitee.com/alice/app?tab=pipelines";
    const Err err = (*app)->OpenURL(url);
    ASSERT_FALSE(err) << err->message();
    ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(out.string() + ".env"); }));
    std::ifstream url_file(out.string() + ".url");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(url_file), {}), url);
    std::ifstream env_file(out.string() + ".env");
    std::optional<std::string> switch_line;
    for (std::string line; std::getline(env_file, line);) {
      if (line.rfind(std::string(kSwitch) + "=", 0) == 0) switch_line = line;
    }
    if (c.browser_line == nullptr) {
      EXPECT_EQ(switch_line, std::nullopt);
    } else {
      EXPECT_EQ(switch_line, std::optional<std::string>(c.browser_line));
    }
  }
  g_unsetenv(kSwitch);
}

TEST(GtkShellTest, InvokeSyncRunsOnTheUiThreadUntilQuit) {
  Harness harness;
  Application& app = harness.app();
  const auto ui_thread = std::this_thread::get_id();
  std::thread::id ran_on;
  harness.Run([&] {
    app.InvokeSync([&] { ran_on = std::this_thread::get_id(); });
    EXPECT_NE(std::this_thread::get_id(), ui_thread);
  });
  EXPECT_EQ(ran_on, ui_thread);
  // After the loop has ended, a call from another thread returns without running.
  bool ran = false;
  std::thread late([&] { app.InvokeSync([&] { ran = true; }); });
  late.join();
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace vantrel::shell::gtk
