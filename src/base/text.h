// Small text helpers shared by every layer. Texts are UTF-8 byte strings.
#ifndef VANTREL_BASE_TEXT_H_
#define VANTREL_BASE_TEXT_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace vantrel {

// Removes leading and trailing white space as Unicode defines it (ASCII blanks, tabs and line
// ends, NEL, no-break space, the U+2000 blanks, line and paragraph separators, ideographic space…).
// Invalid UTF-8 bytes are never white space.
std::string_view TrimSpace(std::string_view s);

// The longest prefix of s of at most max_bytes bytes that does not end inside a UTF-8 character.
// Bytes that are not valid UTF-8 count as characters of one byte.
std::string_view CutBytes(std::string_view s, std::size_t max_bytes);

// Quotes s for a message: double quotes around it, backslash escapes for the quote,
// the backslash and control characters (\a \b \f \n \r \t \v, else \xNN, \uNNNN, \UNNNNNNNN),
// \xNN for each invalid byte; printable characters, Chinese included, stay as they are.
std::string Quote(std::string_view s);

// Replaces each byte that is not part of valid UTF-8 with U+FFFD.
std::string ToValidUtf8(std::string_view s);

// Decodes one UTF-8 character at the start of s. Returns the code point and its length in bytes,
// or {kInvalidRune, 1} for an invalid or truncated sequence (and {kInvalidRune, 0} for empty s).
inline constexpr char32_t kInvalidRune = 0xFFFD;
struct DecodedRune {
  char32_t rune;
  std::size_t size;
};
DecodedRune DecodeRune(std::string_view s);

// Appends the UTF-8 encoding of r to out.
void AppendRune(std::string& out, char32_t r);

// Whether r is white space as Unicode defines it.
bool IsSpaceRune(char32_t r);

// Whether s holds a carriage return, a line feed or a NUL byte: a value that would end a header
// line early (and let what follows pass as headers of its own) if it were sent as one.
bool HasLineBreakOrNul(std::string_view s);

}  // namespace vantrel

#endif  // VANTREL_BASE_TEXT_H_
