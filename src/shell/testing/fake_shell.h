// A recording shell for tests of the program layer: windows, tray, dialogs, URLs, events and the
// run-at-login entry are kept in memory; dialogs are answered by a script. Thread-safe.
#ifndef VANTREL_SHELL_TESTING_FAKE_SHELL_H_
#define VANTREL_SHELL_TESTING_FAKE_SHELL_H_

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "shell/shell.h"

namespace vantrel::shell {

class FakeWindow : public Window {
 public:
  explicit FakeWindow(WindowOptions options) : options_(std::move(options)) {}
  const std::string& Name() const override { return options_.name; }
  void Show() override;
  void Hide() override;
  void Focus() override;
  bool IsVisible() const override;
  void SetPosition(int x, int y) override;

  const WindowOptions& options() const { return options_; }
  bool focused() const;
  int x() const;
  int y() const;
  int show_count() const;
  // Whether the window has its page: made at the first Show, as the desktop shell makes it.
  bool has_page() const { return show_count() > 0; }

 private:
  const WindowOptions options_;
  mutable std::mutex mu_;
  bool visible_ = false;  // guarded by mu_
  bool focused_ = false;  // guarded by mu_
  int x_ = 0, y_ = 0;     // guarded by mu_
  int show_count_ = 0;    // guarded by mu_
};

class FakeTray : public Tray {
 public:
  void SetIcon(const RgbaImage& image) override;
  void SetTooltip(const std::string& text) override;
  void SetMenu(Menu menu) override;
  void AttachWindow(Window* window, int offset) override;
  void ShowAttached() override;  // shows and focuses the attached window
  void OnRightClick(std::function<void()> handler) override;
  void OnNoHost(std::function<void()> handler) override;

  std::vector<RgbaImage> icons() const;  // every icon set, in order
  std::string tooltip() const;
  Menu menu() const;
  int menu_count() const;  // how many menus were set
  Window* attached() const;
  int offset() const;
  void RightClick();  // runs the right-click handler
  void LoseHost();    // runs the no-host handler

 private:
  mutable std::mutex mu_;
  std::vector<RgbaImage> icons_;       // guarded by mu_
  std::string tooltip_;                // guarded by mu_
  Menu menu_;                          // guarded by mu_
  int menu_count_ = 0;                 // guarded by mu_
  Window* attached_ = nullptr;         // guarded by mu_
  int offset_ = 0;                     // guarded by mu_
  std::function<void()> right_click_;  // guarded by mu_
  std::function<void()> no_host_;      // guarded by mu_
};

class FakeAutostart : public Autostart {
 public:
  Result<bool> Status() override;
  Err Enable() override;
  Err Disable() override;
  void set_enabled(bool enabled);
  void set_failure(Err failure);  // every operation fails with it while set

 private:
  std::mutex mu_;
  bool enabled_ = false;  // guarded by mu_
  Err failure_;           // guarded by mu_
};

class FakeApplication : public Application {
 public:
  // Chooses the button of a shown dialog by its label; the default answer picks the default
  // button (or the only "好" of a dialog without buttons).
  using DialogScript = std::function<std::string(const MessageDialog&)>;

  FakeApplication();

  void Bind(std::string name, PageMethod method) override;
  Window* NewWindow(const WindowOptions& options) override;
  Window* GetWindow(std::string_view name) override;
  Tray* NewTray() override;
  Err Run() override;  // blocks until Quit()
  void Quit() override;
  void Emit(const std::string& event, const nlohmann::ordered_json& data) override;
  // Records the event with its data when some window has its page; else makes nothing.
  void EmitIfPages(const std::string& event,
                   const std::function<nlohmann::ordered_json()>& make_data) override;
  void ShowDialog(const MessageDialog& dialog) override;
  Err OpenURL(const std::string& url) override;
  void InvokeSync(std::function<void()> fn) override { fn(); }
  Autostart& RunAtLogin() override { return autostart_; }

  // Test side.
  void set_dialog_script(DialogScript script);
  // Calls a bound method as a page would; an unknown name is an error.
  Result<nlohmann::ordered_json> Call(const std::string& name, const nlohmann::json& args);
  std::vector<MessageDialog> dialogs() const;  // every dialog shown, in order
  std::vector<std::string> opened_urls() const;
  std::vector<std::pair<std::string, nlohmann::ordered_json>> events() const;
  FakeTray* tray() const;
  FakeAutostart& autostart() { return autostart_; }
  bool quit() const;
  // Waits until at least n dialogs were shown or the timeout passed; true if they were.
  bool WaitForDialogs(std::size_t n, std::chrono::milliseconds timeout) const;

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::map<std::string, PageMethod> methods_;                           // guarded by mu_
  std::vector<std::unique_ptr<FakeWindow>> windows_;                    // guarded by mu_
  std::unique_ptr<FakeTray> tray_;                                      // guarded by mu_
  std::vector<MessageDialog> dialogs_;                                  // guarded by mu_
  std::vector<std::string> urls_;                                       // guarded by mu_
  std::vector<std::pair<std::string, nlohmann::ordered_json>> events_;  // guarded by mu_
  DialogScript script_;                                                 // guarded by mu_
  bool quit_ = false;                                                   // guarded by mu_
  FakeAutostart autostart_;
};

}  // namespace vantrel::shell

#endif  // VANTREL_SHELL_TESTING_FAKE_SHELL_H_
