// Helpers for tests that drive the GTK shell on a private display: the application runs its
// event loop on the test's main thread while a driver thread acts and checks.
#ifndef VANTREL_SHELL_GTK_TESTING_DISPLAY_TEST_SUPPORT_H_
#define VANTREL_SHELL_GTK_TESTING_DISPLAY_TEST_SUPPORT_H_

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "shell/gtk/gtk_shell.h"
#include "shell/gtk/testing/native_window.h"
#include "shell/gtk/ui_clock.h"
#include "shell/gtk/web.h"
#include "wait_until.h"

namespace vantrel::shell::gtk {

// The windows of the program, as it creates them.
WindowOptions PanelOptions(std::string page = "/panel.html");
WindowOptions SettingsOptions(std::string page = "/settings.html");
WindowOptions AboutOptions(std::string page = "/about.html");

struct ChildProcess {
  int pid = 0;
  std::string name;  // as in /proc/PID/comm, e.g. "WebKitWebProces"
};
// This process's child processes, live or not yet reaped.
std::vector<ChildProcess> ChildProcesses();
// The pids of this process's web processes (WebKit's "WebKitWebProces").
std::vector<int> WebProcesses();

using testing::WaitUntil;

// An application on the test pages (resource folder /vantrel/test), whose link opener records
// the links, with the methods a test page calls: Echo (returns its first argument), Fail (fails
// with "boom"), Add (two strict integers) and Report (name, JSON text: kept for the test).
class Harness {
 public:
  // `tray_host_wait` and `ui_clock`: see Options; by default the tray waits for a host for ever,
  // on the steady clock.
  explicit Harness(std::optional<std::chrono::milliseconds> tray_host_wait = std::nullopt,
                   std::shared_ptr<UiClock> ui_clock = nullptr);
  ~Harness();

  Application& app() { return *app_; }

  // Runs driver on a thread of its own while the event loop runs here; quits when it returns.
  void Run(const std::function<void()>& driver);

  // The value the pages reported under this name, waiting for it (nullopt after the bound).
  std::optional<std::string> Report(const std::string& name,
                                    std::chrono::milliseconds bound = std::chrono::seconds(30));
  // Forgets a report, so that the next one under that name can be awaited.
  void ClearReport(const std::string& name);
  std::vector<std::string> opened_links() const;

 private:
  std::unique_ptr<Application> app_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::string, std::string> reports_;  // REQUIRES: mu_ held
  std::vector<std::string> links_;              // REQUIRES: mu_ held
};

// The web module's pages driven directly, without the application's windows and methods: each
// page in a plain window of its own, on the test pages (resource folder /vantrel/test). A page's
// Report calls are answered at once and kept; its other calls are held for the test, which
// answers them itself and sees whether each answer reached the document that asked. Make, use
// and destroy it inside Harness::Run's driver: the application's loop runs the pages.
class ModulePages {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // `now` is the pages' clock (see WebCallbacks::now); empty: the steady clock.
  explicit ModulePages(Application& app, Clock now = nullptr);
  ~ModulePages();
  ModulePages(const ModulePages&) = delete;
  ModulePages& operator=(const ModulePages&) = delete;

  // Opens a window named `window` whose page loads vantrel://app<page_path>.
  void Open(const std::string& window, const std::string& page_path);
  // Hands an event to every loaded page.
  void Emit(const std::string& event, const nlohmann::json& data);
  // Runs `body` as the body of an async function in the window's page (WebPage::Evaluate) and
  // returns the JSON text of what it returned, or the error it threw; an error too when the page
  // has not loaded or does not answer within the bound.
  Result<std::string> Evaluate(const std::string& window, const std::string& body,
                               std::chrono::milliseconds bound = std::chrono::seconds(30));

  // The value the pages reported under this name, waiting for it (nullopt after the bound).
  std::optional<std::string> Report(const std::string& name,
                                    std::chrono::milliseconds bound = std::chrono::seconds(30));
  void ClearReport(const std::string& name);

  struct HeldCall {
    int id = 0;
    std::string window;
    std::string method;
    nlohmann::json args;
  };
  // The oldest call not yet taken, waiting for one (nullopt after the bound).
  std::optional<HeldCall> NextCall(std::chrono::milliseconds bound = std::chrono::seconds(30));
  // Answers the held call `id` with a JSON value; true if the answer reached the document that
  // made the call, false if it was dropped.
  bool Answer(int id, const std::string& json_text);

  // The text the window shows in place of its page's view ("" while it shows the view).
  std::string ShownText(const std::string& window);

 private:
  struct Opened {
    GtkWidget* window = nullptr;  // owned
    std::unique_ptr<WebPage> page;
  };
  void OnCall(const std::string& window, PageCall call, std::unique_ptr<PageReply> reply);

  Application& app_;
  std::unique_ptr<WebHost> host_;                      // UI thread only
  std::map<std::string, Opened> windows_;              // UI thread only
  std::map<int, std::unique_ptr<PageReply>> replies_;  // UI thread only
  int next_id_ = 0;                                    // UI thread only
  std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::string, std::string> reports_;  // REQUIRES: mu_ held
  std::vector<HeldCall> calls_;                 // REQUIRES: mu_ held; oldest first
};

}  // namespace vantrel::shell::gtk

#endif  // VANTREL_SHELL_GTK_TESTING_DISPLAY_TEST_SUPPORT_H_
