// The application: the main loop on the UI thread, the windows, the tray, page calls on worker
// tasks, events to the pages, message dialogs and links. GTK comes with its module, started when
// a window or a dialog is first needed.
#include <gio/gio.h>
#include <glib-unix.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <cstdio>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "base/heap.h"
#include "base/mutex.h"
#include "base/thread_annotations.h"
#include "shell/bridge.h"
#include "shell/call_gate.h"
#include "shell/gtk/gtk_shell.h"
#include "shell/gtk/gui_module.h"
#include "shell/gtk/page_release.h"
#include "shell/gtk/tray.h"
#include "shell/gtk/ui_clock.h"
#include "shell/gtk/ui_thread.h"
#include "shell/gtk/web.h"
#include "shell/gtk/web_module.h"
#include "shell/gtk/window.h"
#include "shell/task_group.h"
#include "shell/url.h"
#include "shell/xdg_autostart.h"

namespace vantrel::shell::gtk {

namespace {

// The page calls the shell answers itself, whatever the application bound.
constexpr char kHideWindowMethod[] = "HideWindow";
constexpr char kBeginWindowDragMethod[] = "BeginWindowDrag";
constexpr char kSetUnsavedEditsMethod[] = "SetUnsavedEdits";

// An answer to a page call this long (the snapshot of some thousand items) leaves enough freed
// heap behind to be worth giving back to the system.
constexpr std::size_t kLargeAnswer = 256 * 1024;

// Refused calls are logged once for each method and window, up to this many: a page that calls
// ever new names neither floods the log nor grows the record.
constexpr std::size_t kMaxLoggedRefusals = 64;

// A dialog some thread waits for.
struct PendingDialog {
  bool done = false;  // guarded by GtkApp::mu_ (which a PendingDialog cannot name)
  int choice = -1;    // the chosen button's index; -1: none
};

// WebKit's own switch for its DMA-BUF renderer (SetWebRendererSwitch).
constexpr char kDmabufRendererSwitch[] = "WEBKIT_DISABLE_DMABUF_RENDERER";

// Hands a link to the desktop's default handler. A variable the shell set for WebKit is not passed
// on to the program that opens it.
Err OpenWithDesktop(const std::string& url, bool renderer_switch_is_ours) {
  std::unique_ptr<GAppLaunchContext, decltype(&g_object_unref)> launch(g_app_launch_context_new(),
                                                                       &g_object_unref);
  if (renderer_switch_is_ours) g_app_launch_context_unsetenv(launch.get(), kDmabufRendererSwitch);
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), launch.get(), &error)) {
    Error failure(error != nullptr ? error->message : "cannot open " + url);
    if (error != nullptr) g_error_free(error);
    return failure;
  }
  return std::nullopt;
}

// Begins connecting to the session bus on GIO's worker thread, so that the connection is made
// while the application and the tray are set up: the tray's g_bus_get_sync then finds it ready (or
// waits for it). GIO keeps the connection only while it is used; this call holds it until its
// answer is dispatched by the event loop, once the tray has it. Without a session bus nothing comes
// of it, and the tray says why when it starts.
void ConnectSessionBusAhead() {
  g_bus_get(
      G_BUS_TYPE_SESSION, nullptr,
      +[](GObject*, GAsyncResult* result, gpointer) {
        GDBusConnection* connection = g_bus_get_finish(result, nullptr);
        if (connection != nullptr) g_object_unref(connection);
      },
      nullptr);
}

class GtkApp : public Application {
 public:
  explicit GtkApp(Options options)
      : options_(std::move(options)),
        web_(std::make_unique<LazyWebHost>(
            options_.web_module.empty() ? DefaultWebModulePath() : options_.web_module,
            options_.resource_root,
            WebCallbacks{
                [this](const std::string& window, PageCall call, std::unique_ptr<PageReply> reply) {
                  HandleCall(window, std::move(call), std::move(reply));
                },
                [this](const std::string& url) {
                  if (Err err = OpenURL(url)) {
                    std::fprintf(stderr, "vantrel: %s\n", err->message().c_str());
                  }
                },
                [this](const std::string& window) { EditsDropped(window); }, nullptr})),
        clock_(options_.ui_clock ? options_.ui_clock : NewSteadyUiClock()),
        release_(
            std::make_unique<PageRelease>(clock_, kPageReleaseDelay, [this] { ReleasePages(); })) {
    if (!options_.autostart) {
      options_.autostart = std::make_unique<XdgAutostart>(
          XdgAutostart::Options{options_.name, options_.description});
    }
  }

