// Tests of the real pages in the real program: the tray application as the program runs it
// (RunTrayApp on the GTK shell with its three windows, the application service bound to the
// pages, the engine and its pushes of "monitor:state") over a configuration folder of its own and
// the fake Gitee on 127.0.0.1. Runs on the private display of run_display_test.sh, one test per
// process: every tests/pages/<name>_page_test.cc is such a test (tests/pages/CMakeLists.txt).
//
// The test sets up the state first (the fake Gitee's model, the configuration, the stored token,
// the matched cache), then Run gives this thread to the program's event loop and runs the test's
// driver on a thread of its own. The driver shows windows and drives their pages by running
// JavaScript in them and reading back the JSON value:
//
//   PageHarness h;
//   h.SignIn("tok", "alice");
//   h.config().repos = {{"acme", "shop", ""}};
//   h.Hold("GetVersion");
//   h.Run([&] {
//     h.Show("about");
//     EXPECT_TRUE(h.WaitFor("about", "document.getElementById('version').textContent === '…'"));
//     h.Release("GetVersion");
//     EXPECT_EQ(*h.Eval("about", "document.title"), "关于 Vantrel");
//   });
#ifndef VANTREL_TESTS_PAGES_PAGE_TEST_SUPPORT_H_
#define VANTREL_TESTS_PAGES_PAGE_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/image.h"
#include "config/config.h"
#include "config/store.h"
#include "config/testing/test_env.h"
#include "fake_gitee.h"
#include "monitor/monitor.h"
#include "service/app_service.h"
#include "shell/gtk/ui_clock.h"
#include "shell/shell.h"
#include "tray/startup.h"
#include "wait_until.h"

namespace vantrel::testing {

struct PageHarnessOptions {
  // When set, every document of every page starts with a manual clock at this time (ms since the
  // epoch): globalThis.__vantrelClock = new VantrelManualClock(ms) runs before the page's own
  // scripts, so the pages' timers move only when the test calls AdvanceClock.
  std::optional<std::int64_t> manual_clock_ms;
  // The panel as the ordinary window it becomes without a tray host (a title bar, shown at
  // start, kept when it loses the focus) instead of the frameless one next to the tray icon.
  bool standalone_panel = false;
  // Changes the program's options before it starts: the engine's clock (monitor.clock), the
  // service's knobs (service), … The shell, the lock and the notifier are the harness's.
  std::function<void(TrayAppOptions&)> program_options;
  // The program's desktop notifications, on the session bus the test provides (none otherwise).
  bool desktop_notifications = false;
  // The GTK module the program loads at its first window (an absolute path); empty: the
  // program's own.
  std::string gui_module;
  // The clock of the shell's UI timers (the tray's, the release of the pages once no window has
  // been shown for 5 minutes); empty: the steady clock. A test moves a manual one on the UI
  // thread (app().InvokeSync).
  std::shared_ptr<shell::gtk::UiClock> ui_clock;
};

class PageHarness {
 public:
  explicit PageHarness(PageHarnessOptions options = {});
  ~PageHarness();
  PageHarness(const PageHarness&) = delete;
  PageHarness& operator=(const PageHarness&) = delete;

  // ---- Before Run: the state the program starts from ----

  FakeGitee& gitee() { return gitee_; }
  // The configuration the program starts with: the defaults with both hosts on the fake Gitee.
  config::Config& config() { return cfg_; }
  // The configuration folder (config.yml, credentials.yml, the matched cache) of a temporary
  // folder; also usable while the program runs.
  const config::Store& store() const { return *store_; }
  // The fake Gitee knows the token as login's, and the token is stored as the user's.
  void SignIn(const std::string& token, const std::string& login);

  // ---- Running ----

  // Runs the tray application here, with driver on a thread of its own once the application is
  // made; when the driver returns, every held call is released and the application quits. Fails
  // the test if the program does not start or ends with a status other than 0. Run again, it
  // is the program started anew on the same configuration folder (with config() as it then is),
  // page methods held afresh.
  void Run(const std::function<void()>& driver);

  // ---- In the driver ----

  shell::Application& app();
  monitor::Monitor& engine();
  AppService& service();
  // "panel", "settings", "about", or one the test added with app().NewWindow; nullptr when
  // there is none.
  shell::Window* window(std::string_view name);
  // Shows the window (its first showing makes and loads its page).
  void Show(std::string_view name);

