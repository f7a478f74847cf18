// Whole texts read as 64-bit integers: one parser for every caller, each naming the forms it
// accepts.
#ifndef VANTREL_BASE_PARSE_INT_H_
#define VANTREL_BASE_PARSE_INT_H_

#include <cstdint>
#include <string_view>

#include "base/error.h"

namespace vantrel {

// The forms of an integer a caller accepts. Nothing else is ever accepted: no blanks, no
// fraction, no exponent, no digit separators.
enum class IntSyntax {
  // Decimal digits only ("0042"): counts and seconds in HTTP headers, port numbers.
  kDigits,
  // An optional "+" or "-", then decimal digits.
  kSigned,
  // As kSigned, or after the sign "0x" and hexadecimal or "0o" and octal digits (YAML's integers).
  kSignedWithBasePrefix,
};

// The integer that all of text spells in that syntax. The error reads "invalid syntax" for a
// text of another form, "value out of range" for one beyond a 64-bit integer.
Result<std::int64_t> ParseInt64(std::string_view text, IntSyntax syntax);

}  // namespace vantrel

#endif  // VANTREL_BASE_PARSE_INT_H_