  ~GtkApp() override {
    release_.reset();
    ui_.Stop();
    ReleaseDialogs();
    tasks_.JoinAll();
    tray_.reset();
    {
      MutexLock lock(mu_);
      windows_.clear();
    }
    web_.reset();
    gui_.reset();
    if (loop_ != nullptr) g_main_loop_unref(loop_);
  }

  void Bind(std::string name, PageMethod method) override {
    MutexLock lock(mu_);
    methods_[std::move(name)] = std::move(method);
  }

  Window* NewWindow(const WindowOptions& options) override {
    GtkShellWindow* made = nullptr;
    ui_.InvokeSync([&] {
      auto window = std::make_unique<GtkShellWindow>(
          options, ui_, [this] { return StartGtk(); }, [this] { return web_->Get(); },
          [this] { release_->Update(AnyWindowVisible()); });
      made = window.get();
      ui_windows_.push_back(made);
      MutexLock lock(mu_);
      windows_.push_back(std::move(window));
    });
    return made;
  }

  Window* GetWindow(std::string_view name) override {
    MutexLock lock(mu_);
    for (const auto& window : windows_) {
      if (window->Name() == name) return window.get();
    }
    return nullptr;
  }

  Tray* NewTray() override {
    ui_.InvokeSync([&] {
      if (!tray_) {
        tray_ = std::make_unique<SniTray>(
            options_.name, ui_, tasks_, clock_, options_.tray_host_wait, [this] { Quit(); },
            [this]() -> Gui* {
              const Result<Gui*> gui = StartGtk();
              if (gui.ok()) return *gui;
              std::fprintf(stderr, "vantrel: %s\n", gui.error().message().c_str());
              return nullptr;
            });
      }
    });
    return tray_.get();
  }

  Err Run() override {
    if (!ui_.IsCurrent())
      return Error("the event loop must run on the thread that made the application");
    if (quitting_.load()) return std::nullopt;
    loop_ = g_main_loop_new(nullptr, FALSE);
    if (tray_) tray_->Start();
    // The session ends a program with SIGTERM, a terminal with SIGINT (Ctrl-C) or SIGHUP: each
    // quits as the menu's "退出" does, so the program ends in order and with status 0.
    std::vector<guint> signal_sources;
    for (const int signum : {SIGTERM, SIGINT, SIGHUP}) {
      signal_sources.push_back(g_unix_signal_add(signum, &GtkApp::OnQuitSignal, this));
    }
    g_main_loop_run(loop_);
    for (const guint source : signal_sources) g_source_remove(source);
    return std::nullopt;
  }

  static gboolean OnQuitSignal(gpointer self) {
    static_cast<GtkApp*>(self)->Quit();
    return G_SOURCE_CONTINUE;
  }

  void Quit() override {
    if (quitting_.exchange(true)) return;
    ui_.Stop();
    ReleaseDialogs();
    ui_.Post([this] {
      if (gui_) gui_->CloseDialogs();
      {
        MutexLock lock(mu_);
        for (const auto& window : windows_) window->Hide();
      }
      if (tray_) tray_->Stop();
      if (loop_ != nullptr) g_main_loop_quit(loop_);
    });
  }

  void Emit(const std::string& event, const nlohmann::ordered_json& data) override {
    ui_.Post([this, script = EmitScript(event, data)] {
      MutexLock lock(mu_);
      for (const auto& window : windows_) {
        if (window->page() != nullptr) window->page()->RunScript(script);
      }
    });
  }