  // Evaluates a JavaScript expression in the window's current document, awaiting it when it is a
  // promise, and gives its JSON value (undefined as null). Waits for the window to have a page
  // with a document first. Errors: what the expression threw ("page: <text>"), a value JSON cannot
  // hold, no answer within the bound (e.g. the document went away meanwhile).
  Result<nlohmann::json> Eval(std::string_view window, std::string_view expression,
                              std::chrono::milliseconds bound = std::chrono::seconds(30));
  // Waits until the window's document has loaded and run its scripts (readyState "complete").
  // Eval does not wait for that: a test may look at a page while its scripts still run.
  ::testing::AssertionResult WaitLoaded(std::string_view window,
                                        std::chrono::milliseconds bound = std::chrono::seconds(30));
  // Evaluates the expression again and again until it is truthy; the failure says what it was
  // last.
  ::testing::AssertionResult WaitFor(std::string_view window, std::string_view expression,
                                     std::chrono::milliseconds bound = std::chrono::seconds(30));
  // The expression's value once it equals `expected` (as WaitFor).
  ::testing::AssertionResult WaitForValue(
      std::string_view window, std::string_view expression, const nlohmann::json& expected,
      std::chrono::milliseconds bound = std::chrono::seconds(30));
  // Clicks (element.click()) the first element matching the CSS selector; an error when none does.
  Err Click(std::string_view window, std::string_view selector);
  // Moves the window's manual clock (PageHarnessOptions::manual_clock_ms) forward, running the
  // timers that fall due.
  Err AdvanceClock(std::string_view window, std::int64_t ms);

  // Presses and releases a key as the keyboard does (XTest), with the window given the focus
  // first. `key` is an X key name ("Tab", "Return", "space", "Escape"), optionally preceded by
  // "shift+" or "ctrl+". The page sees it a little later: wait for its effect.
  Err PressKey(std::string_view window, std::string_view key);

  // Gives the window the keyboard focus as a click on it would, without a key the page could
  // handle after what the test does next; returns once the window is the active one.
  Err ActivateWindow(std::string_view window);

  // What the window shows on screen now, once its page has drawn a frame since this call
  // (straight RGBA, opaque). SavePng writes such a picture (for screenshots of the pages).
  Result<RgbaImage> Capture(std::string_view window);
  static Err SavePng(const RgbaImage& image, const std::string& path);

  // A page method held: calls of it wait (on their worker) until Release. The calls are counted
  // whether held or not, as they arrive (before the method runs). The shell's own HideWindow is
  // neither held nor counted.
  void Hold(const std::string& method);
  void Release(const std::string& method);
  int CallCount(const std::string& method) const;
  // Waits until the method has been called at least n times (the last may still be running).
  bool WaitForCalls(const std::string& method, int n,
                    std::chrono::milliseconds bound = std::chrono::seconds(30)) const;

  // The links the program opened in the browser, oldest first.
  std::vector<std::string> opened_links() const;

  // A JavaScript literal of the value (e.g. to put a selector into an expression).
  static std::string Js(const nlohmann::json& value);

 private:
  class GatedApplication;
  struct EvalAnswer {
    bool ok = false;
    std::string text;
  };

  void OnResult(std::int64_t id, bool ok, std::string text);
  void NoteCall(const std::string& method);
  void WaitIfHeld(const std::string& method);
  void ReleaseAll();
  std::string StartScript() const;

  const PageHarnessOptions options_;
  TempDir dir_;
  ScopedEnv data_home_;
  ScopedEnv no_env_token_;
  FakeGitee gitee_;
  std::unique_ptr<config::Store> store_;
  config::Config cfg_;

  // While Run runs.
  shell::Application* app_ = nullptr;
  monitor::Monitor* engine_ = nullptr;
  AppService* service_ = nullptr;

  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::set<std::string> held_;                  // REQUIRES: mu_ held
  bool releasing_ = false;                      // REQUIRES: mu_ held; no call waits any more
  std::map<std::string, int> calls_;            // REQUIRES: mu_ held
  std::map<std::int64_t, EvalAnswer> results_;  // REQUIRES: mu_ held
  std::int64_t next_eval_ = 1;                  // REQUIRES: mu_ held
  std::vector<std::string> links_;              // REQUIRES: mu_ held
};

}  // namespace vantrel::testing

#endif  // VANTREL_TESTS_PAGES_PAGE_TEST_SUPPORT_H_
