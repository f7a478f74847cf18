// Helpers for tests that drive the GTK shell on a private display: the application runs its
// event loop on the test's main thread while a driver thread acts and checks.
#ifndef VANTREL_SHELL_GTK_DISPLAY_TEST_SUPPORT_H_
#define VANTREL_SHELL_GTK_DISPLAY_TEST_SUPPORT_H_

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/gtk/gtk_shell.h"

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

// Waits (polling) until pred holds or the bound passes; true if it held.
bool WaitUntil(const std::function<bool()>& pred,
               std::chrono::milliseconds bound = std::chrono::seconds(30));

// An application on the test pages (resource folder /vantrel/test), whose link opener records
// the links, with the methods a test page calls: Echo (returns its first argument), Fail (fails
// with "boom"), Add (two strict integers) and Report (name, JSON text: kept for the test).
class Harness {
 public:
  Harness();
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

}  // namespace vantrel::shell::gtk

#endif  // VANTREL_SHELL_GTK_DISPLAY_TEST_SUPPORT_H_
