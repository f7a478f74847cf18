#include "config/ref.h"

#include <gtest/gtest.h>

namespace vantrel::config {
namespace {

TEST(CompileRefTest, MatchesLiteralsAndWholeNameExpressions) {
  struct Case {
    const char* ref;
    const char* name;
    bool want;
  } cases[] = {
      {"master", "master", true},
      {"master", "master2", false},
      {"master", "Master", false},
      {"master", "xmaster", false},
      {"release-1.0", "release-1.0", true},
      {"release-1.0", "release-1x0", true},  // the point makes it an expression
      {"release-1.0", "release-1.00", false},
      {"feat/.*", "feat/a", true},
      {"feat/.*", "feat/", true},
      {"feat/.*", "xfeat/a", false},
      {"feat/.*", "feat/a\nb", false},  // "." does not match a line feed
      {"main|dev", "dev", true},
      {"main|dev", "maindev", false},
      {"v\\d", "v\\d", true},  // a backslash alone keeps the ref literal
      {"v\\d", "v1", false},
      {"v\\d+", "v12", true},
      {"v\\d+", "v\\d+", false},
      {"^v[0-9]+$", "v1", true},
      {"", "", true},
      {"", "master", false},
  };
  for (const Case& c : cases) {
    auto matcher = CompileRef(c.ref);
    ASSERT_TRUE(matcher.ok()) << c.ref;
    EXPECT_EQ(matcher->Matches(c.name), c.want) << c.ref << " vs " << c.name;
  }
}

TEST(CompileRefTest, TellsLiteralsFromExpressions) {
  for (const char* literal : {"master", "feature/x", "v1_2", "a\\b", "tag-1,2", ""}) {
    EXPECT_FALSE(CompileRef(literal)->IsPattern()) << literal;
  }
  for (const char* pattern :
       {"^a", "a$", "a.b", "a*", "a+", "a?", "[a]", "(a)", "a|b", "a{2}", "}", "]"}) {
    auto matcher = CompileRef(pattern);
    ASSERT_TRUE(matcher.ok()) << pattern;
    EXPECT_TRUE(matcher->IsPattern()) << pattern;
  }
}

TEST(CompileRefTest, ReturnsTheCompilerErrorUnchanged) {
  struct Case {
    const char* ref;
    const char* want;
  } cases[] = {
      {"[", "missing ]: [)$"},
      {"(a", "missing ): ^(?:(a)$"},
      {"a**", "bad repetition operator: **"},
  };
  for (const Case& c : cases) {
    auto matcher = CompileRef(c.ref);
    ASSERT_FALSE(matcher.ok()) << c.ref;
    EXPECT_EQ(matcher.error().message(), c.want);
  }
}

TEST(CompileRefTest, CopiesShareTheCompiledExpression) {
  auto matcher = CompileRef("rel-.*");
  ASSERT_TRUE(matcher.ok());
  const RefMatcher copy = *matcher;
  EXPECT_TRUE(copy.Matches("rel-1"));
  EXPECT_FALSE(copy.Matches("dev"));
}

}  // namespace
}  // namespace vantrel::config
