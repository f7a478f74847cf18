// The GTK shell on a private display with openbox (run through run_display_test.sh).
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <ostream>
#include <thread>

#include "shell/gtk/testing/display_test_support.h"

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

// A user of the application waiting in ShowDialog on a thread of its own. Should the test stop
// before the dialog is answered (a failed assertion), the application quits, which releases the
// dialog, so that the thread ends before what it uses is gone.
class DialogUser {
 public:
  DialogUser(Application& app, const MessageDialog& dialog)
      : app_(app), thread_([&app, &dialog] { app.ShowDialog(dialog); }) {}
  ~DialogUser() {
    if (!thread_.joinable()) return;
    app_.Quit();
    thread_.join();
  }
  DialogUser(const DialogUser&) = delete;
  DialogUser& operator=(const DialogUser&) = delete;

  // Waits for ShowDialog to return.
  void Join() { thread_.join(); }

 private:
  Application& app_;
  std::thread thread_;
};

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
      });
      // The page is made once the window has drawn its first frame.
      EXPECT_TRUE(WaitUntil([&] {
        bool has_child = false;
        app.InvokeSync(
            [&] { has_child = gtk_bin_get_child(GTK_BIN(NativeWindow(want.window))) != nullptr; });
        return has_child;
      }));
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
    // No window has a page yet: the data of an event for the pages is not even made.
    int made = 0;
    app.EmitIfPages("test:event", [&] {
      ++made;
      return nlohmann::ordered_json{{"n", 0}};
    });
    EXPECT_EQ(made, 0);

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
    // With pages, data made on demand reaches them the same way.
    harness.ClearReport("panel:event");
    harness.ClearReport("settings:event");
    app.EmitIfPages("test:event", [&] {
      ++made;
      return nlohmann::ordered_json{{"n", 2}};
    });
    EXPECT_EQ(made, 1);
    EXPECT_EQ(json::parse(*harness.Report("panel:event")), json({{"n", 2}}));
    EXPECT_EQ(json::parse(*harness.Report("settings:event")), json({{"n", 2}}));
    // The about window was never shown: it has no page to reach.
    EXPECT_FALSE(harness.Report("about:ready", std::chrono::milliseconds(0)));
  });
}

// A page hides its own window through the shell's HideWindow; the window keeps its page. The other
// window is one that stays when it loses the focus (the panel would hide itself whenever the
// window manager gave the about window the focus after it).
TEST(GtkShellTest, PageHidesItsOwnWindowWhichKeepsItsPage) {
  Harness harness;
  Application& app = harness.app();
  Window* settings = app.NewWindow(SettingsOptions("/calls.html?w=settings"));
  Window* about = app.NewWindow(AboutOptions("/calls.html?w=about"));

  harness.Run([&] {
    about->Show();
    settings->Show();
    ASSERT_TRUE(harness.Report("about:ready"));
    ASSERT_TRUE(harness.Report("settings:ready"));
    ASSERT_TRUE(about->IsVisible());

    // Arguments are refused; the window stays.
    app.Emit("test:hide", json{{"target", "about"}, {"args", json::array({1})}});
    EXPECT_EQ(json::parse(*harness.Report("about:hide:1")),
              "RuntimeError: expected 0 arguments, got 1");
    EXPECT_TRUE(about->IsVisible());

    app.Emit("test:hide", json{{"target", "about"}});
    EXPECT_EQ(json::parse(*harness.Report("about:hide:2")), nullptr);
    EXPECT_FALSE(about->IsVisible());
    EXPECT_TRUE(settings->IsVisible());  // only the caller's window

    // Shown again, it has the same document: its count of hides goes on.
    harness.ClearReport("about:ready");
    about->Show();
    app.Emit("test:hide", json{{"target", "about"}});
    EXPECT_EQ(json::parse(*harness.Report("about:hide:3")), nullptr);
    EXPECT_FALSE(about->IsVisible());
    EXPECT_FALSE(harness.Report("about:ready", std::chrono::milliseconds(0)));
  });
}

struct Point {
  int x = 0, y = 0;
  bool operator==(const Point&) const = default;
  friend std::ostream& operator<<(std::ostream& out, const Point& p) {
    return out << "(" << p.x << ", " << p.y << ")";
  }
};

// Where the window's content is on the screen, as the X server has it now.
Point ScreenOrigin(Application& app, Window* window) {
  return OnUi<Point>(app, [&] {
    Point origin;
    if (GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(NativeWindow(window)))) {
      gdk_window_get_origin(gdk_window, &origin.x, &origin.y);
    }
    return origin;
  });
}

