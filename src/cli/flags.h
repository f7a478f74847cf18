// The command line: two boolean flags.
//
// A flag has one or two leading dashes; a boolean flag also takes "=value" (1, t, T, TRUE, true,
// True, 0, f, F, FALSE, false, False). Parsing stops at the first argument that is not a flag ("-"
// alone is not a flag) and after "--". -h, -help and --help ask for the usage.
#ifndef VANTREL_CLI_FLAGS_H_
#define VANTREL_CLI_FLAGS_H_

#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace vantrel {

struct Flags {
  bool check = false;    // -check
  bool version = false;  // -version
};

struct FlagParse {
  enum class Outcome {
    kOk,     // flags holds the flags given
    kHelp,   // usage asked for and written: exit status 0
    kError,  // error line and usage written: exit status 2
  };
  Outcome outcome = Outcome::kOk;
  Flags flags;
  std::vector<std::string> rest;  // arguments after the flags (ignored by the program)
};

// Parses the arguments that follow the program name. On an error, err gets the error line and
// then the usage; on a request for help, the usage alone.
FlagParse ParseFlags(std::span<const std::string> args, std::ostream& err);

// "Usage of vantrel:", then each flag in name order: two blanks, the flag, a line feed, four
// blanks and a tab, the help text.
std::string Usage();

}  // namespace vantrel

#endif  // VANTREL_CLI_FLAGS_H_
