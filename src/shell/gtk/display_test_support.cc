/*
 * Runs a real application for display tests and carries what its pages do back to the test. The
 * event loop occupies the thread that calls Run, while the driver acts from a second thread and
 * bound methods run on worker tasks. Reports and opened links therefore pass through one mutex,
 * and a condition variable wakes whoever waits for a report. The process helpers read Linux's
 * /proc.
 */
#include "shell/gtk/display_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "shell/bridge.h"

namespace vantrel::shell::gtk {

// The values are positional and must follow the field order of WindowOptions; two swapped flags
// would still compile.
WindowOptions PanelOptions(std::string page) {
  return {"panel", "Vantrel", 400, 560, std::move(page), true, false, true, true, true};
}
WindowOptions SettingsOptions(std::string page) {
  return {"settings", "Vantrel · 设置", 680, 680, std::move(page), true, false, true, false, false};
}
WindowOptions AboutOptions(std::string page) {
  return {"about", "关于 Vantrel", 320, 420, std::move(page), true, false, true, false, false};
}

std::vector<ChildProcess> ChildProcesses() {
  std::vector<ChildProcess> found;
  // Linux lists children under the thread that created them, so each thread of this process has to
  // be visited.
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream children(task.path() / "children");
    int pid = 0;
    while (children >> pid) {
      std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
      std::string name;
      std::getline(comm, name);
      found.push_back({pid, name});
    }
  }
  return found;
}

std::vector<int> WebProcesses() {
  std::vector<int> pids;
  for (const ChildProcess& child : ChildProcesses()) {
    // The kernel cuts comm to 15 characters, hence the missing final "s".
    if (child.name == "WebKitWebProces") pids.push_back(child.pid);
  }
  return pids;
}

bool WaitUntil(const std::function<bool()>& pred, std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  // pred runs at least once, even with a zero bound, and a slow pred can overrun the bound.
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

Harness::Harness() {
  Options options;
  options.name = "Vantrel";
  options.description = "在系统托盘显示 Gitee Go 流水线打包状态";
  options.resource_root = "/vantrel/test";
  options.open_url = [this](const std::string& url) -> Err {
    std::lock_guard<std::mutex> lock(mu_);
    links_.push_back(url);
    return std::nullopt;
  };
  auto app = NewApplication(std::move(options));
  if (!app.ok()) {
    ADD_FAILURE() << app.error().message();
    // A constructor cannot return the failure, and going on would dereference a missing
    // application.
    std::abort();
  }
  app_ = std::move(*app);
  // With no arguments at(0) throws, and the application turns that into a rejected call.
  app_->Bind("Echo",
             [](const nlohmann::json& args) -> Result<nlohmann::json> { return args.at(0); });
  app_->Bind("Fail", [](const nlohmann::json&) -> Result<nlohmann::json> { return Error("boom"); });
  app_->Bind("Add", [](const nlohmann::json& args) -> Result<nlohmann::json> {
    const auto a = IntArg(args, 0);
    if (!a.ok()) return a.error();
    const auto b = IntArg(args, 1);
    if (!b.ok()) return b.error();
    return nlohmann::json(*a + *b);
  });
  // A later report under the same name replaces the earlier one.
  app_->Bind("Report", [this](const nlohmann::json& args) -> Result<nlohmann::json> {
    const auto name = StringArg(args, 0);
    const auto value = StringArg(args, 1);
    if (!name.ok() || !value.ok()) return Error("bad report");
    {
      std::lock_guard<std::mutex> lock(mu_);
      reports_[*name] = *value;
    }
    cv_.notify_all();
    return nlohmann::json(nullptr);
  });
}

// The application goes first because its destructor joins worker tasks that may still use the
// mutex, map and condition variable. By declaration order it would be destroyed last.
Harness::~Harness() { app_.reset(); }

void Harness::Run(const std::function<void()>& driver) {
  std::thread thread([&] {
    driver();
    app_->Quit();
  });
  // Must be the thread that built the harness, or the application refuses to run. After Quit a
  // further Run returns at once, so a harness serves one run.
  const Err err = app_->Run();
  thread.join();
  EXPECT_FALSE(err) << err->message();
}

std::optional<std::string> Harness::Report(const std::string& name,
                                           std::chrono::milliseconds bound) {
  std::unique_lock<std::mutex> lock(mu_);
  // A report that has already arrived returns immediately, and it stays stored until ClearReport.
  // Clear it before triggering the next one, or the old value comes back.
  if (!cv_.wait_for(lock, bound, [&] { return reports_.count(name) > 0; })) return std::nullopt;
  return reports_[name];
}

void Harness::ClearReport(const std::string& name) {
  std::lock_guard<std::mutex> lock(mu_);
  reports_.erase(name);
}

std::vector<std::string> Harness::opened_links() const {
  std::lock_guard<std::mutex> lock(mu_);
  return links_;
}

}  // namespace vantrel::shell::gtk
