/*
 * Checks PageLanguages against a table of locale lists, including some that name no language.
 */
#include "shell/page_languages.h"

#include <gtest/gtest.h>

namespace vantrel::shell {
namespace {

TEST(PageLanguagesTest, LocaleNamesBecomeLanguageTags) {
  struct Case {
    std::vector<std::string> names;  // as GLib lists them for the environment
    std::vector<std::string> want;
  };
  // In the first row "zh_CN.UTF-8" and "zh_CN" both give "zh-CN", which is kept once, at its first
  // place.
  const Case cases[] = {
      {{"zh_CN.UTF-8", "zh_CN", "zh.UTF-8", "zh", "C"}, {"zh-CN", "zh"}},
      {{"en_US.UTF-8", "en_US", "en.UTF-8", "en", "C"}, {"en-US", "en"}},
      {{"sr_RS.UTF-8@latin", "sr_RS@latin", "sr_RS", "sr", "C"}, {"sr-RS", "sr"}},
      {{"C.UTF-8", "C"}, {}},
      {{"POSIX"}, {}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    // front() is undefined on an empty vector, hence the check.
    EXPECT_EQ(PageLanguages(c.names), c.want) << (c.names.empty() ? "" : c.names.front());
  }
}

}  // namespace
}  // namespace vantrel::shell
