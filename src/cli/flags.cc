/*
 * Turns the arguments into two switches plus whatever follows the flags, and writes the usage. One
 * table serves both: the parser looks a name up in it and sets the field its row points to, and
 * the usage lists the rows in order. Arguments are read left to right, and an error or a request
 * for help ends the parsing at once.
 */
#include "cli/flags.h"

#include <array>
#include <optional>
#include <string_view>

#include "base/text.h"

namespace vantrel {
namespace {

struct FlagDef {
  std::string_view name;
  std::string_view help;
  bool Flags::*field;
};

// Sorted by name: the order of the usage.
constexpr std::array<FlagDef, 2> kFlags = {{
    {"check", "校验 token 与仓库连通性后退出（无 GUI）", &Flags::check},
    {"version", "打印版本号后退出", &Flags::version},
}};

// The values a boolean flag takes after "=".
std::optional<bool> ParseBool(std::string_view s) {
  // The match is exact, so "yes", "tRUE" and an empty value give nullopt.
  for (std::string_view yes : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (s == yes) return true;
  }
  for (std::string_view no : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (s == no) return false;
  }
  return std::nullopt;
}

}  // namespace

std::string Usage() {
  std::string usage = "Usage of vantrel:\n";
  for (const FlagDef& flag : kFlags) {
    usage += "  -";
    usage += flag.name;
    usage += "\n    \t";
    usage += flag.help;
    usage += '\n';
  }
  return usage;
}

FlagParse ParseFlags(std::span<const std::string> args, std::ostream& err) {
  FlagParse result;
  const auto fail = [&](const std::string& message) {
    err << message << '\n' << Usage();
    result.outcome = FlagParse::Outcome::kError;
    return result;
  };
  std::size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // The index stays on this argument, so it opens rest; "--" below is stepped over and dropped.
    if (arg.size() < 2 || arg[0] != '-') break;  // not a flag
    std::size_t dashes = 1;
    if (arg[1] == '-') {
      dashes = 2;
      if (arg.size() == 2) {  // "--" ends the flags
        ++i;
        break;
      }
    }
    std::string_view name = arg.substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return fail("bad flag syntax: " + std::string(arg));
    }
    std::optional<std::string_view> value;
    // Only the first "=" splits: "-check=a=b" has the value "a=b".
    if (const auto eq = name.find('=', 1); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    const FlagDef* def = nullptr;
    for (const FlagDef& flag : kFlags) {
      if (flag.name == name) def = &flag;
    }
    if (def == nullptr) {
      // Reached with any value already cut off, so "-help=false" still asks for help.
      if (name == "help" || name == "h") {
        err << Usage();
        result.outcome = FlagParse::Outcome::kHelp;
        return result;
      }
      return fail("flag provided but not defined: -" + std::string(name));
    }
    bool on = true;
    if (value) {
      const std::optional<bool> parsed = ParseBool(*value);
      if (!parsed) {
        return fail("invalid boolean value " + Quote(*value) + " for -" + std::string(name) +
                    ": parse error");
      }
      on = *parsed;
    }
    // A repeated flag overwrites the earlier one, so the last wins.
    result.flags.*(def->field) = on;
  }
  result.rest.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return result;
}

}  // namespace vantrel
