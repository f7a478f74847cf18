/*
 * Runs the whole tray program inside the test process and lets a driver function work its windows
 * from a second thread. Run blocks its caller in the program, starts the driver once the program
 * is ready, and quits the program when the driver returns. The driver reaches pages through Eval,
 * on which the waits, clicks and clock steps are built, while key presses and captures go to the X
 * display. Page answers, call counts, held methods and opened links are shared between threads
 * under mu_, and cv_ wakes whoever waits for a change in them.
 */
#include "page_test_support.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

#include "app/tray_program.h"
#include "config/seal.h"
#include "shell/bridge.h"
#include "shell/gtk/gtk_shell.h"
#include "shell/gtk/testing/native_window.h"
#include "shell/gtk/testing/web_testing.h"
#include "tray/startup.h"
#include "tray/testing/tray_app_ready.h"
#include "trayicon/png_encode.h"

namespace vantrel::testing {

using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// How long one evaluation inside WaitFor may go unanswered before it is tried again (its
// document may have been replaced meanwhile).
constexpr std::chrono::milliseconds kRetryBound = 3s;

// A file that cannot be read gives an empty string, which StartScript takes as the sign of
// failure.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

// The program's GTK application, with every page method it binds counted and held on request.
class PageHarness::GatedApplication : public shell::Application {
 public:
  // Owns the inner application; the harness is only referenced and must outlive it, since bound
  // methods call into it.
  GatedApplication(std::unique_ptr<shell::Application> inner, PageHarness& harness)
      : inner_(std::move(inner)), harness_(harness) {}

  void Bind(std::string name, shell::PageMethod method) override {
    // The call is counted before it can be held, so a test can Hold a method, see its arrival with
    // WaitForCalls and then Release it. The real method starts only after the release.
    inner_->Bind(name, [this, name, method = std::move(method)](const json& args) {
      harness_.NoteCall(name);
      harness_.WaitIfHeld(name);
      return method(args);
    });
  }
  shell::Window* NewWindow(const shell::WindowOptions& options) override {
    return inner_->NewWindow(options);
  }
  shell::Window* GetWindow(std::string_view name) override { return inner_->GetWindow(name); }
  shell::Tray* NewTray() override { return inner_->NewTray(); }
  Err Run() override { return inner_->Run(); }
  void Quit() override { inner_->Quit(); }
  void Emit(const std::string& event, const nlohmann::ordered_json& data) override {
    inner_->Emit(event, data);
  }
  // make_data is passed on uncalled, so the inner application still decides whether the data is
  // built at all.
  void EmitIfPages(const std::string& event,
                   const std::function<nlohmann::ordered_json()>& make_data) override {
    inner_->EmitIfPages(event, make_data);
  }
  void ShowDialog(const shell::MessageDialog& dialog) override { inner_->ShowDialog(dialog); }
  Err OpenURL(const std::string& url) override { return inner_->OpenURL(url); }
  void InvokeSync(std::function<void()> fn) override { inner_->InvokeSync(std::move(fn)); }
  shell::Autostart& RunAtLogin() override { return inner_->RunAtLogin(); }

