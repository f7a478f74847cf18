/*
 * Walks UTF-8 text one character at a time for trimming, cutting, quoting and repair. The loops
 * share DecodeRune, which reports one byte for a malformed sequence, so they can move on and try
 * again at the next byte. kInvalidRune with size 1 means a bad byte, whereas a real U+FFFD in the
 * text has size 3, so callers must look at both fields. The views from TrimSpace and CutBytes
 * point into the caller's text and must not outlive it.
 */
#include "base/text.h"

namespace vantrel {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Whether r is a printable character: letters, marks, numbers, punctuation, symbols and the ASCII
// space. Unicode's tables are not carried here; this rejects the code points that are surely not
// printable (controls, other blanks, format characters, surrogates, private use, non-characters).
bool IsPrintRune(char32_t r) {
  // ASCII is settled before the IsSpaceRune test, which would otherwise reject the plain space.
  if (r < 0x20 || r == 0x7F) return false;
  if (r < 0x7F) return true;
  if (r >= 0x80 && r <= 0x9F) return false;    // C1 controls
  if (IsSpaceRune(r)) return false;            // blanks other than U+0020
  if (r == 0xAD) return false;                 // soft hyphen (format)
  if (r >= 0x600 && r <= 0x605) return false;  // Arabic number signs (format)
  if (r == 0x61C || r == 0x6DD || r == 0x70F || r == 0x180E) return false;
  if (r >= 0x200B && r <= 0x200F) return false;    // zero-width and direction marks
  if (r >= 0x202A && r <= 0x202E) return false;    // embedding controls
  if (r >= 0x2060 && r <= 0x206F) return false;    // invisible operators, isolates
  if (r == 0xFEFF) return false;                   // byte order mark
  if (r >= 0xFFF9 && r <= 0xFFFB) return false;    // interlinear annotation
  if (r >= 0xD800 && r <= 0xDFFF) return false;    // surrogates
  if (r >= 0xE000 && r <= 0xF8FF) return false;    // private use
  if (r >= 0xFDD0 && r <= 0xFDEF) return false;    // non-characters
  // The mask ignores the plane and the lowest bit: 0x1FFFF & 0xFFFE is 0xFFFE, so the last two
  // code points of each plane match.
  if ((r & 0xFFFE) == 0xFFFE) return false;        // U+xxFFFE and U+xxFFFF
  if (r >= 0xE0000 && r <= 0xE007F) return false;  // tags
  if (r >= 0xF0000) return false;                  // private use planes
  return r <= 0x10FFFF;
}

}  // namespace

bool IsSpaceRune(char32_t r) {
  switch (r) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      // U+200B, the zero-width space, lies just past this range and is not white space.
      return r >= 0x2000 && r <= 0x200A;
  }
}

DecodedRune DecodeRune(std::string_view s) {
  if (s.empty()) return {kInvalidRune, 0};
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return {b0, 1};
  std::size_t need;
  char32_t r;
  char32_t min;
  // Lead bytes 0xC0 and 0xC1 could only begin overlong forms, and those above 0xF4 only values
  // past U+10FFFF, so neither gets a branch.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 2, r = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 3, r = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 4, r = b0 & 0x07, min = 0x10000;
  } else {
    return {kInvalidRune, 1};
  }
  if (s.size() < need) return {kInvalidRune, 1};
  for (std::size_t i = 1; i < need; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) return {kInvalidRune, 1};
    // Each continuation byte adds six bits: E6 9E 84 gives 0x6, then 0x19E, then 0x6784.
    r = (r << 6) | (b & 0x3F);
  }
  // Rejects overlong forms, such as E0 80 80, whose value 0 is below min, and encoded surrogates,
  // such as ED A0 80 for U+D800.
  if (r < min || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) return {kInvalidRune, 1};
  return {r, need};
}

