#include "shell/tooltip.h"

#include <gtest/gtest.h>

namespace vantrel::shell {
namespace {

TEST(CutUtf16Test, CutsBeforeTheUnitThatPassesTheLimit) {
  const std::string x126(126, 'x');
  struct Case {
    std::string text;
    std::string want;
  };
  const Case cases[] = {
      {"", ""},
      {std::string(127, 'x'), std::string(127, 'x')},
      {std::string(128, 'x'), std::string(127, 'x')},
      {x126 + "失败", x126 + "失"},  // one unit each
      {x126 + "\U0001F600", x126},   // a character of two units does not fit
      {x126.substr(1) + "\U0001F600z", x126.substr(1) + "\U0001F600"},
  };
  for (const Case& c : cases) EXPECT_EQ(CutUtf16(c.text, kTooltipUnits), c.want) << c.text;
}

}  // namespace
}  // namespace vantrel::shell
