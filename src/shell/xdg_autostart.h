// Run at login through an XDG autostart entry ($XDG_CONFIG_HOME/autostart/<id>.desktop).
//
// An entry counts as ours when the program of its Exec line is exactly the running executable's
// resolved path, whatever the entry's file name.
#ifndef VANTREL_SHELL_XDG_AUTOSTART_H_
#define VANTREL_SHELL_XDG_AUTOSTART_H_

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "shell/shell.h"

namespace vantrel::shell {

// The application's name made into an identifier: ASCII letters (lower-cased), digits, "-", "."
// and "_" are kept, blanks and tabs become "-", everything else is dropped, and "-", "." and "_"
// are trimmed from both ends. "Vantrel" gives "vantrel".
std::string AutostartId(std::string_view app_name);

// The Exec value (as written in the file, key-file escapes included) that runs `program` without
// arguments, quoted as the Desktop Entry rules require.
std::string DesktopExecValue(const std::string& program);

// The program of an Exec value: the first argument after undoing the key-file escapes, the
// quoting and "%%". Empty when the value has no program or its quoting is broken.
std::string DesktopExecProgram(std::string_view exec_value);

// $XDG_CONFIG_HOME/autostart when XDG_CONFIG_HOME is an absolute path, else ~/.config/autostart.
Result<std::filesystem::path> DefaultAutostartDir();

// The running executable with symbolic links resolved.
Result<std::string> RunningExecutablePath();

class XdgAutostart : public Autostart {
 public:
  struct Options {
    std::string app_name;     // "Vantrel"
    std::string description;  // the entry's Comment
    // Where the entries live; the default is DefaultAutostartDir().
    std::function<Result<std::filesystem::path>()> folder = DefaultAutostartDir;
    // The program to run; the default is RunningExecutablePath().
    std::function<Result<std::string>()> executable = RunningExecutablePath;
  };

  explicit XdgAutostart(Options options);

  Result<bool> Status() override;
  Err Enable() override;
  Err Disable() override;

 private:
  // The program, the folder (made first when `make_folder`) and the entries in it that run the
  // program; errors name the step that failed.
  struct Found {
    std::string program;
    std::filesystem::path folder;
    std::vector<std::filesystem::path> entries;
  };
  Result<Found> Find(bool make_folder) const;

  // The entries in `folder` whose program is `program`. A missing folder holds none.
  Result<std::vector<std::filesystem::path>> Matching(const std::filesystem::path& folder,
                                                      const std::string& program) const;

  const Options options_;
};

}  // namespace vantrel::shell

#endif  // VANTREL_SHELL_XDG_AUTOSTART_H_
