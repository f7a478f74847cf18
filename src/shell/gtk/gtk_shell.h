// The shell on GTK 3 and WebKitGTK: windows whose pages come from a GResource folder served on
// vantrel://app/, the page bridge, a StatusNotifierItem tray, message dialogs, the desktop's
// browser and the XDG autostart entry.
#ifndef VANTREL_SHELL_GTK_GTK_SHELL_H_
#define VANTREL_SHELL_GTK_GTK_SHELL_H_

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/error.h"
#include "shell/shell.h"

namespace vantrel::shell::gtk {

class UiClock;

struct Options {
  std::string name;         // the application's name, e.g. "Vantrel"
  std::string description;  // what the application does (the autostart entry's comment)
  // The GResource folder whose files the pages load: vantrel://app/panel.html is the resource
  // <resource_root>/panel.html. The folder must hold index.html.
  std::string resource_root = "/vantrel/dist";
  // Opens a checked http(s) link; the default hands it to the desktop's default handler.
  std::function<Err(const std::string& url)> open_url;
  // The run-at-login entry; the default is the XDG autostart entry of `name`.
  std::unique_ptr<Autostart> autostart;
  // The GTK module (an absolute path) loaded when a window or a dialog is first needed; empty: the
  // module built with the program.
  std::string gui_module;
  // The web module (an absolute path) loaded when a window is first shown; empty: the module
  // built with the program.
  std::string web_module;
  // How long the tray waits for a tray host (at start, or after the host went away) before the
  // window attached to it becomes an ordinary window, shown at once, whose closing ends the
  // program; nullopt: it waits for ever.
  std::optional<std::chrono::milliseconds> tray_host_wait = std::chrono::seconds(5);
  // The clock of the UI thread's timers: the tray's (that wait, and the registration again after
  // the host dropped the item) and the release of the pages 5 minutes after the last window hid
  // (page_release.h); empty: the steady clock with GLib's timeouts.
  std::shared_ptr<UiClock> ui_clock;
  // Whether the program set WebKit's renderer switch itself (SetWebRendererSwitch): the browser
  // and the other programs the shell starts then don't inherit it.
  bool renderer_switch_is_ours = false;
};

// Turns off WebKit's DMA-BUF renderer through the environment, unless the user set that switch,
// and answers whether it did. The pages are drawn without the GPU, so that renderer buys them
// nothing, while checking for it makes the first web context set up EGL in the process: under a
// software GL that was most of the first click's wait. This is the program's one change of its
// environment: call it first in main(), before any thread exists (a thread reading the
// environment meanwhile, e.g. a time conversion reading TZ, could meet freed memory).
bool SetWebRendererSwitch();

// Makes the application on the calling thread, which becomes the UI thread (Run must be called on
// it). GTK is loaded (its module) and started (the display opened) on that thread when a window is
// first shown, a dialog first opened or the tray's menu first opened, not before: the tray and the
// event loop need GLib alone. A window or dialog that GTK cannot start for (no module, no display)
// is not shown (said on standard error). Once no window has been visible for 5 minutes the pages
// and WebKit's processes are released (page_release.h), except a page that said it holds unsaved
// edits (the shell's own page call "SetUnsavedEdits"); GTK and the loaded modules stay. One
// application per process.
Result<std::unique_ptr<Application>> NewApplication(Options options);

}  // namespace vantrel::shell::gtk

#endif  // VANTREL_SHELL_GTK_GTK_SHELL_H_
