// The program's two modes after start-up: the check mode, and the tray application on the GTK
// shell with the embedded pages and desktop notifications.
#ifndef VANTREL_APP_TRAY_PROGRAM_H_
#define VANTREL_APP_TRAY_PROGRAM_H_

#include "cli/entry.h"
#include "shell/gtk/gtk_shell.h"
#include "tray/startup.h"

namespace vantrel {

// The shell's options as the program sets them.
shell::gtk::Options ProgramShellOptions();

// The tray application as the program runs it.
TrayAppOptions ProgramTrayOptions();

EntryModes ProgramModes();

}  // namespace vantrel

#endif  // VANTREL_APP_TRAY_PROGRAM_H_
