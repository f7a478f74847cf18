/*
 * Records in memory what a program asks of its shell, so that a test can inspect it and play the
 * user's part. Each object guards its state with its own mutex, and code supplied from outside
 * (handlers, bound methods, scripts, button actions) runs with that lock released, because it may
 * call back in. Run and WaitForDialogs share one condition variable, each with its own predicate.
 * The application owns its windows and tray and hands out plain pointers to them.
 */
#include "shell/testing/fake_shell.h"

#include <chrono>

#include "shell/url.h"

namespace vantrel::shell {

void FakeWindow::Show() {
  std::lock_guard<std::mutex> lock(mu_);
  visible_ = true;
  // Counted even when the window is already visible. Hide leaves the count alone, so has_page
  // stays true once the window was shown.
  ++show_count_;
}
void FakeWindow::Hide() {
  std::lock_guard<std::mutex> lock(mu_);
  visible_ = false;
  focused_ = false;
}
void FakeWindow::Focus() {
  std::lock_guard<std::mutex> lock(mu_);
  // A hidden window cannot take focus, so ShowAttached has to call Show before Focus.
  focused_ = visible_;
}
bool FakeWindow::IsVisible() const {
  std::lock_guard<std::mutex> lock(mu_);
  return visible_;
}
void FakeWindow::SetPosition(int x, int y) {
  std::lock_guard<std::mutex> lock(mu_);
  x_ = x;
  y_ = y;
}
bool FakeWindow::focused() const {
  std::lock_guard<std::mutex> lock(mu_);
  return focused_;
}
int FakeWindow::x() const {
  std::lock_guard<std::mutex> lock(mu_);
  return x_;
}
int FakeWindow::y() const {
  std::lock_guard<std::mutex> lock(mu_);
  return y_;
}
int FakeWindow::show_count() const {
  std::lock_guard<std::mutex> lock(mu_);
  return show_count_;
}

void FakeTray::SetIcon(const RgbaImage& image) {
  std::lock_guard<std::mutex> lock(mu_);
  icons_.push_back(image);
}
void FakeTray::SetTooltip(const std::string& text) {
  std::lock_guard<std::mutex> lock(mu_);
  tooltip_ = text;
}
void FakeTray::SetMenu(Menu menu) {
  std::lock_guard<std::mutex> lock(mu_);
  menu_ = std::move(menu);
  ++menu_count_;
}
int FakeTray::menu_count() const {
  std::lock_guard<std::mutex> lock(mu_);
  return menu_count_;
}
void FakeTray::AttachWindow(Window* window, int offset) {
  std::lock_guard<std::mutex> lock(mu_);
  attached_ = window;
  offset_ = offset;
}
void FakeTray::ShowAttached() {
  Window* window = attached();
  if (window == nullptr) return;
  window->Show();
  window->Focus();
}
void FakeTray::OnRightClick(std::function<void()> handler) {
  std::lock_guard<std::mutex> lock(mu_);
  right_click_ = std::move(handler);
}
std::vector<RgbaImage> FakeTray::icons() const {
  std::lock_guard<std::mutex> lock(mu_);
  return icons_;
}
std::string FakeTray::tooltip() const {
  std::lock_guard<std::mutex> lock(mu_);
  return tooltip_;
}
Menu FakeTray::menu() const {
  std::lock_guard<std::mutex> lock(mu_);
  return menu_;
}
Window* FakeTray::attached() const {
  std::lock_guard<std::mutex> lock(mu_);
  return attached_;
}
int FakeTray::offset() const {
  std::lock_guard<std::mutex> lock(mu_);
  return offset_;
}
void FakeTray::OnNoHost(std::function<void()> handler) {
  std::lock_guard<std::mutex> lock(mu_);
  no_host_ = std::move(handler);
}
void FakeTray::LoseHost() {
  std::function<void()> handler;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // The copy lets the handler register a new one without deadlocking on mu_ or destroying the
    // function being run.
    handler = no_host_;
  }
  if (handler) handler();
}
void FakeTray::RightClick() {
  std::function<void()> handler;
  {
    std::lock_guard<std::mutex> lock(mu_);
    handler = right_click_;
  }
  if (handler) handler();
}

Result<bool> FakeAutostart::Status() {
  std::lock_guard<std::mutex> lock(mu_);
  if (failure_) return *failure_;
  return enabled_;
}
Err FakeAutostart::Enable() {
  std::lock_guard<std::mutex> lock(mu_);
  // A set failure returns before enabled_ changes, so the old state shows again after
  // set_failure(std::nullopt).
  if (failure_) return failure_;
  enabled_ = true;
  return std::nullopt;
}
Err FakeAutostart::Disable() {
  std::lock_guard<std::mutex> lock(mu_);
  if (failure_) return failure_;
  enabled_ = false;
  return std::nullopt;
}
void FakeAutostart::set_enabled(bool enabled) {
  std::lock_guard<std::mutex> lock(mu_);
  enabled_ = enabled;
}
void FakeAutostart::set_failure(Err failure) {
  std::lock_guard<std::mutex> lock(mu_);
  failure_ = std::move(failure);
}

