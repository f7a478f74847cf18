/*
 * Runs one table of texts through ParseInt64 and compares either the number or the exact error
 * message. The rows cover the three syntaxes, the borders of a 64-bit integer and the order in
 * which form and range are judged. Each row is traced by its text and syntax, so a failure names
 * the input.
 */
#include "base/parse_int.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

namespace vantrel {
namespace {

// The magnitude of kMin is one more than kMax, so 9223372036854775808 is accepted only after a
// minus sign.
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

TEST(ParseInt64Test, EachSyntaxAcceptsItsFormsOnly) {
  struct Case {
    std::string text;
    IntSyntax syntax;
    std::optional<std::int64_t> want;  // nullopt: an error
    std::string error;
  };
  constexpr IntSyntax kDigits = IntSyntax::kDigits;
  constexpr IntSyntax kSigned = IntSyntax::kSigned;
  constexpr IntSyntax kPrefix = IntSyntax::kSignedWithBasePrefix;
  const std::string syntax = "invalid syntax", range = "value out of range";
  const Case cases[] = {
      {"0", kDigits, 0, ""},
      {"0042", kDigits, 42, ""},
      {"9223372036854775807", kDigits, kMax, ""},
      {"9223372036854775808", kDigits, std::nullopt, range},
      {"99999999999999999999", kDigits, std::nullopt, range},
      {"99999999999999999999x", kDigits, std::nullopt, syntax},  // the form first
      {"+5", kDigits, std::nullopt, syntax},
      {"-0", kDigits, std::nullopt, syntax},
      {"", kDigits, std::nullopt, syntax},
      {" 5", kDigits, std::nullopt, syntax},
      {"5 ", kDigits, std::nullopt, syntax},
      {"1.5", kDigits, std::nullopt, syntax},
      {"1e3", kDigits, std::nullopt, syntax},
      {"٣", kDigits, std::nullopt, syntax},  // an Arabic-Indic digit
      {"0x10", kDigits, std::nullopt, syntax},
      {"+5", kSigned, 5, ""},
      {"-5", kSigned, -5, ""},
      {"-0", kSigned, 0, ""},
      {"-9223372036854775808", kSigned, kMin, ""},
      {"-9223372036854775809", kSigned, std::nullopt, range},
      {"+9223372036854775808", kSigned, std::nullopt, range},
      {"-", kSigned, std::nullopt, syntax},
      {"+-5", kSigned, std::nullopt, syntax},
      {"--5", kSigned, std::nullopt, syntax},
      {"0x10", kSigned, std::nullopt, syntax},
      {"0x10", kPrefix, 16, ""},
      {"-0xFf", kPrefix, -255, ""},
      {"0o17", kPrefix, 15, ""},
      {"+017", kPrefix, 17, ""},  // a leading zero alone is decimal
      {"0x", kPrefix, std::nullopt, syntax},
      {"0o8", kPrefix, std::nullopt, syntax},
      {"0X10", kPrefix, std::nullopt, syntax},
      {"0x-1", kPrefix, std::nullopt, syntax},
      {"0x8000000000000000", kPrefix, std::nullopt, range},
      {"-0x8000000000000000", kPrefix, kMin, ""},
  };
  for (const Case& c : cases) {
    // The syntax shows as its position in the enum: 0 for kDigits, 1 for kSigned, 2 for
    // kSignedWithBasePrefix.
    SCOPED_TRACE(c.text + " as " + std::to_string(static_cast<int>(c.syntax)));
    const Result<std::int64_t> n = ParseInt64(c.text, c.syntax);
    // The error field is read only when want is empty, which is why accepted rows leave it blank.
    if (c.want) {
      // The assertion guards the dereference below; on failure it leaves the whole test, so later
      // rows are not run.
      ASSERT_TRUE(n.ok()) << n.error().message();
      EXPECT_EQ(*n, *c.want);
    } else {
      ASSERT_FALSE(n.ok()) << *n;
      EXPECT_EQ(n.error().message(), c.error);
    }
  }
}

}  // namespace
}  // namespace vantrel
