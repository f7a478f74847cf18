// The program's two modes after start-up: the check mode, and the tray application on the GTK
// shell with the embedded pages and desktop notifications.
#ifndef VANTREL_APP_TRAY_PROGRAM_H_
#define VANTREL_APP_TRAY_PROGRAM_H_

#include "app/entry.h"
#include "app/startup.h"

namespace vantrel {

// The tray application as the program runs it.
TrayAppOptions ProgramTrayOptions();

EntryModes ProgramModes();

}  // namespace vantrel

#endif  // VANTREL_APP_TRAY_PROGRAM_H_