FakeApplication::FakeApplication() = default;

void FakeApplication::Bind(std::string name, PageMethod method) {
  std::lock_guard<std::mutex> lock(mu_);
  methods_[std::move(name)] = std::move(method);
}

Window* FakeApplication::NewWindow(const WindowOptions& options) {
  std::lock_guard<std::mutex> lock(mu_);
  // Each window has its own allocation, so pointers handed out stay valid as the vector grows.
  // Names may repeat: GetWindow finds the first made.
  windows_.push_back(std::make_unique<FakeWindow>(options));
  return windows_.back().get();
}

Window* FakeApplication::GetWindow(std::string_view name) {
  std::lock_guard<std::mutex> lock(mu_);
  for (const auto& window : windows_) {
    if (window->Name() == name) return window.get();
  }
  return nullptr;
}

Tray* FakeApplication::NewTray() {
  std::lock_guard<std::mutex> lock(mu_);
  // A second call destroys the earlier tray, so pointers to it must not be used afterwards.
  tray_ = std::make_unique<FakeTray>();
  return tray_.get();
}

Err FakeApplication::Run() {
  std::unique_lock<std::mutex> lock(mu_);
  // A Quit that came before Run is still seen through quit_, and Run then returns at once.
  cv_.wait(lock, [this] { return quit_; });
  return std::nullopt;
}

void FakeApplication::Quit() {
  // Notified under the lock: Run's caller may destroy the application as soon as Run returns.
  std::lock_guard<std::mutex> lock(mu_);
  quit_ = true;
  cv_.notify_all();
}

void FakeApplication::Emit(const std::string& event, const nlohmann::ordered_json& data) {
  std::lock_guard<std::mutex> lock(mu_);
  events_.emplace_back(event, data);
}

void FakeApplication::EmitIfPages(const std::string& event,
                                  const std::function<nlohmann::ordered_json()>& make_data) {
  bool pages = false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (const auto& window : windows_) pages = pages || window->has_page();
  }
  // make_data is called only when a window has its page, and outside the lock, which Emit takes
  // itself.
  if (pages) Emit(event, make_data());
}

void FakeApplication::ShowDialog(const MessageDialog& dialog) {
  DialogScript script;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Recorded before it is answered, so WaitForDialogs can return while the script or a button's
    // action is still running.
    dialogs_.push_back(dialog);
    script = script_;
  }
  cv_.notify_all();
  std::string choice;
  if (script) {
    choice = script(dialog);
  } else {
    choice = "好";
    // The loop has no break, so the last button marked default wins; with none marked, the choice
    // stays "好".
    for (const auto& button : dialog.buttons) {
      if (button.is_default) choice = button.label;
    }
  }
  // An answer that matches no label runs nothing. Actions run on the calling thread, before
  // ShowDialog returns.
  for (const auto& button : dialog.buttons) {
    if (button.label == choice && button.action) button.action();
  }
}

Err FakeApplication::OpenURL(const std::string& url) {
  if (Err err = CheckOpenableURL(url)) return err;
  std::lock_guard<std::mutex> lock(mu_);
  urls_.push_back(url);
  return std::nullopt;
}

void FakeApplication::set_dialog_script(DialogScript script) {
  std::lock_guard<std::mutex> lock(mu_);
  script_ = std::move(script);
}

Result<nlohmann::ordered_json> FakeApplication::Call(const std::string& name,
                                                     const nlohmann::json& args) {
  PageMethod method;
  {
    std::lock_guard<std::mutex> lock(mu_);
    const auto it = methods_.find(name);
    if (it == methods_.end()) return Error("unknown method " + name);
    // Copied so the method runs unlocked: it may emit events, show dialogs or rebind its own name.
    method = it->second;
  }
  return method(args);
}

std::vector<MessageDialog> FakeApplication::dialogs() const {
  std::lock_guard<std::mutex> lock(mu_);
  return dialogs_;
}
std::vector<std::string> FakeApplication::opened_urls() const {
  std::lock_guard<std::mutex> lock(mu_);
  return urls_;
}
std::vector<std::pair<std::string, nlohmann::ordered_json>> FakeApplication::events() const {
  std::lock_guard<std::mutex> lock(mu_);
  return events_;
}
FakeTray* FakeApplication::tray() const {
  std::lock_guard<std::mutex> lock(mu_);
  return tray_.get();
}
bool FakeApplication::quit() const {
  std::lock_guard<std::mutex> lock(mu_);
  return quit_;
}
bool FakeApplication::WaitForDialogs(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mu_);
  // Counts dialogs since construction, not since this call: after two dialogs, n = 2 returns true
  // at once and n = 3 waits for one more.
  return cv_.wait_for(lock, timeout, [&] { return dialogs_.size() >= n; });
}

}  // namespace vantrel::shell