  void EmitIfPages(const std::string& event,
                   const std::function<nlohmann::ordered_json()>& make_data) override {
    if (!HasPages()) return;
    Emit(event, make_data());
  }

  void ShowDialog(const MessageDialog& dialog) override {
    auto pending = std::make_shared<PendingDialog>();
    if (ui_.IsCurrent()) {
      pending->choice = RunDialogNested(dialog);
    } else {
      {
        MutexLock lock(mu_);
        if (quitting_.load()) return;
        pending_dialogs_.push_back(pending);
      }
      ui_.Post([this, dialog, pending] { OpenDialog(dialog, pending); });
      MutexLock lock(mu_);
      while (!pending->done) cv_.Wait(mu_);
      std::erase(pending_dialogs_, pending);
    }
    if (pending->choice >= 0 && static_cast<std::size_t>(pending->choice) < dialog.buttons.size()) {
      const auto& action = dialog.buttons[pending->choice].action;
      if (action) action();
    }
  }

  Err OpenURL(const std::string& url) override {
    if (Err err = CheckOpenableURL(url)) return err;
    return options_.open_url ? options_.open_url(url)
                             : OpenWithDesktop(url, options_.renderer_switch_is_ours);
  }

  void InvokeSync(std::function<void()> fn) override { ui_.InvokeSync(fn); }

  Autostart& RunAtLogin() override { return *options_.autostart; }

 private:
  // REQUIRES: on the UI thread.
  void HandleCall(const std::string& window, PageCall call, std::unique_ptr<PageReply> reply) {
    if (Err refused = CheckCaller(window, call)) {
      reply->Reject(refused->message());
      return;
    }
    if (call.method == kHideWindowMethod) {
      HideCaller(window, call.args, *reply);
      return;
    }
    if (call.method == kBeginWindowDragMethod) {
      MoveCaller(window, call.args, *reply);
      return;
    }
    if (call.method == kSetUnsavedEditsMethod) {
      NoteUnsavedEdits(window, call.args, *reply);
      return;
    }
    PageMethod method;
    {
      MutexLock lock(mu_);
      const auto it = methods_.find(call.method);
      if (it != methods_.end()) method = it->second;
    }
    if (!method) {
      reply->Reject("unknown method " + call.method + " (called by " + window + ")");
      return;
    }
    std::shared_ptr<PageReply> answer = std::move(reply);
    tasks_.Spawn([this, method = std::move(method), args = std::move(call.args),
                  answer = std::move(answer)]() mutable {
      bool ok = false;
      std::string text;
      try {
        const Result<nlohmann::ordered_json> result = method(args);
        ok = result.ok();
        text = ok ? ReplyText(*result) : result.error().message();
      } catch (const std::exception& e) {
        text = e.what();
      }
      // The answer is used and released on the UI thread only.
      ui_.Post([answer = std::move(answer), ok, text = std::move(text)]() mutable {
        const bool large = text.size() >= kLargeAnswer;
        {
          const std::string sent = std::move(text);
          ok ? answer->Resolve(sent) : answer->Reject(sent);
        }
        // The value and text of a large answer (the snapshot of thousands of items) were built
        // on a worker's arena, which keeps the freed pages otherwise.
        if (large) ReturnFreedHeap();
      });
    });
  }

  // Whether the window accepts the call (call_gate.h); a refusal is logged once for each method
  // and window, without the call's arguments.
  // REQUIRES: on the UI thread.
  Err CheckCaller(const std::string& window, const PageCall& call) {
    MutexLock lock(mu_);
    Err refused = Error("refused: " + call.method + " called in the unknown window " + window);
    for (const auto& each : windows_) {
      if (each->Name() == window) refused = CheckPageCall(each->options(), call.from, call.method);
    }
    if (refused && refusals_logged_.size() < kMaxLoggedRefusals &&
        refusals_logged_.insert(call.method + "\n" + window).second) {
      std::fprintf(stderr, "vantrel: %s\n", refused->message().c_str());
    }
    return refused;
  }

