/*
 * Runs CheckOpenableURL over links that must pass and links that must not, and pins the exact text
 * of the refusal, which ends with the URL as given.
 */
#include "shell/url.h"

#include <gtest/gtest.h>

namespace vantrel::shell {
namespace {

TEST(CheckOpenableURLTest, OnlyHttpAndHttpsWithAHost) {
  const char* accepted[] = {"https://gitee.com", "http://example.com/a?b=c#d",
                            "HTTPS://gitee.com/o/r/gitee_go/pipelines?branch=main"};
  for (const char* url : accepted) EXPECT_FALSE(CheckOpenableURL(url)) << url;

  // Among these are a scheme that merely begins with https, a scheme with nothing after it, and a
  // space inside the path.
  const char* refused[] = {"file:///etc/passwd",
                           "javascript:alert(1)",
                           "vantrel://app/x.html",
                           "https://",
                           "https:///path",
                           "mailto:a@b.c",
                           "",
                           "https://gitee.com/a b",
                           "httpsx://gitee.com",
                           "gitee.com"};
  for (const char* url : refused) {
    const Err err = CheckOpenableURL(url);
    // ASSERT ends the test here if a URL was accepted, since the next line reads the error.
    ASSERT_TRUE(err) << url;
    EXPECT_EQ(err->message(), std::string("只能打开 http 或 https 链接: ") + url);
  }
}

}  // namespace
}  // namespace vantrel::shell