 private:
  const std::unique_ptr<shell::Application> inner_;
  PageHarness& harness_;
};

// data_home_ is built from dir_, so dir_ has to be declared before it in the class: members are
// initialised in the order of declaration, not of this list.
PageHarness::PageHarness(PageHarnessOptions options)
    : options_(options),
      data_home_("XDG_DATA_HOME", dir_ / "data"),
      no_env_token_("GITEE_TOKEN", std::nullopt),
      cfg_(config::DefaultConfig()) {
  std::filesystem::create_directories(dir_ / "config");
  // Made in the body, after the member that sets XDG_DATA_HOME: the sealing key is kept under that
  // folder, and the test's key must not land in the user's own data.
  store_ = std::make_unique<config::Store>(dir_ / "config", config::DefaultTokenSealer());
  cfg_.go_api_host = gitee_.go_api_host();
  cfg_.v5_base = gitee_.v5_base();
}

PageHarness::~PageHarness() = default;

// Both halves are needed: the fake service has to know the token, and the program finds it in its
// store. A failed save marks the test as failed but does not stop it.
void PageHarness::SignIn(const std::string& token, const std::string& login) {
  gitee_.AddAccount(token, login);
  if (Err err = store_->SaveToken(token)) ADD_FAILURE() << "storing the token: " << err->message();
}

// Empty without a manual clock. With manual_clock_ms at 1000 the clock's source is followed by a
// line that sets globalThis.__vantrelClock to new VantrelManualClock(1000), the object
// AdvanceClock needs.
std::string PageHarness::StartScript() const {
  if (!options_.manual_clock_ms) return "";
  const std::string clock = ReadFile(VANTREL_MANUAL_CLOCK_JS);
  if (clock.empty()) ADD_FAILURE() << "cannot read " << VANTREL_MANUAL_CLOCK_JS;
  return clock + "\nglobalThis.__vantrelClock = new VantrelManualClock(" +
         std::to_string(*options_.manual_clock_ms) + ");\n";
}

void PageHarness::Run(const std::function<void()>& driver) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // ReleaseAll leaves this true at the end of a run, which would make every hold ineffective in
    // the next. held_ is left alone, so a Hold made before Run catches even the first call.
    releasing_ = false;
  }
  // The display test's wrapper sets WebKit's renderer switch as the program would (the test
  // changes no environment once threads run).
  TrayAppOptions options = ProgramTrayOptions(/*renderer_switch_is_ours=*/false);
  // The test's own changes come first, so the lock path and the application factory set below win
  // over them.
  if (options_.program_options) options_.program_options(options);
  options.lock_path = dir_ / "vantrel.lock";
  if (!options_.desktop_notifications) options.notifier = nullptr;
  options.new_application = [this]() -> Result<std::unique_ptr<shell::Application>> {
    shell::gtk::Options shell_options = ProgramShellOptions(/*renderer_switch_is_ours=*/false);
    // Links are recorded instead of opened. The lock is needed because the driver may read the
    // list meanwhile.
    shell_options.open_url = [this](const std::string& url) -> Err {
      std::lock_guard<std::mutex> lock(mu_);
      links_.push_back(url);
      return std::nullopt;
    };
    // Without a session bus there is no tray host: the panel stays attached to the icon, or
    // becomes the ordinary window at once.
    shell_options.tray_host_wait =
        options_.standalone_panel ? std::optional(std::chrono::milliseconds(0)) : std::nullopt;
    // The pages come from the test build of the web module, which runs the start script.
    shell_options.web_module = shell::gtk::TestingWebModulePath();
    if (!options_.gui_module.empty()) shell_options.gui_module = options_.gui_module;
    shell_options.ui_clock = options_.ui_clock;
    auto made = shell::gtk::NewApplication(std::move(shell_options));
    if (!made.ok()) return made.error();
    if (Err err = shell::gtk::SetPageStartScript(StartScript())) return *err;
    return std::unique_ptr<shell::Application>(
        std::make_unique<GatedApplication>(std::move(*made), *this));
  };
  // Stays unjoinable if on_ready is never called, which is how a failed start is told from a
  // finished run below.
  std::thread driving;
  const auto on_ready = [&](monitor::Monitor& engine, AppService& service,
                            shell::Application& app) {
    engine_ = &engine;
    service_ = &service;
    app_ = &app;
    // The driver needs its own thread because its InvokeSync calls wait for the program's loop. A
    // failed ASSERT in the driver returns from the driver alone, so the two steps after it still
    // run. ReleaseAll comes before Quit so that no page method is still blocked in WaitIfHeld when
    // the program shuts down.
    driving = std::thread([this, &driver] {
      driver();
      ReleaseAll();
      app_->Quit();
    });
  };
  std::ostringstream err;
  const int status = RunTrayAppWhenReady(*store_, cfg_, err, std::move(options), on_ready);
  if (driving.joinable()) {
    driving.join();
  } else {
    ADD_FAILURE() << "the program did not start: " << err.str();
  }
  EXPECT_EQ(status, 0) << err.str();
  // Cleared only after the join, so the driver never sees these pointers become null.
  app_ = nullptr;
  engine_ = nullptr;
  service_ = nullptr;
}

