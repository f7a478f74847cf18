// The GTK module (vantrel-gtk.so: GTK, the windows' GTK side, the message dialogs and the
// screen's monitors and pointer), loaded when a window or a dialog is first needed, so that the
// tray, the engine and the page calls run on GLib alone and the program maps no GTK library
// until then; this header is the interface between the program and the module. Everything here
// is used on the UI thread only, unless it says otherwise.
#ifndef VANTREL_SHELL_GTK_GUI_H_
#define VANTREL_SHELL_GTK_GUI_H_

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/error.h"
#include "shell/gtk/web.h"
#include "shell/placement.h"
#include "shell/shell.h"

typedef struct _GtkWidget GtkWidget;  // NOLINT: the GTK type, without GTK's headers

namespace vantrel::shell::gtk {

// A monitor: all of it, and the part windows may use (without the panels).
struct MonitorArea {
  Rect geometry;
  Rect work_area;
};

// The GTK window of a shell window (window.h). It is made hidden and shows its page once it has
// drawn its first frame.
class GuiWindow {
 public:
  virtual ~GuiWindow() = default;
  virtual void Show() = 0;
  virtual void Hide() = 0;
  virtual void Focus() = 0;
  virtual bool IsVisible() const = 0;  // any thread
  virtual void SetPosition(int x, int y) = 0;
  virtual bool BeginMoveDrag() = 0;
  virtual void SetStandalone(bool standalone, std::function<void()> on_close) = 0;
  virtual void SetTrayPopup(bool popup) = 0;
  virtual GtkWidget* widget() = 0;
  virtual WebPage* page() const = 0;
  virtual bool has_page() const = 0;  // any thread
  // Drops the page (its view); the window, hidden, makes it again when it next draws a frame, as
  // at its first showing.
  virtual void ReleasePage() = 0;
  // `changed` runs whenever the window is shown or hidden, by the program or by the user.
  virtual void OnVisibilityChanged(std::function<void()> changed) = 0;
};

// Makes the web host the first time a page is needed; later calls give the same host, or the
// same error.
using WebHostSource = std::function<Result<WebHost*>()>;

// GTK, started.
class Gui {
 public:
  virtual ~Gui() = default;  // after every window it made is gone

  // A window showing `options.page` from `web`, hidden.
  virtual std::unique_ptr<GuiWindow> NewWindow(const WindowOptions& options, WebHostSource web) = 0;

  // Opens the dialog, without owner and above the other windows, and returns; `closed` runs
  // with the chosen button's index (the cancel button's when it is closed otherwise, -1 for
  // none) once the user has closed it.
  virtual void OpenDialog(const MessageDialog& dialog, std::function<void(int choice)> closed) = 0;
  // As OpenDialog, in a loop of its own until the dialog is closed; answers the choice.
  virtual int RunDialog(const MessageDialog& dialog) = 0;
  // Closes every open dialog without a choice: their `closed` are not run.
  virtual void CloseDialogs() = 0;

  // The monitor holding the point, or the one nearest it; none without a monitor.
  virtual std::optional<MonitorArea> MonitorAt(Point point) = 0;
  // Where the pointer is on the screen.
  virtual std::optional<Point> PointerPosition() = 0;
};

}  // namespace vantrel::shell::gtk

// The GTK module's one entry point, looked up by this name once the module is loaded: starts GTK
// (opens the display) and makes the Gui, or says why it cannot. The module and the program come
// from the same build, so C++ types cross the boundary; the name carries the interface's version.
#define VANTREL_START_GUI "vantrel_start_gui_v2"
extern "C" void vantrel_start_gui_v2(
    vantrel::Result<std::unique_ptr<vantrel::shell::gtk::Gui>>* gui);

#endif  // VANTREL_SHELL_GTK_GUI_H_
