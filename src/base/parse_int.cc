#include "base/parse_int.h"

#include <charconv>
#include <limits>
#include <system_error>

namespace vantrel {

Result<std::int64_t> ParseInt64(std::string_view text, IntSyntax syntax) {
  std::string_view digits = text;
  bool negative = false;
  if (syntax != IntSyntax::kDigits && !digits.empty() &&
      (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  int base = 10;
  if (syntax == IntSyntax::kSignedWithBasePrefix && digits.size() > 2 && digits[0] == '0' &&
      (digits[1] == 'x' || digits[1] == 'o')) {
    base = digits[1] == 'x' ? 16 : 8;
    digits.remove_prefix(2);
  }
  // Unsigned, so that from_chars itself accepts no sign: the one above is the only one.
  std::uint64_t magnitude = 0;
  const char* const end = digits.data() + digits.size();
  const auto [stop, ec] = std::from_chars(digits.data(), end, magnitude, base);
  // A text with a character that is not a digit is of another form, however many digits it has.
  if (digits.empty() || stop != end || ec == std::errc::invalid_argument) {
    return Error("invalid syntax");
  }
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (ec == std::errc::result_out_of_range || magnitude > kMax + (negative ? 1 : 0)) {
    return Error("value out of range");
  }
  if (!negative) return static_cast<std::int64_t>(magnitude);
  return magnitude == kMax + 1 ? std::numeric_limits<std::int64_t>::min()
                               : -static_cast<std::int64_t>(magnitude);
}

}  // namespace vantrel
