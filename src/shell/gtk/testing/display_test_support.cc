/*
 * Gives display tests two rigs: one runs a whole application with small handlers bound to it, the
 * other puts the web module's pages in plain GTK windows. In both, a page's report lands in a map
 * under a mutex, and a condition variable wakes the test thread waiting for it. The page rig
 * reaches GTK through InvokeSync, so its widgets, pages and held replies are touched on the UI
 * thread while the test runs on another. Process lookups through /proc show which children remain.
 */
#include "shell/gtk/testing/display_test_support.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "shell/bridge.h"
#include "shell/gtk/testing/web_testing.h"
#include "shell/gtk/web_module.h"

namespace vantrel::shell::gtk {

namespace {

// The methods the test pages call; "Nope" is called but never bound.
std::vector<std::string> TestMethods() {
  return {"Echo", "Fail", "Add",        "Report",          "Slow",
          "Held", "Nope", "HideWindow", "BeginWindowDrag", "SetUnsavedEdits"};
}

}  // namespace

WindowOptions PanelOptions(std::string page) {
  return {"panel", "Vantrel", 400,  560,  std::move(page), true,
          false,   true,      true, true, 0xffffff,        TestMethods()};
}
WindowOptions SettingsOptions(std::string page) {
  return {"settings", "Vantrel · 设置", 680, 680, std::move(page), true, false, true, false, false,
          0xffffff,   TestMethods()};
}
WindowOptions AboutOptions(std::string page) {
  return {"about", "关于 Vantrel", 320,   420,   std::move(page), true,
          false,   true,           false, false, 0xffffff,        TestMethods()};
}

std::vector<ChildProcess> ChildProcesses() {
  std::vector<ChildProcess> found;
  // The kernel lists children per thread, under the thread that created them, so each thread's
  // list is read.
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream children(task.path() / "children");
    int pid = 0;
    while (children >> pid) {
      std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
      std::string name;
      // A child reaped between the two reads has no comm file any more; it is still listed, with
      // an empty name.
      std::getline(comm, name);
      found.push_back({pid, name});
    }
  }
  return found;
}

std::vector<int> WebProcesses() {
  std::vector<int> pids;
  for (const ChildProcess& child : ChildProcesses()) {
    // The kernel cuts comm to 15 characters, so the 16 of "WebKitWebProcess" lose their last
    // letter.
    if (child.name == "WebKitWebProces") pids.push_back(child.pid);
  }
  return pids;
}

Harness::Harness(std::optional<std::chrono::milliseconds> tray_host_wait,
                 std::shared_ptr<UiClock> ui_clock) {
  Options options;
  options.tray_host_wait = tray_host_wait;
  options.ui_clock = std::move(ui_clock);
  options.name = "Vantrel";
  options.description = "在系统托盘显示 Gitee Go 流水线打包状态";
  options.resource_root = "/vantrel/test";
  // Records the link and reports success, so no browser is started. Locked because the test reads
  // the list from its own thread.
  options.open_url = [this](const std::string& url) -> Err {
    std::lock_guard<std::mutex> lock(mu_);
    links_.push_back(url);
    return std::nullopt;
  };
  auto app = NewApplication(std::move(options));
  if (!app.ok()) {
    ADD_FAILURE() << app.error().message();
    // A constructor cannot return the failure, and the rest of the class dereferences app_ without
    // a check.
    std::abort();
  }
  app_ = std::move(*app);
  app_->Bind("Echo", [](const nlohmann::json& args) -> Result<nlohmann::ordered_json> {
    return nlohmann::ordered_json(args.at(0));
  });
  app_->Bind("Fail",
             [](const nlohmann::json&) -> Result<nlohmann::ordered_json> { return Error("boom"); });
  app_->Bind("Add", [](const nlohmann::json& args) -> Result<nlohmann::ordered_json> {
    // Checked in order: when both arguments are bad, the error is about the first.
    const auto a = IntArg(args, 0);
    if (!a.ok()) return a.error();
    const auto b = IntArg(args, 1);
    if (!b.ok()) return b.error();
    return nlohmann::ordered_json(*a + *b);
  });
  app_->Bind("Report", [this](const nlohmann::json& args) -> Result<nlohmann::ordered_json> {
    const auto name = StringArg(args, 0);
    const auto value = StringArg(args, 1);
    if (!name.ok() || !value.ok()) return Error("bad report");
    {
      std::lock_guard<std::mutex> lock(mu_);
      reports_[*name] = *value;
    }
    // Notified after the lock is released, so a woken waiter does not block on it at once.
    cv_.notify_all();
    return nlohmann::ordered_json(nullptr);
  });
}