void AppendRune(std::string& out, char32_t r) {
  // Substituting U+FFFD keeps the appended bytes valid UTF-8 whatever value comes in.
  if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = kInvalidRune;
  if (r < 0x80) {
    out.push_back(static_cast<char>(r));
  } else if (r < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (r >> 6)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else if (r < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (r >> 12)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (r >> 18)));
    out.push_back(static_cast<char>(0x80 | ((r >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  }
}

std::string_view TrimSpace(std::string_view s) {
  // Leading.
  while (!s.empty()) {
    const DecodedRune d = DecodeRune(s);
    if (d.size == 1 && d.rune == kInvalidRune) break;
    if (!IsSpaceRune(d.rune)) break;
    s.remove_prefix(d.size);
  }
  // Trailing: step back to the start of the last character.
  while (!s.empty()) {
    std::size_t start = s.size() - 1;
    // No UTF-8 character is longer than four bytes, so the step back looks at the last four at
    // most.
    const std::size_t lowest = s.size() >= 4 ? s.size() - 4 : 0;
    while (start > lowest && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    DecodedRune d = DecodeRune(s.substr(start));
    if (start + d.size != s.size()) {
      // Not one valid character ending at the end: the last byte stands alone.
      start = s.size() - 1;
      // For "a" followed by a stray 0x80, the step back lands on "a", whose size 1 does not reach
      // the end; 0x80 alone is then invalid and stops the trimming.
      d = DecodeRune(s.substr(start));
    }
    if (d.size == 1 && d.rune == kInvalidRune) break;
    if (!IsSpaceRune(d.rune)) break;
    s.remove_suffix(d.size);
  }
  return s;
}

std::string_view CutBytes(std::string_view s, std::size_t max_bytes) {
  if (s.size() <= max_bytes) return s;
  std::size_t end = 0;
  while (end < s.size()) {
    const DecodedRune d = DecodeRune(s.substr(end));
    // Cutting "a构" at 2 keeps 1 byte, since 1 + 3 exceeds 2.
    if (end + d.size > max_bytes) break;
    end += d.size;
  }
  return s.substr(0, end);
}

std::string Quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('"');
  while (!s.empty()) {
    const DecodedRune d = DecodeRune(s);
    const auto byte = static_cast<unsigned char>(s[0]);
    if (d.size == 1 && d.rune == kInvalidRune && byte >= 0x80) {
      out += "\\x";
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0xF]);
      s.remove_prefix(1);
      continue;
    }
    const char32_t r = d.rune;
    s.remove_prefix(d.size);
    // In the cases, continue goes on with the outer loop; only default leaves the switch for the
    // printable test below.
    switch (r) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\a':
        out += "\\a";
        continue;
      case '\b':
        out += "\\b";
        continue;
      case '\f':
        out += "\\f";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\v':
        out += "\\v";
        continue;
      default:
        break;
    }
    if (IsPrintRune(r)) {
      AppendRune(out, r);
    } else if (r < 0x80) {
      out += "\\x";
      out.push_back(kHex[(r >> 4) & 0xF]);
      out.push_back(kHex[r & 0xF]);
    } else if (r < 0x10000) {
      out += "\\u";
      // Four hexadecimal digits from the highest down: U+200B gives 2, 0, 0, b.
      for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(r >> shift) & 0xF]);
    } else {
      out += "\\U";
      for (int shift = 28; shift >= 0; shift -= 4) out.push_back(kHex[(r >> shift) & 0xF]);
    }
  }
  out.push_back('"');
  return out;
}

std::string ToValidUtf8(std::string_view s) {
  std::string out;
  // A lower bound only: each invalid byte grows to the three bytes of U+FFFD.
  out.reserve(s.size());
  while (!s.empty()) {
    const DecodedRune d = DecodeRune(s);
    if (d.size == 1 && d.rune == kInvalidRune && static_cast<unsigned char>(s[0]) >= 0x80) {
      AppendRune(out, kInvalidRune);
    } else {
      out.append(s.substr(0, d.size));
    }
    s.remove_prefix(d.size);
  }
  return out;
}

bool HasLineBreakOrNul(std::string_view s) {
  // The explicit length 3 keeps the NUL in the set; a view built from the bare literal would end
  // before it.
  return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

}  // namespace vantrel
