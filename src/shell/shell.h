// The desktop shell the program runs in: the application with its event loop, windows that show
// the embedded pages, the page bridge, the tray item, message dialogs, the default browser and the
// run-at-login entry. The GTK implementation lives in gtk/; tests of the program layer use the
// recording fake in testing/fake_shell.h.
//
// Threads: Run() owns the calling (main) thread as the UI thread. Every other call may come from
// any thread; calls that change what the user sees are carried out on the UI thread.
#ifndef VANTREL_SHELL_SHELL_H_
#define VANTREL_SHELL_SHELL_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/image.h"

namespace vantrel::shell {

struct WindowOptions {
  std::string name;  // lookup key: "panel", "settings", "about"
  std::string title;
  int width = 0;
  int height = 0;
  std::string page;  // path of the embedded page, e.g. "/panel.html"
  bool always_on_top = false;
  bool resizable = true;
  bool frameless = false;
  bool hide_on_focus_lost = false;
  bool hide_on_escape = false;
  // The colour (0xRRGGBB) the window shows from the moment it is mapped until its page has
  // loaded, and its page's web view wherever the document has not drawn (yet), so that it never
  // appears empty or black while the web side starts; none: the window and its view are
  // transparent and only the page's document paints them.
  std::optional<std::uint32_t> background;
  // The page methods the window's page may call, the shell's own ("HideWindow",
  // "BeginWindowDrag", "SetUnsavedEdits") included. A call of any other method, or from any
  // document but the window's page in its main frame, is refused.
  std::vector<std::string> methods;
};

class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& Name() const = 0;
  virtual void Show() = 0;  // the first show also loads the page, once the window is on screen
  virtual void Hide() = 0;
  virtual void Focus() = 0;  // gives the window the keyboard focus
  virtual bool IsVisible() const = 0;
  virtual void SetPosition(int x, int y) = 0;  // relative to the screen's origin
};

// One entry of the tray's menu. A separator has no label and no action.
struct MenuItem {
  std::string label;
  bool enabled = true;
  bool separator = false;
  std::function<void()> action;  // run on a task of its own, never on the UI thread

  static MenuItem Separator() {
    MenuItem item;
    item.separator = true;
    item.enabled = false;
    return item;
  }
};
using Menu = std::vector<MenuItem>;

class Tray {
 public:
  virtual ~Tray() = default;
  // Once the event loop runs, each setter returns after the UI thread applied it; before that it
  // only records the value, which the tray shows when it starts.
  virtual void SetIcon(const RgbaImage& image) = 0;
  virtual void SetTooltip(const std::string& text) = 0;
  virtual void SetMenu(Menu menu) = 0;
  // The window a left click toggles, placed next to the icon with this offset in pixels.
  virtual void AttachWindow(Window* window, int offset) = 0;
  // Shows the attached window next to the icon and gives it the keyboard focus, as a left click
  // on the icon does while the window is hidden (for the entry of the menu that opens it). Any
  // thread; returns once the UI thread has done it.
  virtual void ShowAttached() = 0;
  // Called (on the UI thread) when the user right-clicks the icon, before the menu opens.
  virtual void OnRightClick(std::function<void()> handler) = 0;
  // Called (on a task of its own) when the desktop shows no tray icons and the attached window
  // has become an ordinary window instead.
  virtual void OnNoHost(std::function<void()> handler) = 0;
};

enum class DialogKind { kInfo, kError };

struct DialogButton {
  std::string label;
  bool is_default = false;
  bool is_cancel = false;
  std::function<void()> action;  // may be empty
};

struct MessageDialog {
  DialogKind kind = DialogKind::kInfo;
  std::string title;
  std::string message;
  std::vector<DialogButton> buttons;  // empty: one "好" button, default and cancel, no action
};

// Run at login.
class Autostart {
 public:
  virtual ~Autostart() = default;
  virtual Result<bool> Status() = 0;
  virtual Err Enable() = 0;
  virtual Err Disable() = 0;
};

// A method the pages may call: it receives the call's arguments as a JSON array and returns the
// result as JSON (objects keep the order their keys were added in), or an error whose message the
// page receives as the rejection's text. Runs on a worker thread; may take long.
using PageMethod = std::function<Result<nlohmann::ordered_json>(const nlohmann::json& args)>;

class Application {
 public:
  virtual ~Application() = default;

  // Makes a method callable by the pages under this name. Call before Run(). Three names are the
  // shell's own. "HideWindow" (no arguments) hides the window of the page that called it, which
  // keeps its page (showing the window again shows that page as it was, unless the page was
  // released meanwhile: see "SetUnsavedEdits"). "BeginWindowDrag" (no arguments), called while
  // the primary button is down, has the window manager move the caller's window with the pointer
  // until the button is released, and answers whether a move began (false when the button is no
  // longer down). "SetUnsavedEdits" (one boolean) says whether the calling document holds edits
  // that are not saved: a shell may release the pages of windows that have all been hidden for a
  // while (the next showing loads the page afresh), but keeps a page holding unsaved edits until
  // it says it holds none or a new document replaces it (a reload).
  virtual void Bind(std::string name, PageMethod method) = 0;

  virtual Window* NewWindow(const WindowOptions& options) = 0;
  virtual Window* GetWindow(std::string_view name) = 0;  // nullptr when there is none
  virtual Tray* NewTray() = 0;

  // Runs the event loop on the calling thread until Quit(); the error of a failed loop.
  virtual Err Run() = 0;
  // Closes the windows, removes the tray item and makes Run() return. Any thread.
  virtual void Quit() = 0;

  // Delivers the event with its JSON data (keys in the order they were added) to every loaded
  // page; does not wait.
  virtual void Emit(const std::string& event, const nlohmann::ordered_json& data) = 0;
  // As Emit, for data that is costly to make: `make_data` runs on the calling thread, and only
  // when a page may receive the event, that is once some window has made its page (loaded, or
  // still loading); otherwise nothing is made or sent. A page that is made later has missed the
  // event and asks for what it shows itself.
  virtual void EmitIfPages(const std::string& event,
                           const std::function<nlohmann::ordered_json()>& make_data) = 0;

  // Shows the dialog on the UI thread, without owner and above other windows, and returns when
  // the user has closed it; then runs the chosen button's action on the calling thread. Must not
  // be called on the UI thread.
  virtual void ShowDialog(const MessageDialog& dialog) = 0;

  // Opens an http or https URL with the desktop's default handler without waiting for it. Any
  // other scheme is an error and is never passed on.
  virtual Err OpenURL(const std::string& url) = 0;

  // Runs fn on the UI thread and waits for it (runs it at once when called on the UI thread).
  virtual void InvokeSync(std::function<void()> fn) = 0;

  virtual Autostart& RunAtLogin() = 0;
};

}  // namespace vantrel::shell

#endif  // VANTREL_SHELL_SHELL_H_