// The pointer as the user works it (XTest): the arguments of an xdotool command.
void Pointer(const std::string& action) {
  const std::string command = "xdotool " + action;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

std::string MoveTo(int x, int y) {
  return "mousemove " + std::to_string(x) + " " + std::to_string(y);
}

// A press on a page's title bar hands the window to the window manager, which moves it with the
// pointer; a press on the bar's button does not, and the button still works. The panel, which
// hides when it loses the focus, stays while the window manager holds the keyboard for the move,
// and hides again on a focus loss afterwards.
TEST(GtkShellTest, TitleBarDragMovesTheWindowButItsButtonDoesNot) {
  Harness harness;
  Application& app = harness.app();
  Window* about = app.NewWindow(AboutOptions("/drag.html?w=about"));
  Window* panel = app.NewWindow(PanelOptions("/drag.html?w=panel"));
  Window* settings = app.NewWindow(SettingsOptions("/index.html"));
  const Point start{100, 100};
  const Point drag{150, 60};  // away from the screen's edges, where the window would stick

  // A page's report, or "(none)" when it does not come.
  const auto report = [&](const std::string& name) {
    const auto text = harness.Report(name);
    return text ? json::parse(*text) : json("(none)");
  };

  harness.Run([&] {
    for (Window* window : {about, panel}) {
      const std::string name = window->Name();
      const int width = OnUi<int>(app, [&] {
        int w = 0, h = 0;
        gtk_window_get_size(NativeWindow(window), &w, &h);
        return w;
      });
      SCOPED_TRACE(name);
      window->SetPosition(start.x, start.y);
      window->Show();
      ASSERT_TRUE(harness.Report(name + ":ready"));
      ASSERT_TRUE(WaitUntil([&] { return IsActive(app, window); }));
      ASSERT_TRUE(WaitUntil([&] { return ScreenOrigin(app, window) == start; }));

      // Pressed on the title, the window follows the pointer until the button is released.
      const Point on_title{start.x + 100, start.y + 18};
      Pointer(MoveTo(on_title.x, on_title.y));
      Pointer("mousedown 1");
      EXPECT_EQ(report(name + ":press:1"), "title");
      // The window manager has the move once it holds the keyboard: the window loses the focus.
      ASSERT_TRUE(WaitUntil([&] { return !IsActive(app, window); }));
      EXPECT_TRUE(window->IsVisible()) << "hidden when the move began";
      Pointer(MoveTo(on_title.x + drag.x, on_title.y + drag.y));
      Pointer("mouseup 1");
      ASSERT_TRUE(WaitUntil([&] { return IsActive(app, window); }));  // the move is over
      const Point moved{start.x + drag.x, start.y + drag.y};
      EXPECT_TRUE(WaitUntil([&] { return ScreenOrigin(app, window) == moved; }))
          << ScreenOrigin(app, window);
      EXPECT_TRUE(window->IsVisible());

      // Pressed on the button and dragged, the window stays; the button is still clicked.
      const Point on_button{moved.x + width - 30, moved.y + 18};  // the bar's last 60 px
      Pointer(MoveTo(on_button.x, on_button.y));
      Pointer("mousedown 1");
      EXPECT_EQ(report(name + ":press:2"), "close");
      Pointer(MoveTo(on_button.x + drag.x, on_button.y + drag.y));
      Pointer("mouseup 1");
      Pointer(MoveTo(on_button.x, on_button.y));
      Pointer("click 1");
      EXPECT_EQ(report(name + ":click:1"), true);
      EXPECT_EQ(ScreenOrigin(app, window), moved);
      EXPECT_TRUE(window->IsVisible());

      // Called without the button down, no move begins; arguments are refused.
      app.Emit("test:drag", json{{"target", name}});
      EXPECT_EQ(report(name + ":drag:1"), false);
      app.Emit("test:drag", json{{"target", name}, {"args", json::array({1})}});
      EXPECT_EQ(report(name + ":drag:2"), "RuntimeError: expected 0 arguments, got 1");
      Pointer(MoveTo(700, 700));
      EXPECT_TRUE(IsActive(app, window));
      EXPECT_EQ(ScreenOrigin(app, window), moved);

      if (window == panel) {
        // After the move, a focus loss hides the panel again.
        settings->Show();
        EXPECT_TRUE(WaitUntil([&] { return !panel->IsVisible(); }));
        settings->Hide();
      } else {
        window->Hide();
      }
    }
  });
}

// The answer to a call of a document that has since reloaded is dropped; the new document's
// calls are answered.
TEST(GtkShellTest, AnswerForAReloadedPageIsDropped) {
  Harness harness;
  harness.Run([&] {
    ModulePages pages(harness.app());
    pages.Open("panel", "/calls.html?w=panel");
    ASSERT_TRUE(pages.Report("panel:ready"));
    pages.Emit("test:call", "before");
    const auto before = pages.NextCall();
    ASSERT_TRUE(before);
    EXPECT_EQ(before->args, json::array({"panel:before"}));

    pages.ClearReport("panel:ready");
    pages.Emit("test:reload", nullptr);
    ASSERT_TRUE(pages.Report("panel:ready"));  // the new document runs
    EXPECT_FALSE(pages.Answer(before->id, R"("late")"));

    pages.Emit("test:call", "after");
    const auto after = pages.NextCall();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->args, json::array({"panel:after"}));
    EXPECT_TRUE(pages.Answer(after->id, R"("fresh")"));
    EXPECT_EQ(json::parse(*pages.Report("panel:answer:after")), "fresh");
  });
}

