/*
 * Checks the parser and the usage text directly, without running the program. Accepted arguments
 * must give the exact switches and leftovers and write nothing; refused ones must write one error
 * line and then the usage; a request for help must write the usage alone. Each case parses into a
 * fresh stream, so its output is compared whole.
 */
#include "cli/flags.h"

#include <gtest/gtest.h>

#include <sstream>

namespace vantrel {
namespace {

constexpr char kUsage[] =
    "Usage of vantrel:\n"
    "  -check\n"
    "    \t校验 token 与仓库连通性后退出（无 GUI）\n"
    "  -version\n"
    "    \t打印版本号后退出\n";

TEST(FlagsTest, UsageIsLaidOutAsGoPrintsIt) { EXPECT_EQ(Usage(), kUsage); }

TEST(FlagsTest, ParsesGoStyleBooleanFlags) {
  // rest shows where parsing stopped: "-" is kept in it, the first "--" is dropped, and a second
  // "--" is kept as an ordinary argument. In the case with -check and then -check=False, the later
  // one decides.
  struct Case {
    std::vector<std::string> args;
    bool check, version;
    std::vector<std::string> rest;
  } cases[] = {
      {{}, false, false, {}},
      {{"-check"}, true, false, {}},
      {{"--check"}, true, false, {}},
      {{"-check=true"}, true, false, {}},
      {{"-check=false"}, false, false, {}},
      {{"--check=1"}, true, false, {}},
      {{"-check=T"}, true, false, {}},
      {{"-check", "-check=False"}, false, false, {}},
      {{"-version"}, false, true, {}},
      {{"-version", "-check"}, true, true, {}},
      {{"-check", "extra", "-version"}, true, false, {"extra", "-version"}},
      {{"extra", "-check"}, false, false, {"extra", "-check"}},
      {{"-", "-check"}, false, false, {"-", "-check"}},
      {{"--", "-check"}, false, false, {"-check"}},
      {{"-check", "--", "--", "x"}, true, false, {"--", "x"}},
      {{"-check=0", "-version=t", "file.yml"}, false, true, {"file.yml"}},
  };
  for (const Case& c : cases) {
    std::ostringstream err;
    const FlagParse parsed = ParseFlags(c.args, err);
    ASSERT_EQ(parsed.outcome, FlagParse::Outcome::kOk) << ::testing::PrintToString(c.args);
    EXPECT_EQ(parsed.flags.check, c.check) << ::testing::PrintToString(c.args);
    EXPECT_EQ(parsed.flags.version, c.version) << ::testing::PrintToString(c.args);
    EXPECT_EQ(parsed.rest, c.rest) << ::testing::PrintToString(c.args);
    EXPECT_EQ(err.str(), "");
  }
}

TEST(FlagsTest, UnknownAndMalformedFlagsWriteTheErrorAndTheUsage) {
  // An undefined flag is reported with one dash and without its value, so "--verbose=3" gives
  // "-verbose", while a syntax error repeats the argument as typed. Names are case-sensitive, and
  // a refused value is quoted with its quotes and tab escaped.
  struct Case {
    std::vector<std::string> args;
    std::string error_line;
  } cases[] = {
      {{"-verbose"}, "flag provided but not defined: -verbose"},
      {{"--verbose=3"}, "flag provided but not defined: -verbose"},
      {{"-check", "-Check"}, "flag provided but not defined: -Check"},
      {{"-check=maybe"}, "invalid boolean value \"maybe\" for -check: parse error"},
      {{"-version="}, "invalid boolean value \"\" for -version: parse error"},
      {{"--check=yes"}, "invalid boolean value \"yes\" for -check: parse error"},
      {{"-check=\"x\"\t"}, "invalid boolean value \"\\\"x\\\"\\t\" for -check: parse error"},
      {{"---check"}, "bad flag syntax: ---check"},
      {{"-=true"}, "bad flag syntax: -=true"},
      {{"--=x"}, "bad flag syntax: --=x"},
  };
  for (const Case& c : cases) {
    std::ostringstream err;
    const FlagParse parsed = ParseFlags(c.args, err);
    EXPECT_EQ(parsed.outcome, FlagParse::Outcome::kError) << ::testing::PrintToString(c.args);
    EXPECT_EQ(err.str(), c.error_line + "\n" + kUsage);
  }
}

TEST(FlagsTest, HelpWritesTheUsage) {
  // In the last case parsing ends at -h, so the unknown -verbose after it is never reported.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"-h"},
                                               {"-help"},
                                               {"--help"},
                                               {"--h"},
                                               {"-help=false"},
                                               {"-check", "-h", "-verbose"}}) {
    std::ostringstream err;
    const FlagParse parsed = ParseFlags(args, err);
    EXPECT_EQ(parsed.outcome, FlagParse::Outcome::kHelp) << ::testing::PrintToString(args);
    EXPECT_EQ(err.str(), kUsage);
  }
}

}  // namespace
}  // namespace vantrel