// app_ is declared first and would be destroyed last, after the mutex, condition variable and maps
// its handlers use. Resetting it here makes it go while they still exist.
Harness::~Harness() { app_.reset(); }

void Harness::Run(const std::function<void()>& driver) {
  std::thread thread([&] {
    // A failed ASSERT inside the driver only returns from the driver, so Quit still follows and
    // the loop ends.
    driver();
    app_->Quit();
  });
  const Err err = app_->Run();
  // The thread uses the driver and app_ by reference, so it is joined even when Run came back with
  // an error.
  thread.join();
  // gtest evaluates the streamed message only on failure, so an empty err is not dereferenced.
  EXPECT_FALSE(err) << err->message();
}

std::optional<std::string> Harness::Report(const std::string& name,
                                           std::chrono::milliseconds bound) {
  std::unique_lock<std::mutex> lock(mu_);
  // The predicate is tested before any waiting, so a bound of 0 ms is a plain check. The entry
  // stays in the map: a second call returns the same value at once unless ClearReport came
  // between.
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

ModulePages::ModulePages(Application& app, Clock now) : app_(app) {
  WebCallbacks callbacks;
  callbacks.on_call = [this](const std::string& window, PageCall call,
                             std::unique_ptr<PageReply> reply) {
    OnCall(window, std::move(call), std::move(reply));
  };
  callbacks.on_external_link = [](const std::string&) {};
  callbacks.now = std::move(now);
  app_.InvokeSync([&] {
    // The pages' plain windows are made here, not by the application, which starts GTK only
    // for a window of its own.
    if (!gtk_init_check(nullptr, nullptr)) {
      ADD_FAILURE() << "cannot open the display";
      // host_ stays null after either failure here, and Open then does nothing; the test has
      // already been marked failed.
      return;
    }
    auto host = LoadWebHost(TestingWebModulePath(), "/vantrel/test", callbacks);
    if (!host.ok()) {
      ADD_FAILURE() << host.error().message();
      return;
    }
    host_ = std::move(*host);
  });
}

ModulePages::~ModulePages() {
  app_.InvokeSync([&] {
    for (auto& [name, opened] : windows_) {
      // Destroying a GTK window destroys its children too, so the page's widget is taken out and
      // the page released before the window goes.
      gtk_container_remove(GTK_CONTAINER(opened.window), opened.page->widget());
      opened.page.reset();
      gtk_widget_destroy(opened.window);
    }
    windows_.clear();
    replies_.clear();
    // Last, after the pages it made and the replies still held.
    host_.reset();
  });
}

void ModulePages::OnCall(const std::string& window, PageCall call,
                         std::unique_ptr<PageReply> reply) {
  if (call.method == "Report") {
    const auto name = StringArg(call.args, 0);
    const auto value = StringArg(call.args, 1);
    if (!name.ok() || !value.ok()) {
      reply->Reject("bad report");
      return;
    }
    {
      std::lock_guard<std::mutex> lock(mu_);
      reports_[*name] = *value;
    }
    cv_.notify_all();
    reply->Resolve("null");
    return;
  }
  // Ids count up from 1. The reply stays on the UI side under its id, while the call's data is
  // queued under the mutex for the test thread; the id is the only link between them.
  const int id = ++next_id_;
  replies_[id] = std::move(reply);
  {
    std::lock_guard<std::mutex> lock(mu_);
    calls_.push_back({id, window, call.method, std::move(call.args)});
  }
  cv_.notify_all();
}

void ModulePages::Open(const std::string& window, const std::string& page_path) {
  app_.InvokeSync([&] {
    if (!host_) return;
    Opened opened;
    opened.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(opened.window), window.c_str());
    gtk_window_set_default_size(GTK_WINDOW(opened.window), 400, 300);
    opened.page = host_->NewPage(window, page_path, std::nullopt);
    gtk_container_add(GTK_CONTAINER(opened.window), opened.page->widget());
    gtk_widget_show_all(opened.window);
    windows_[window] = std::move(opened);
  });
}

