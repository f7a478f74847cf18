// The entry point: reads the command line, answers -version at once, opens the configuration
// store and loads the configuration, then runs the check mode or starts the tray application.
// main() only hands over its arguments and the standard streams.
#ifndef VANTREL_CLI_ENTRY_H_
#define VANTREL_CLI_ENTRY_H_

#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/timepoint.h"
#include "config/config.h"
#include "config/store.h"

namespace vantrel {

// Exit statuses of the process.
inline constexpr int kExitOK = 0;
inline constexpr int kExitFatal = 1;    // start-up failure
inline constexpr int kExitUsage = 2;    // command-line error
inline constexpr int kExitRunning = 3;  // another instance holds the single-instance lock

// The version string fixed at build time ("dev" marks a development build).
std::string_view Version();

// The two lives of the process after start-up; each returns the exit status.
using CheckMode = std::function<int(const config::Store& store, const config::Config& config,
                                    std::ostream& out, std::ostream& err)>;
using TrayApp =
    std::function<int(const config::Store& store, const config::Config& config, std::ostream& err)>;

struct EntryModes {
  CheckMode check;  // -check
  TrayApp tray;     // no flag
};

// The check mode as the program runs it (RunCheck). The tray application, which needs the
// desktop shell, joins it in the program's own modes (tray_program.h).
CheckMode ProgramCheckMode();

struct EntryOptions {
  EntryModes modes;                        // both set
  std::function<Time()> now = &Time::Now;  // stamps fatal lines
};

// Runs the program with the arguments that follow its name and returns the exit status.
int RunMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
            const EntryOptions& options);

// A line on err stamped as a fatal one is: "2024/05/01 13:45:10 message" (local time) and a line
// feed.
void WriteDated(std::ostream& err, const Time& now, std::string_view message);

// A fatal start-up failure: "2024/05/01 13:45:10 message" (local time) and a line feed on err.
// The caller ends the process with kExitFatal.
void WriteFatal(std::ostream& err, const Time& now, std::string_view message);

}  // namespace vantrel

#endif  // VANTREL_CLI_ENTRY_H_