  // The window of the page that made a call to the shell itself, or nullptr when the call is
  // refused (the reply says why): the shell's own calls take no arguments.
  // REQUIRES: on the UI thread.
  GtkShellWindow* CallerWindow(const std::string& window, const nlohmann::json& args,
                               PageReply& reply) {
    if (Err err = CheckArgCount(args, 0)) {
      reply.Reject(err->message());
      return nullptr;
    }
    GtkShellWindow* caller = WindowNamed(window);
    if (caller == nullptr) reply.Reject("no window " + window);
    return caller;
  }

  // REQUIRES: on the UI thread.
  GtkShellWindow* WindowNamed(const std::string& name) const {
    for (GtkShellWindow* window : ui_windows_) {
      if (window->Name() == name) return window;
    }
    return nullptr;
  }

  // The shell's own page call, with one boolean: whether the calling page holds edits that are
  // not saved. Such a page is kept when the others are released; once it no longer holds any,
  // it goes with the next release.
  // REQUIRES: on the UI thread.
  void NoteUnsavedEdits(const std::string& window, const nlohmann::json& args, PageReply& reply) {
    if (Err err = CheckArgCount(args, 1)) {
      reply.Reject(err->message());
      return;
    }
    const Result<bool> unsaved = BoolArg(args, 0);
    if (!unsaved.ok()) {
      reply.Reject(unsaved.error().message());
      return;
    }
    GtkShellWindow* caller = WindowNamed(window);
    if (caller == nullptr) {
      reply.Reject("no window " + window);
      return;
    }
    caller->SetUnsavedEdits(*unsaved);
    if (!*unsaved) release_->Update(AnyWindowVisible());
    reply.Resolve("null");
  }

  // A new document in the window's view: the edits its page held are gone with the old one.
  // REQUIRES: on the UI thread.
  void EditsDropped(const std::string& window) {
    GtkShellWindow* shown = WindowNamed(window);
    if (shown == nullptr || !shown->unsaved_edits()) return;
    shown->SetUnsavedEdits(false);
    release_->Update(AnyWindowVisible());
  }

  // REQUIRES: on the UI thread.
  bool AnyWindowVisible() const {
    return std::any_of(ui_windows_.begin(), ui_windows_.end(),
                       [](const GtkShellWindow* window) { return window->IsVisible(); });
  }

  // Drops every page that may go; once none is left, WebKit's context goes too, with its web
  // process and network process (the web module and GTK stay loaded).
  // REQUIRES: on the UI thread.
  void ReleasePages() {
    bool none_left = true;
    for (GtkShellWindow* window : ui_windows_) none_left = window->ReleasePage() && none_left;
    if (none_left) web_->Release();
    ReturnFreedHeap();
  }

  // The shell's own page call: the calling page's window is hidden (it stays, with its page).
  // REQUIRES: on the UI thread.
  void HideCaller(const std::string& window, const nlohmann::json& args, PageReply& reply) {
    GtkShellWindow* caller = CallerWindow(window, args, reply);
    if (caller == nullptr) return;
    caller->Hide();
    reply.Resolve("null");
  }

  // The shell's own page call: the window manager moves the calling page's window with the
  // pointer while the primary button stays down (the page calls it when the button goes down
  // on its title bar). Answers whether a move began.
  // REQUIRES: on the UI thread.
  void MoveCaller(const std::string& window, const nlohmann::json& args, PageReply& reply) {
    GtkShellWindow* caller = CallerWindow(window, args, reply);
    if (caller == nullptr) return;
    reply.Resolve(caller->BeginMoveDrag() ? "true" : "false");
  }

  // REQUIRES: on the UI thread.
  void OpenDialog(const MessageDialog& dialog, std::shared_ptr<PendingDialog> pending) {
    const Result<Gui*> gui = StartGtk();
    if (!gui.ok()) {
      std::fprintf(stderr, "vantrel: %s: %s\n", dialog.title.c_str(),
                   gui.error().message().c_str());
      {
        MutexLock lock(mu_);
        pending->done = true;  // no choice
      }
      cv_.NotifyAll();
      return;
    }
    (*gui)->OpenDialog(dialog, [this, pending = std::move(pending)](int choice) {
      {
        MutexLock lock(mu_);
        pending->choice = choice;
        pending->done = true;
      }
      cv_.NotifyAll();
    });
  }

