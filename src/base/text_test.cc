#include "base/text.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

TEST(TrimSpaceTest, Cases) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", ""},
      {"  acme \t\n", "acme"},
      {"\u3000\u00a0仓库\u2003\u2028", "仓库"},  // ideographic, no-break, em space, separator
      {"\u200bx\u200b", "\u200bx\u200b"},        // zero-width space is not white space
      {"a b", "a b"},
      {" \xff ", "\xff"},  // an invalid byte is not white space
      {"\xe4\xbd", "\xe4\xbd"},
  };
  for (const auto& c : cases) EXPECT_EQ(TrimSpace(c.in), c.want) << Quote(c.in);
}

TEST(HasLineBreakOrNulTest, Cases) {
  struct Case {
    std::string in;
    bool want;
  } cases[] = {
      {"", false},
      {"Bearer 0123abcd", false},
      {"tok\r\nX-Injected: 1", true},
      {"tok\n", true},
      {"\rtok", true},
      {std::string("tok\0en", 6), true},
      {"tab\there", false},
      {"令牌\u2028", false},  // a Unicode line separator ends no header line
  };
  for (const auto& c : cases) EXPECT_EQ(HasLineBreakOrNul(c.in), c.want) << Quote(c.in);
}

TEST(CutBytesTest, NeverSplitsACharacter) {
  struct Case {
    std::string in;
    std::size_t n;
    std::string want;
  } cases[] = {
      {"hello", 10, "hello"},
      {"hello", 5, "hello"},
      {"hello", 3, "hel"},
      {"构建失败", 6, "构建"},  // 3 bytes per character
      {"构建失败", 7, "构建"},
      {"构建失败", 8, "构建"},
      {"构建失败", 9, "构建失"},
      {"a构", 2, "a"},
      {"a\xff\xfe", 2, "a\xff"},  // invalid bytes count as one-byte characters
      {"😀x", 3, ""},
      {"x", 0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(CutBytes(c.in, c.n), c.want) << Quote(c.in) << " " << c.n;
}

TEST(QuoteTest, GoStyle) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", R"("")"},
      {"master", R"("master")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\n\t\r\a\b\f\v", R"("\n\t\r\a\b\f\v")"},
      {std::string("\x00\x1b\x7f", 3), R"("\x00\x1b\x7f")"},
      {"构建 失败", "\"构建 失败\""},
      {"\xff", R"("\xff")"},
      {"\u00a0\u200b\u0085", R"("\u00a0\u200b\u0085")"},
      {"\U000F0000", R"("\U000f0000")"},
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.want);
}

TEST(ToValidUtf8Test, ReplacesEachInvalidByte) {
  EXPECT_EQ(ToValidUtf8("ok 构"), "ok 构");
  EXPECT_EQ(ToValidUtf8("a\xff\xfe"
                        "b"),
            "a\uFFFD\uFFFDb");
  EXPECT_EQ(ToValidUtf8("\xe6\x9e"), "\uFFFD\uFFFD");  // a cut character: two bytes, two marks
  EXPECT_EQ(ToValidUtf8("\xed\xa0\x80"), "\uFFFD\uFFFD\uFFFD");  // an encoded surrogate
}

}  // namespace
}  // namespace vantrel
