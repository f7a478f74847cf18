// The user's XDG base folders, as the XDG Base Directory rules define them: a variable counts
// only when it holds an absolute path (a relative one is invalid and ignored); otherwise the
// folder's default below $HOME.
#ifndef VANTREL_BASE_XDG_DIRS_H_
#define VANTREL_BASE_XDG_DIRS_H_

#include <optional>
#include <string>

#include "base/error.h"

namespace vantrel {

// $XDG_CONFIG_HOME, else $HOME/.config; an error when neither is defined.
Result<std::string> XdgConfigHome();

// $XDG_DATA_HOME, else $HOME/.local/share; an error when neither is defined.
Result<std::string> XdgDataHome();

// $XDG_RUNTIME_DIR (the user's private runtime folder); nullopt when it is unset or relative, as
// it has no default.
std::optional<std::string> XdgRuntimeDir();

}  // namespace vantrel

#endif  // VANTREL_BASE_XDG_DIRS_H_
