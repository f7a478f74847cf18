/*
 * Checks the XDG folder lookups by setting the environment for one table row at a time and
 * comparing the path, error or nullopt that comes back. In the tables, nullopt means an unset
 * variable, as distinct from one set to the empty string.
 */
#include "base/xdg_dirs.h"

#include <gtest/gtest.h>

#include <functional>

#include "config/testing/test_env.h"

namespace vantrel {
namespace {

using testing::ScopedEnv;

TEST(XdgDirsTest, TheVariableWhenAbsoluteElseTheDefaultBelowHome) {
  struct Case {
    const char* variable;
    // Holding the lookup in the row lets one loop cover both the config and the data folder.
    std::function<Result<std::string>()> dir;
    std::optional<std::string> value, home;
    std::string want;  // empty: an error
  };
  const Case cases[] = {
      {"XDG_CONFIG_HOME", XdgConfigHome, "/x/cfg", "/home/u", "/x/cfg"},
      {"XDG_CONFIG_HOME", XdgConfigHome, "/x/cfg", std::nullopt, "/x/cfg"},
      {"XDG_CONFIG_HOME", XdgConfigHome, "relative", "/home/u", "/home/u/.config"},
      {"XDG_CONFIG_HOME", XdgConfigHome, "", "/home/u", "/home/u/.config"},
      {"XDG_CONFIG_HOME", XdgConfigHome, std::nullopt, "/home/u", "/home/u/.config"},
      {"XDG_CONFIG_HOME", XdgConfigHome, std::nullopt, "", ""},
      {"XDG_CONFIG_HOME", XdgConfigHome, "relative", std::nullopt, ""},
      {"XDG_DATA_HOME", XdgDataHome, "/x/data", "/home/u", "/x/data"},
      {"XDG_DATA_HOME", XdgDataHome, "relative/data", "/home/u", "/home/u/.local/share"},
      {"XDG_DATA_HOME", XdgDataHome, std::nullopt, "/home/u", "/home/u/.local/share"},
      {"XDG_DATA_HOME", XdgDataHome, std::nullopt, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.variable) + "=" + c.value.value_or("(unset)") +
                 " HOME=" + c.home.value_or("(unset)"));
    // Both variables are set for every row, so the environment of whoever runs the test has no
    // influence. They are named objects because the lookup further down reads the environment
    // while they are alive.
    const ScopedEnv variable(c.variable, c.value);
    const ScopedEnv home("HOME", c.home);
    const Result<std::string> dir = c.dir();
    // The message has to name the variable that was asked for, which the rows for the two folders
    // check separately.
    if (c.want.empty()) {
      ASSERT_FALSE(dir.ok());
      EXPECT_EQ(dir.error().message(),
                "neither $" + std::string(c.variable) + " nor $HOME are defined");
    } else {
      ASSERT_TRUE(dir.ok()) << dir.error().message();
      EXPECT_EQ(*dir, c.want);
    }
  }
}

TEST(XdgDirsTest, TheRuntimeFolderOnlyWhenAbsolute) {
  struct Case {
    std::optional<std::string> value, want;
  } cases[] = {
      {"/run/user/1000", "/run/user/1000"},
      {"relative/run", std::nullopt},
      {"", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  // HOME is left as it is, since this lookup has no default to build from it.
  for (const Case& c : cases) {
    const ScopedEnv runtime("XDG_RUNTIME_DIR", c.value);
    EXPECT_EQ(XdgRuntimeDir(), c.want) << c.value.value_or("(unset)");
  }
}

}  // namespace
}  // namespace vantrel