void ModulePages::Emit(const std::string& event, const nlohmann::json& data) {
  const std::string script = EmitScript(event, data);
  app_.InvokeSync([&] {
    for (auto& [name, opened] : windows_) opened.page->RunScript(script);
  });
}

// Works in two stages under one deadline: it offers the script until the page takes it, then waits
// for the answer. With a bound of 30 s and a page that needs 4 s to load, about 26 s remain for
// the answer.
Result<std::string> ModulePages::Evaluate(const std::string& window, const std::string& body,
                                          std::chrono::milliseconds bound) {
  struct Answer {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<Result<std::string>> value;  // REQUIRES: mu held
  };
  // Shared with the callback, which may run after this function has timed out and returned; its
  // copy keeps the mutex and value alive.
  const auto answer = std::make_shared<Answer>();
  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (;;) {
    bool ran = false;
    app_.InvokeSync([&] {
      const auto it = windows_.find(window);
      // An unknown window counts as not loaded: it is tried again until the deadline.
      if (it == windows_.end()) return;
      ran = EvaluatePage(*it->second.page, body, [answer](bool ok, std::string text) {
        std::lock_guard<std::mutex> lock(answer->mu);
        answer->value = ok ? Result<std::string>(std::move(text)) : Error(std::move(text));
        answer->cv.notify_all();
      });
    });
    // Only a refused script is offered again, so a body that was taken is not sent twice.
    if (ran) break;
    if (std::chrono::steady_clock::now() > deadline)
      return Error(window + ": the page did not load");
    // Sleeps on the calling thread, outside InvokeSync, which leaves the UI loop free to load the
    // page.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::unique_lock<std::mutex> lock(answer->mu);
  if (!answer->cv.wait_until(lock, deadline, [&] { return answer->value.has_value(); })) {
    return Error(window + ": the page did not answer");
  }
  return *answer->value;
}

std::optional<std::string> ModulePages::Report(const std::string& name,
                                               std::chrono::milliseconds bound) {
  std::unique_lock<std::mutex> lock(mu_);
  if (!cv_.wait_for(lock, bound, [&] { return reports_.count(name) > 0; })) return std::nullopt;
  return reports_[name];
}

void ModulePages::ClearReport(const std::string& name) {
  std::lock_guard<std::mutex> lock(mu_);
  reports_.erase(name);
}

std::optional<ModulePages::HeldCall> ModulePages::NextCall(std::chrono::milliseconds bound) {
  std::unique_lock<std::mutex> lock(mu_);
  if (!cv_.wait_for(lock, bound, [&] { return !calls_.empty(); })) return std::nullopt;
  // Each call is handed out once. Its reply remains in replies_ until Answer is called with the
  // id.
  HeldCall call = std::move(calls_.front());
  calls_.erase(calls_.begin());
  return call;
}

bool ModulePages::Answer(int id, const std::string& json_text) {
  bool delivered = false;
  app_.InvokeSync([&] {
    const auto it = replies_.find(id);
    if (it == replies_.end()) {
      ADD_FAILURE() << "no held call " << id;
      return;
    }
    // The text is passed on as JSON, so a string needs its own quotes. The reply is then erased:
    // answering the same id again fails the test and gives false.
    delivered = it->second->Resolve(json_text);
    replies_.erase(it);
  });
  return delivered;
}

std::string ModulePages::ShownText(const std::string& window) {
  std::string text;
  app_.InvokeSync([&] {
    const auto it = windows_.find(window);
    if (it == windows_.end()) return;
    GList* children = gtk_container_get_children(GTK_CONTAINER(it->second.page->widget()));
    for (GList* child = children; child != nullptr; child = child->next) {
      // GTK owns the label's text, so it is copied into the string. With no label among the direct
      // children, or no such window, the result stays empty.
      if (GTK_IS_LABEL(child->data)) text = gtk_label_get_text(GTK_LABEL(child->data));
    }
    // Frees only the list; the widgets in it still belong to their container.
    g_list_free(children);
  });
  return text;
}

}  // namespace vantrel::shell::gtk
