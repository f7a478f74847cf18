// A window of the shell that shows one embedded page. It holds the window's options and state
// from the start; its GTK window (gtk_gui_window.h, in the GTK module) is made when it is first
// shown, which starts GTK if no window or dialog has started it.
#ifndef VANTREL_SHELL_GTK_WINDOW_H_
#define VANTREL_SHELL_GTK_WINDOW_H_

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/error.h"
#include "shell/gtk/gui.h"
#include "shell/gtk/ui_thread.h"
#include "shell/gtk/web.h"
#include "shell/placement.h"
#include "shell/shell.h"

namespace vantrel::shell::gtk {

class GtkShellWindow : public Window {
 public:
  // On the UI thread. `gui` starts GTK (or says why it cannot) before the GTK window is made;
  // without GTK the window is not made and not shown (said on standard error). `web` makes the
  // page once the window has drawn its first frame. `visibility_changed` runs on the UI thread
  // whenever the window is shown or hidden (by the program or by the user).
  GtkShellWindow(WindowOptions options, UiThread& ui, std::function<Result<Gui*>()> gui,
                 WebHostSource web, std::function<void()> visibility_changed);
  ~GtkShellWindow() override;  // on the UI thread, before the Gui goes

  const std::string& Name() const override { return options_.name; }
  void Show() override;
  void Hide() override;
  void Focus() override;
  bool IsVisible() const override;
  void SetPosition(int x, int y) override;
  // Hands the window to the window manager to be moved with the pointer (GuiWindow); false
  // when the window is not shown. On the UI thread.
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
  WebPage* page() const;
  // Whether the window has made its page (loaded or not); any thread.
  bool has_page() const;
  // Whether its page's document holds edits that are not saved (as the page last said, until a
  // new document replaces it); such a page is not released. UI thread only.
  bool unsaved_edits() const { return unsaved_edits_; }
  void SetUnsavedEdits(bool unsaved) { unsaved_edits_ = unsaved; }
  // Drops the page unless it holds unsaved edits or the window is visible; it is made again when
  // the window next shows. Answers whether the window is without a page now. On the UI thread.
  bool ReleasePage();

 private:
  // The GTK window, made on the first call; nullptr when GTK cannot start. On the UI thread.
  GuiWindow* Made();

  const WindowOptions options_;
  UiThread& ui_;
  const std::function<Result<Gui*>()> gui_;
  const WebHostSource web_;
  const std::function<void()> visibility_changed_;
  std::unique_ptr<GuiWindow> native_;  // UI thread only
  // native_, once made (it then stays until the window goes), for the calls from any thread.
  std::atomic<GuiWindow*> made_{nullptr};
  // What was asked for before the GTK window was made, applied when it is. UI thread only.
  bool standalone_ = false;
  std::function<void()> on_close_;
  bool tray_popup_ = false;
  std::optional<Point> position_;
  bool unsaved_edits_ = false;  // UI thread only
};

}  // namespace vantrel::shell::gtk

#endif  // VANTREL_SHELL_GTK_WINDOW_H_