// This and the accessors below may be used only from the driver: the pointers are null before the
// program is ready and after Run.
shell::Application& PageHarness::app() { return *app_; }
monitor::Monitor& PageHarness::engine() { return *engine_; }
AppService& PageHarness::service() { return *service_; }

shell::Window* PageHarness::window(std::string_view name) { return app_->GetWindow(name); }

void PageHarness::Show(std::string_view name) {
  shell::Window* target = window(name);
  if (target == nullptr) {
    ADD_FAILURE() << "no window " << name;
    return;
  }
  target->Show();
}

// Evaluates one expression, not statements, and waits for its JSON answer. The bound covers both
// the wait for a page that can run it and the wait for the answer. An error thrown in the page
// comes back with the prefix "page: ".
Result<json> PageHarness::Eval(std::string_view window_name, std::string_view expression,
                               std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  shell::Window* target = window(window_name);
  if (target == nullptr) return Error("no window " + std::string(window_name));
  std::int64_t id;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Each evaluation has its own id, so an answer that arrives after its caller gave up cannot be
    // taken for that of a later one.
    id = next_eval_++;
  }
  // The line breaks keep a trailing // comment in the expression from swallowing the closing
  // bracket.
  const std::string body = "return (\n" + std::string(expression) + "\n);";
  for (;;) {
    bool ran = false;
    app_->InvokeSync([&] {
      // The callback captures the id by value because it can run after Eval has timed out and
      // returned.
      ran = shell::gtk::EvaluateInPage(target, body, [this, id](bool ok, std::string text) {
        OnResult(id, ok, std::move(text));
      });
    });
    if (ran) break;
    if (std::chrono::steady_clock::now() > deadline) {
      return Error("the page of " + std::string(window_name) + " did not load");
    }
    std::this_thread::sleep_for(10ms);
  }
  std::unique_lock<std::mutex> lock(mu_);
  if (!cv_.wait_until(lock, deadline, [&] { return results_.count(id) > 0; })) {
    return Error("no answer from the page of " + std::string(window_name));
  }
  const EvalAnswer answer = std::move(results_[id]);
  results_.erase(id);
  if (!answer.ok) return Error("page: " + answer.text);
  return json::parse(answer.text);
}

::testing::AssertionResult PageHarness::WaitForValue(std::string_view window_name,
                                                     std::string_view expression,
                                                     const json& expected,
                                                     std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  std::string last = "(not evaluated)";
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // An unanswered try ends after 3 s: a bound of 10 s gives three tries of 3 s and a last one of
    // just under 1 s. The 1 ms floor covers a deadline that passed during the sleep.
    auto value = Eval(window_name, expression, std::max(std::min(left, kRetryBound), 1ms));
    if (value.ok() && *value == expected) return ::testing::AssertionSuccess();
    last = value.ok() ? value->dump() : value.error().message();
    if (std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::sleep_for(10ms);
  }
  return ::testing::AssertionFailure() << "in " << window_name << ", " << expression << " is "
                                       << last << ", not " << expected.dump();
}

::testing::AssertionResult PageHarness::WaitFor(std::string_view window_name,
                                                std::string_view expression,
                                                std::chrono::milliseconds bound) {
  // The double negation turns any truthy value into true, so an expression may yield a count of 3
  // or a DOM element and still compare equal.
  return WaitForValue(window_name, "!!(" + std::string(expression) + ")", true, bound);
}

::testing::AssertionResult PageHarness::WaitLoaded(std::string_view window_name,
                                                   std::chrono::milliseconds bound) {
  return WaitForValue(window_name, "document.readyState", "complete", bound);
}

// This is the DOM's click(), so the window needs neither the focus nor the pointer. A selector
// that matches nothing throws in the page and is returned as an error.
Err PageHarness::Click(std::string_view window_name, std::string_view selector) {
  const std::string literal = Js(std::string(selector));
  auto done = Eval(window_name, "(e => { if (!e) throw new Error('nothing matches ' + " + literal +
                                    "); e.click(); })(document.querySelector(" + literal + "))");
  if (!done.ok()) return done.error();
  return std::nullopt;
}

