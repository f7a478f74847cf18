/*
 * Resolves the XDG folders from the environment on each call and keeps nothing in between. The
 * config and data folders fall back to a path below $HOME, while the runtime folder depends on its
 * variable alone.
 */
#include "base/xdg_dirs.h"

#include <cstdlib>
#include <string_view>

namespace vantrel {
namespace {

// The variable's value when it is an absolute path.
std::optional<std::string> AbsoluteFrom(const char* variable) {
  const char* value = std::getenv(variable);
  // An empty value fails this test too, as its first character is the terminator.
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return std::string(value);
}

Result<std::string> BaseDir(const char* variable, std::string_view below_home) {
  // HOME is read only after this fails, so an absolute variable is enough without it.
  if (std::optional<std::string> dir = AbsoluteFrom(variable)) return *std::move(dir);
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] == '\0') {
    return Error("neither $" + std::string(variable) + " nor $HOME are defined");
  }
  return std::string(home) + "/" + std::string(below_home);
}

}  // namespace

Result<std::string> XdgConfigHome() { return BaseDir("XDG_CONFIG_HOME", ".config"); }

Result<std::string> XdgDataHome() { return BaseDir("XDG_DATA_HOME", ".local/share"); }

std::optional<std::string> XdgRuntimeDir() { return AbsoluteFrom("XDG_RUNTIME_DIR"); }

}  // namespace vantrel