  // ShowDialog on the UI thread itself: a nested loop until the dialog is closed.
  int RunDialogNested(const MessageDialog& dialog) {
    const Result<Gui*> gui = StartGtk();
    if (!gui.ok()) {
      std::fprintf(stderr, "vantrel: %s: %s\n", dialog.title.c_str(),
                   gui.error().message().c_str());
      return -1;  // no choice
    }
    return (*gui)->RunDialog(dialog);
  }

  // Starts GTK (loads its module, which opens the display) the first time a window or a dialog
  // is needed: the tray, the page calls and the event loop run on GLib alone until then. Fails
  // while the module cannot be loaded or no display can be opened, and tries again at the next
  // need.
  // REQUIRES: on the UI thread.
  Result<Gui*> StartGtk() {
    if (gui_) return gui_.get();
    Result<std::unique_ptr<Gui>> started =
        StartGui(options_.gui_module.empty() ? DefaultGuiModulePath() : options_.gui_module);
    if (!started.ok()) return started.error();
    gui_ = std::move(*started);
    return gui_.get();
  }

  // Whether some window has made its page. Any thread.
  bool HasPages() {
    MutexLock lock(mu_);
    return std::any_of(windows_.begin(), windows_.end(),
                       [](const auto& window) { return window->has_page(); });
  }

  // Every waiting ShowDialog returns without a choice.
  void ReleaseDialogs() {
    {
      MutexLock lock(mu_);
      for (const auto& pending : pending_dialogs_) pending->done = true;
    }
    cv_.NotifyAll();
  }

  Options options_;
  UiThread ui_;
  TaskGroup tasks_;
  std::unique_ptr<LazyWebHost> web_;      // used on the UI thread only
  const std::shared_ptr<UiClock> clock_;  // the UI thread's timers
  std::unique_ptr<PageRelease> release_;  // UI thread only
  std::unique_ptr<SniTray> tray_;         // made on the UI thread
  std::unique_ptr<Gui> gui_;              // GTK once started; UI thread only; outlives the windows
  GMainLoop* loop_ = nullptr;             // UI thread only
  std::atomic<bool> quitting_{false};

  Mutex mu_;
  CondVar cv_;
  std::map<std::string, PageMethod> methods_ GUARDED_BY(mu_);
  // Method and window of each refusal logged.
  std::set<std::string> refusals_logged_ GUARDED_BY(mu_);
  std::vector<std::unique_ptr<GtkShellWindow>> windows_ GUARDED_BY(mu_);
  // The same windows, for the UI thread's own use: their signals run on it while another call of
  // the UI thread may hold mu_ (a hide from Quit).
  std::vector<GtkShellWindow*> ui_windows_;  // UI thread only
  std::vector<std::shared_ptr<PendingDialog>> pending_dialogs_ GUARDED_BY(mu_);
};

}  // namespace

bool SetWebRendererSwitch() {
  if (g_getenv(kDmabufRendererSwitch) != nullptr) return false;  // the user's value wins
  g_setenv(kDmabufRendererSwitch, "1", /*overwrite=*/FALSE);
  return true;
}

Result<std::unique_ptr<Application>> NewApplication(Options options) {
  g_set_prgname(AutostartId(options.name).c_str());
  g_set_application_name(options.name.c_str());
  // The user's locale, as GTK would set it in gtk_init: here, on the thread that makes the
  // application before the engine's thread starts, since GTK starts later, when other threads run
  // (setlocale is not safe beside them). The GTK module then has GTK leave the locale as it is.
  std::setlocale(LC_ALL, "");
  ConnectSessionBusAhead();
  return std::unique_ptr<Application>(std::make_unique<GtkApp>(std::move(options)));
}

}  // namespace vantrel::shell::gtk