// Needs manual_clock_ms in the options; without it the global is undefined and the call returns
// the page's error.
Err PageHarness::AdvanceClock(std::string_view window_name, std::int64_t ms) {
  auto done = Eval(window_name, "globalThis.__vantrelClock.advance(" + std::to_string(ms) + ")");
  if (!done.ok()) return done.error();
  return std::nullopt;
}

Err PageHarness::ActivateWindow(std::string_view window_name) {
  shell::Window* target = window(window_name);
  if (target == nullptr) return Error("no window " + std::string(window_name));
  target->Focus();
  // Focus is granted asynchronously, so the state is polled, each time on the GTK thread.
  const bool active = WaitUntil(
      [&] {
        bool is_active = false;
        app_->InvokeSync(
            [&] { is_active = gtk_window_is_active(shell::gtk::NativeWindow(target)) != FALSE; });
        return is_active;
      },
      10s);
  if (!active) return Error("the window " + std::string(window_name) + " did not get the focus");
  return std::nullopt;
}

Err PageHarness::PressKey(std::string_view window_name, std::string_view key) {
  std::vector<std::string> modifiers;
  std::string name(key);
  // The prefixes are tried once each, in this order: "shift+ctrl+Tab" loses both and leaves Tab,
  // so with two modifiers shift must be written first.
  for (const auto& [prefix, keysym] :
       {std::pair{"shift+", "Shift_L"}, std::pair{"ctrl+", "Control_L"}}) {
    if (name.rfind(prefix, 0) == 0) {
      modifiers.push_back(keysym);
      name = name.substr(std::string_view(prefix).size());
    }
  }
  // Simulated keys go to whichever window has the focus, as real ones do, so the window must be
  // active first.
  if (Err not_active = ActivateWindow(window_name)) return not_active;
  Err failure;
  app_->InvokeSync([&] {
    Display* display = gdk_x11_get_default_xdisplay();
    std::vector<KeyCode> codes;
    for (const std::string& each : modifiers) {
      codes.push_back(XKeysymToKeycode(display, XStringToKeysym(each.c_str())));
    }
    const KeySym keysym = XStringToKeysym(name.c_str());
    const KeyCode code = keysym == NoSymbol ? 0 : XKeysymToKeycode(display, keysym);
    // Zero stands for both an unknown name and a key the current keyboard map lacks.
    if (code == 0) {
      failure = Error("no key " + name);
      return;
    }
    for (KeyCode each : codes) XTestFakeKeyEvent(display, each, True, CurrentTime);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    // Modifiers go up in reverse order after the key: shift+Tab sends Shift down, Tab down, Tab
    // up, Shift up.
    for (auto each = codes.rbegin(); each != codes.rend(); ++each) {
      XTestFakeKeyEvent(display, *each, False, CurrentTime);
    }
    // Sends the queued events without waiting for the page to handle them; the caller has to wait
    // for their effect.
    XFlush(display);
  });
  return failure;
}

