// A top-level GTK window that shows one embedded page (in the GTK module): its web view is made
// once the window has drawn its first frame (which loads the web module if no window did
// before), so that the window is on screen, in its colour, while the web side starts.
#ifndef VANTREL_SHELL_GTK_GTK_GUI_WINDOW_H_
#define VANTREL_SHELL_GTK_GTK_GUI_WINDOW_H_

#include <glib.h>

#include <atomic>
#include <functional>
#include <memory>

#include "shell/gtk/gui.h"
#include "shell/gtk/web.h"
#include "shell/shell.h"

namespace vantrel::shell::gtk {

class GtkGuiWindow : public GuiWindow {
 public:
  // Made and used on the UI thread. `web` makes the page at the first frame; when it cannot (the
  // web module is missing or broken), the window shows the error instead of the page.
  // `hide_suspended` tells whether hiding on focus loss is suspended (while a dialog of the
  // application is open).
  GtkGuiWindow(WindowOptions options, WebHostSource web, std::function<bool()> hide_suspended);
  ~GtkGuiWindow() override;
  GtkGuiWindow(const GtkGuiWindow&) = delete;
  GtkGuiWindow& operator=(const GtkGuiWindow&) = delete;

  void Show() override;
  void Hide() override;
  void Focus() override;
  bool IsVisible() const override { return visible_.load(); }
  void SetPosition(int x, int y) override;
  // Hands the window to the window manager to be moved with the pointer, from where the pointer
  // is now, until the primary button is released. Nothing starts (false) when the window is not
  // shown or the primary button is not down: a move would otherwise follow the pointer until the
  // next click. While the move runs, the window manager holds the keyboard; the focus the window
  // loses to it does not hide the window.
  bool BeginMoveDrag() override;
  // As an ordinary window (standalone): a title bar and a taskbar entry, not above the others,
  // kept when it loses the focus or Escape is pressed, and closing it runs `on_close`. Back to
  // its options otherwise (hidden first).
  void SetStandalone(bool standalone, std::function<void()> on_close) override;
  // Attached to the tray icon (true): no taskbar or pager entry, unless standalone.
  void SetTrayPopup(bool popup) override;
  GtkWidget* widget() override { return window_; }
  WebPage* page() const override { return page_.get(); }
  bool has_page() const override { return has_page_.load(std::memory_order_acquire); }
  void ReleasePage() override;
  void OnVisibilityChanged(std::function<void()> changed) override;

 private:
  void ApplyFrame();
  void MakePage();
  void MakePageSoon();  // makes it from the loop, once
  friend struct WindowSignals;

  const WindowOptions options_;
  const WebHostSource web_;
  const std::function<bool()> hide_suspended_;
  GtkWidget* const window_;  // owned
  std::unique_ptr<WebPage> page_;
  std::atomic<bool> has_page_{false};  // whether page_ is made (any thread)
  std::string page_error_;
  guint make_page_source_ = 0;  // the page is to be made
  std::atomic<bool> visible_{false};
  std::function<void()> visibility_changed_;
  // Whether the window got the focus since it was last shown: a focus-out that the window
  // manager sends late, for an earlier showing, must not hide it again.
  bool focused_since_show_ = false;
  // Whether the X server has mapped the window since it was last shown. Focus events that come
  // before it belong to an earlier showing (a quick hide and show again, under load): a late
  // focus-in would make the late focus-out after it hide the window just shown.
  bool mapped_since_show_ = false;
  // A move by the window manager began and the window has not had the focus back since.
  bool moving_ = false;
  bool standalone_ = false;
  bool tray_popup_ = false;
  std::function<void()> on_close_;  // run when a standalone window is closed
  // The position last asked for, applied again once the window is shown: a window manager that
  // has not yet finished with the window's previous showing may put it back where it was.
  bool has_position_ = false;
  int x_ = 0, y_ = 0;
};

}  // namespace vantrel::shell::gtk

#endif  // VANTREL_SHELL_GTK_GTK_GUI_WINDOW_H_
