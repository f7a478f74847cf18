/*
 * Checks that wrapping an error joins the texts while the typed detail stays findable through the
 * chain of causes, and that a Result gives back either its value or its error.
 */
#include "base/error.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

struct StatusDetail : ErrorDetail {
  explicit StatusDetail(int code) : code(code) {}
  int code;
};

TEST(ErrorTest, WrapPrefixesMessageAndKeepsCauseFindable) {
  const Error cause("HTTP 404: Not Found", std::make_shared<StatusDetail>(404));
  // Two levels deep: the detail sits only on the innermost error, so As has to follow cause()
  // twice to reach it.
  const Error wrapped = Error::Wrap("校验失败: ", Error::Wrap("解析响应: ", cause));
  EXPECT_EQ(wrapped.message(), "校验失败: 解析响应: HTTP 404: Not Found");
  ASSERT_NE(wrapped.As<StatusDetail>(), nullptr);
  EXPECT_EQ(wrapped.As<StatusDetail>()->code, 404);
  ASSERT_NE(wrapped.cause(), nullptr);
  EXPECT_EQ(wrapped.cause()->message(), "解析响应: HTTP 404: Not Found");
}

TEST(ErrorTest, AsFindsNothingWithoutDetail) {
  const Error plain = Error::Wrap("a: ", Error("b"));
  EXPECT_EQ(plain.As<StatusDetail>(), nullptr);
}

TEST(ResultTest, HoldsValueOrError) {
  Result<int> good = 7;
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(*good, 7);
  EXPECT_FALSE(good.err().has_value());
  Result<int> bad = Error("boom");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "boom");
  EXPECT_EQ(bad.err()->message(), "boom");
}

}  // namespace
}  // namespace vantrel
