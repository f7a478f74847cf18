// The program's two modes after start-up: the check mode, and the tray application on the GTK
// shell with the embedded pages and desktop notifications.
#ifndef VANTREL_APP_TRAY_PROGRAM_H_
#define VANTREL_APP_TRAY_PROGRAM_H_

#include "cli/entry.h"
#include "shell/gtk/gtk_shell.h"
#include "tray/startup.h"

namespace vantrel {

// The shell's options as the program sets them; `renderer_switch_is_ours` is what
// shell::gtk::SetWebRendererSwitch answered when the program started.
shell::gtk::Options ProgramShellOptions(bool renderer_switch_is_ours);

// The tray application as the program runs it.
TrayAppOptions ProgramTrayOptions(bool renderer_switch_is_ours);

EntryModes ProgramModes(bool renderer_switch_is_ours);

}  // namespace vantrel

#endif  // VANTREL_APP_TRAY_PROGRAM_H_