Result<RgbaImage> PageHarness::Capture(std::string_view window_name) {
  shell::Window* target = window(window_name);
  if (target == nullptr) return Error("no window " + std::string(window_name));
  // Two animation frames: the page has drawn one since the call, and it is on screen.
  auto drawn = Eval(window_name,
                    "new Promise((done) => requestAnimationFrame(() => "
                    "requestAnimationFrame(() => done(true))))");
  if (!drawn.ok()) return drawn.error();
  RgbaImage image;
  app_->InvokeSync([&] {
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(shell::gtk::NativeWindow(target)));
    // Leaving early keeps image.pixels empty, which is turned into an error after the call.
    if (gdk_window == nullptr) return;
    GdkPixbuf* pixbuf = gdk_pixbuf_get_from_window(
        gdk_window, 0, 0, gdk_window_get_width(gdk_window), gdk_window_get_height(gdk_window));
    if (pixbuf == nullptr) return;
    image.width = gdk_pixbuf_get_width(pixbuf);
    image.height = gdk_pixbuf_get_height(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    image.pixels.reserve(static_cast<std::size_t>(image.width) * image.height * 4);
    for (int y = 0; y < image.height; ++y) {
      for (int x = 0; x < image.width; ++x) {
        // Rows can be padded, so the row offset uses the stride: at 3 channels and a width of 101,
        // a row holds 303 bytes but may start every 304.
        const guchar* pixel = pixels + static_cast<std::ptrdiff_t>(y) * stride + x * channels;
        // Alpha is always written as opaque, whether or not the source has a fourth channel.
        image.pixels.insert(image.pixels.end(), {pixel[0], pixel[1], pixel[2], 255});
      }
    }
    g_object_unref(pixbuf);
  });
  if (image.pixels.empty())
    return Error("the window " + std::string(window_name) + " is not on screen");
  return image;
}

Err PageHarness::SavePng(const RgbaImage& image, const std::string& path) {
  auto png = trayicon::EncodePng(image);
  if (!png.ok()) return png.error();
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
  if (!out) return Error("cannot write " + path);
  return std::nullopt;
}

// Affects calls that reach the gate from now on; one already past it runs to its end.
void PageHarness::Hold(const std::string& method) {
  std::lock_guard<std::mutex> lock(mu_);
  held_.insert(method);
}

// One Release frees the method however often it was held, and wakes all its blocked calls.
void PageHarness::Release(const std::string& method) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    held_.erase(method);
  }
  cv_.notify_all();
}

int PageHarness::CallCount(const std::string& method) const {
  std::lock_guard<std::mutex> lock(mu_);
  const auto it = calls_.find(method);
  return it == calls_.end() ? 0 : it->second;
}

// n is the total since the harness was made, not since this call: to wait for one more call, pass
// CallCount plus one.
bool PageHarness::WaitForCalls(const std::string& method, int n,
                               std::chrono::milliseconds bound) const {
  std::unique_lock<std::mutex> lock(mu_);
  return cv_.wait_for(lock, bound, [&] {
    const auto it = calls_.find(method);
    return it != calls_.end() && it->second >= n;
  });
}

std::vector<std::string> PageHarness::opened_links() const {
  std::lock_guard<std::mutex> lock(mu_);
  return links_;
}

// Invalid UTF-8 is replaced rather than thrown on. Other characters stay unescaped, which is why
// the two separators are handled by hand.
std::string PageHarness::Js(const json& value) {
  // JSON is JavaScript, apart from U+2028 and U+2029 in strings for older engines.
  std::string text = value.dump(-1, ' ', false, json::error_handler_t::replace);
  for (const auto& [from, to] : {std::pair{"\u2028", "\\u2028"}, std::pair{"\u2029", "\\u2029"}}) {
    // The search may resume at the same place because the replacement is plain ASCII and does not
    // contain the separator.
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
      text.replace(at, std::string_view(from).size(), to);
    }
  }
  return text;
}

void PageHarness::OnResult(std::int64_t id, bool ok, std::string text) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    results_[id] = EvalAnswer{ok, std::move(text)};
  }
  // Wakes all waiters because evaluations, call counts and held methods share cv_; waking one
  // could pick a thread whose condition is still false.
  cv_.notify_all();
}

void PageHarness::NoteCall(const std::string& method) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    ++calls_[method];
  }
  cv_.notify_all();
}

void PageHarness::WaitIfHeld(const std::string& method) {
  std::unique_lock<std::mutex> lock(mu_);
  // Waiting gives up the mutex, so other calls can be counted and Release can get in.
  cv_.wait(lock, [&] { return releasing_ || held_.count(method) == 0; });
}

void PageHarness::ReleaseAll() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // The flag, and not just the emptied set, lets through calls that arrive while the program is
    // quitting, even if a method is held again.
    releasing_ = true;
    held_.clear();
  }
  cv_.notify_all();
}

}  // namespace vantrel::testing