TEST(GtkShellTest, PagesLoadAgainAfterTheirWebProcessDiesAndItsOwedAnswersAreDropped) {
  Harness harness;
  harness.Run([&] {
    ModulePages pages(harness.app());
    pages.Open("panel", "/calls.html?w=panel");
    pages.Open("settings", "/calls.html?w=settings");
    ASSERT_TRUE(pages.Report("panel:ready"));
    ASSERT_TRUE(pages.Report("settings:ready"));
    const std::vector<int> before = WebProcesses();
    ASSERT_EQ(before.size(), 1u);

    // Both pages wait for an answer when their shared web process dies.
    pages.Emit("test:call", "before");
    std::vector<ModulePages::HeldCall> owed;
    for (int i = 0; i < 2; ++i) {
      auto call = pages.NextCall();
      ASSERT_TRUE(call);
      owed.push_back(std::move(*call));
    }
    pages.ClearReport("panel:ready");
    pages.ClearReport("settings:ready");
    ASSERT_EQ(kill(before[0], SIGKILL), 0);

    // Both views load their page again, in one new web process.
    ASSERT_TRUE(pages.Report("panel:ready"));
    ASSERT_TRUE(pages.Report("settings:ready"));
    EXPECT_TRUE(WaitUntil([&] {
      const std::vector<int> now = WebProcesses();
      return now.size() == 1 && now[0] != before[0];
    }));

    // The answers owed to the dead documents are dropped; the new documents' calls are answered.
    for (const auto& call : owed) {
      SCOPED_TRACE(call.window);
      EXPECT_FALSE(pages.Answer(call.id, R"("late")"));
    }
    pages.Emit("test:call", "after");
    for (int i = 0; i < 2; ++i) {
      const auto call = pages.NextCall();
      ASSERT_TRUE(call);
      EXPECT_EQ(call->args, json::array({call->window + ":after"}));
      EXPECT_TRUE(pages.Answer(call->id, json(call->window).dump()));
    }
    EXPECT_EQ(json::parse(*pages.Report("panel:answer:after")), "panel");
    EXPECT_EQ(json::parse(*pages.Report("settings:answer:after")), "settings");
  });
}

// A page whose web process dies is loaded again at most three times a minute (by the pages'
// clock); at the next death within that minute the window shows why instead.
TEST(GtkShellTest, PageWhoseWebProcessKeepsDyingIsLoadedAgainAtMostThreeTimesAMinute) {
  const std::string gave_up =
      "页面所在的 Web 进程反复退出，已停止重新加载。请重新启动 Vantrel 后再试。";
  struct Case {
    const char* name;
    std::vector<int> deaths;  // the clock's second at each death of the web process
    bool gives_up;            // after the last death; every earlier one is followed by a reload
  };
  const Case cases[] = {
      {"four deaths within a minute", {0, 10, 20, 59}, true},
      {"deaths twenty seconds apart", {0, 20, 40, 60, 80}, false},
  };
  Harness harness;
  harness.Run([&] {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      std::atomic<int> second{0};
      ModulePages pages(harness.app(), [&] {
        return std::chrono::steady_clock::time_point(std::chrono::seconds(second.load()));
      });
      pages.Open("panel", "/calls.html?w=panel");
      ASSERT_TRUE(pages.Report("panel:ready"));
      for (std::size_t i = 0; i < c.deaths.size(); ++i) {
        SCOPED_TRACE(i);
        second = c.deaths[i];
        std::vector<int> web_processes;
        ASSERT_TRUE(WaitUntil([&] { return (web_processes = WebProcesses()).size() == 1; }));
        pages.ClearReport("panel:ready");
        ASSERT_EQ(kill(web_processes[0], SIGKILL), 0);
        if (i + 1 == c.deaths.size() && c.gives_up) {
          EXPECT_TRUE(WaitUntil([&] { return pages.ShownText("panel") == gave_up; }))
              << pages.ShownText("panel");
        } else {
          ASSERT_TRUE(pages.Report("panel:ready"));
          EXPECT_EQ(pages.ShownText("panel"), "");
        }
      }
    }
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
      DialogUser user(app, dialog);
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
      user.Join();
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
    DialogUser user(app, dialog);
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
    user.Join();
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

// The desktop's default browser gets the link; WebKit's renderer switch, which the program sets
// for itself, is not passed on to it, while a value the user set is.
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
    // As the program does first thing in main().
    const bool switch_is_ours = SetWebRendererSwitch();
    EXPECT_EQ(switch_is_ours, c.user_value == nullptr);
    Options options;
    options.renderer_switch_is_ours = switch_is_ours;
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
