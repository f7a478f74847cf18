// A top-level GTK window that shows one embedded page. Its GTK window is made when first needed
// (when it is first shown; GTK itself is started then if no window or dialog has started it), its
// web view once the window has drawn its first frame (which loads the web module if no window did
// before): the window is on screen, in its colour, while the web side starts.
#ifndef VANTREL_SHELL_GTK_WINDOW_H_
#define VANTREL_SHELL_GTK_WINDOW_H_

#include <glib.h>

#include <atomic>
#include <functional>
#include <memory>

#include "base/error.h"
#include "shell/gtk/ui_thread.h"
#include "shell/gtk/web.h"
#include "shell/gtk/web_module.h"
#include "shell/shell.h"

typedef struct _GtkWidget GtkWidget;  // NOLINT: the GTK type, without GTK's headers

namespace vantrel::shell::gtk {

class GtkShellWindow : public Window {
 public:
  // On the UI thread. `start_gtk` starts GTK (or says why it cannot) before the GTK window is
  // made; without GTK the window is not made and not shown. `hide_suspended` tells whether hiding
  // on focus loss is suspended (while a dialog of the application is open). `web` makes the page
  // at the first Show; when it cannot (the web module is missing or broken), the window shows the
  // error instead of the page.
  GtkShellWindow(WindowOptions options, UiThread& ui, LazyWebHost& web,
                 std::function<Err()> start_gtk, std::function<bool()> hide_suspended);
  ~GtkShellWindow() override;  // on the UI thread

  const std::string& Name() const override { return options_.name; }
  void Show() override;
  void Hide() override;
  void Focus() override;
  bool IsVisible() const override { return visible_.load(); }
  void SetPosition(int x, int y) override;
  // Hands the window to the window manager to be moved with the pointer, from where the pointer
  // is now, until the primary button is released. Nothing starts (false) when the window is not
  // shown or the primary button is not down: a move would otherwise follow the pointer until the
  // next click. While the move runs, the window manager holds the keyboard; the focus the window
  // loses to it does not hide the window. On the UI thread.
  bool BeginMoveDrag();

  const WindowOptions& options() const { return options_; }
  // As an ordinary window (standalone): a title bar and a taskbar entry, not above the others,
  // kept when it loses the focus or Escape is pressed, and closing it runs `on_close`. Back to
  // its options otherwise (hidden first). On the UI thread.
  void SetStandalone(bool standalone, std::function<void()> on_close);
  // Attached to the tray icon (true): no taskbar or pager entry, unless standalone. On the UI
  // thread.
  void SetTrayPopup(bool popup);
  // The GTK window, made on the first call; nullptr when GTK cannot start. On the UI thread.
  GtkWidget* native();
  // The page, once the window has drawn its first frame; on the UI thread.
  WebPage* page() const { return page_.get(); }
  // Whether the window has made its page (loaded or not); any thread.
  bool has_page() const { return has_page_.load(std::memory_order_acquire); }
  // Why the window has no page once it has drawn its first frame (empty if it has one); on the
  // UI thread.
  const std::string& page_error() const { return page_error_; }

 private:
  void Make();          // REQUIRES: on the UI thread
  void ApplyFrame();    // REQUIRES: on the UI thread, the window made
  void ShowOnUi();      // REQUIRES: on the UI thread
  void MakePage();      // REQUIRES: on the UI thread
  void MakePageSoon();  // REQUIRES: on the UI thread; makes it from the loop, once
  friend struct WindowSignals;

  const WindowOptions options_;
  UiThread& ui_;
  LazyWebHost& web_;
  const std::function<Err()> start_gtk_;
  const std::function<bool()> hide_suspended_;
  GtkWidget* window_ = nullptr;        // owned, made on first need; touched on the UI thread only
  std::unique_ptr<WebPage> page_;      // UI thread only
  std::atomic<bool> has_page_{false};  // set once page_ is made, never cleared
  std::string page_error_;             // UI thread only
  guint make_page_source_ = 0;         // the page is to be made; UI thread only
  std::atomic<bool> visible_{false};
  // Whether the window got the focus since it was last shown: a focus-out that the window
  // manager sends late, for an earlier showing, must not hide it again. UI thread only.
  bool focused_since_show_ = false;
  // Whether the X server has mapped the window since it was last shown. Focus events that come
  // before it belong to an earlier showing (a quick hide and show again, under load): a late
  // focus-in would make the late focus-out after it hide the window just shown. UI thread only.
  bool mapped_since_show_ = false;
  // A move by the window manager began and the window has not had the focus back since.
  // UI thread only.
  bool moving_ = false;
  bool standalone_ = false;         // UI thread only
  bool tray_popup_ = false;         // UI thread only
  std::function<void()> on_close_;  // UI thread only; run when a standalone window is closed
  // The position last asked for, applied again once the window is shown: a window manager that
  // has not yet finished with the window's previous showing may put it back where it was.
  bool has_position_ = false;  // UI thread only
  int x_ = 0, y_ = 0;          // UI thread only
};

}  // namespace vantrel::shell::gtk

#endif  // VANTREL_SHELL_GTK_WINDOW_H_
