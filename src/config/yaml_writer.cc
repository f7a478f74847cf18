/*
 * Turns a tree of values into block-style YAML text. Text is made valid UTF-8 and quoted where
 * needed when its value is created, so writing the tree only copies finished strings. Document
 * starts the output, and WriteBlock and WriteNested then call each other down the tree: the first
 * writes the lines of a filled collection, the second what follows a key or a dash. WriteNested
 * adds no line feed after a scalar or an empty collection, so its callers do, and the two must be
 * changed together.
 */
#include "config/yaml_writer.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>

#include "base/text.h"

namespace vantrel::config {
namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Whether a plain scalar with this text could be read as a boolean, null, number or timestamp
// by a YAML 1.1 or 1.2 reader. Errs on the side of quoting.
bool LooksLikeOtherType(std::string_view s) {
  // Compared with the lower-cased text, so new entries must be in lower case. "=" and "<<" are the
  // value and merge keys of YAML 1.1.
  static constexpr std::array<std::string_view, 12> kWords = {
      "true", "false", "yes", "no", "on", "off", "y", "n", "null", "~", "=", "<<"};
  const std::string lower = Lower(s);
  if (std::find(kWords.begin(), kWords.end(), lower) != kWords.end()) return true;
  static const re2::RE2 kNumberOrTime(
      "(?i)"
      "[-+]?[0-9][0-9_]*"                                            // integers, YAML 1.1 octals
      "|[-+]?0b[01_]+|[-+]?0x[0-9a-f_]+|[-+]?0o[0-7_]+"              // other bases
      "|[-+]?[0-9][0-9_]*(:[0-5]?[0-9])+(\\.[0-9_]*)?"               // sexagesimal
      "|[-+]?(\\.[0-9_]+|[0-9][0-9_]*(\\.[0-9_]*)?)(e[-+]?[0-9]+)?"  // floats
      "|[-+]?\\.inf|\\.nan"
      "|[0-9][0-9][0-9][0-9]-[0-9][0-9]?-[0-9][0-9]?([t ].*)?");  // dates and times
  // The whole text has to match: "12:30" fits the sexagesimal form and gets quoted, while "1.2.3"
  // fits no form and can stay plain.
  return re2::RE2::FullMatch(re2::StringPiece(s.data(), s.size()), kNumberOrTime);
}

// Characters that must be escaped inside double quotes, and that a plain scalar cannot carry.
bool NeedsEscape(char32_t r) {
  return r < 0x20 || r == 0x7F || r == 0x85 || r == 0x2028 || r == 0x2029 || r == 0xFEFF;
}

bool CanBePlain(std::string_view s) {
  // An empty plain scalar would read as null. Testing for it first also keeps front() and back()
  // below valid.
  if (s.empty() || LooksLikeOtherType(s)) return false;
  static constexpr std::string_view kIndicators = "-?:,[]{}#&*!|>'\"%@`";
  if (kIndicators.find(s.front()) != std::string_view::npos) return false;
  // A reader strips outer blanks from a plain scalar and takes a final colon for the end of a key.
  if (s.front() == ' ' || s.back() == ' ' || s.back() == ':') return false;
  // "a: b" would start a mapping and "a #b" a comment; "a:b" and "a#b" stay plain.
  if (s.find(": ") != std::string_view::npos || s.find(" #") != std::string_view::npos) {
    return false;
  }
  // Goes by code point, not by byte, because U+0085, U+2028 and U+FEFF take several bytes in
  // UTF-8.
  for (std::size_t i = 0; i < s.size();) {
    const DecodedRune d = DecodeRune(s.substr(i));
    if (NeedsEscape(d.rune)) return false;
    i += d.size;
  }
  return true;
}

std::string DoubleQuoted(std::string_view s) {
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size();) {
    const DecodedRune d = DecodeRune(s.substr(i));
    switch (d.rune) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\0':
        out += "\\0";
        break;
      case '\a':
        out += "\\a";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\v':
        out += "\\v";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      case 0x1B:
        out += "\\e";
        break;
      default:
        if (NeedsEscape(d.rune)) {
          std::array<char, 16> buf{};  // room for any code point
          if (d.rune < 0x80) {
            std::snprintf(buf.data(), buf.size(), "\\x%02X", static_cast<unsigned>(d.rune));
          } else {
            // Four digits suffice because NeedsEscape accepts nothing above U+FEFF; a range beyond
            // U+FFFF would need the eight-digit \U form.
            std::snprintf(buf.data(), buf.size(), "\\u%04X", static_cast<unsigned>(d.rune));
          }
          out += buf.data();
        } else {
          out.append(s.substr(i, d.size));
        }
    }
    i += d.size;
  }
  out += '"';
  return out;
}

}  // namespace

std::string YamlScalar(std::string_view text) {
  // Repaired before the choice, so that the check and the output see the same bytes.
  const std::string valid = ToValidUtf8(text);
  return CanBePlain(valid) ? valid : DoubleQuoted(valid);
}

YamlValue YamlValue::Text(std::string_view text) { return YamlValue(YamlScalar(text)); }
YamlValue YamlValue::Int(std::int64_t value) { return YamlValue(std::to_string(value)); }
YamlValue YamlValue::Bool(bool value) { return YamlValue(value ? "true" : "false"); }
YamlValue YamlValue::Raw(std::string text) { return YamlValue(std::move(text)); }

YamlValue& YamlValue::Add(std::string key, YamlValue value) {
  // Keeps insertion order and does not look for an equal key, so adding a key twice writes it
  // twice. std::get throws std::bad_variant_access when this value is not a mapping.
  std::get<MapEntries>(value_).emplace_back(std::move(key), std::move(value));
  return *this;
}

YamlValue& YamlValue::Append(YamlValue value) {
  std::get<ListEntries>(value_).push_back(std::move(value));
  return *this;
}

bool YamlValue::IsEmptyCollection() const {
  if (const auto* map = std::get_if<MapEntries>(&value_)) return map->empty();
  if (const auto* list = std::get_if<ListEntries>(&value_)) return list->empty();
  return false;
}

std::string YamlValue::Document() const {
  std::string out;
  // WriteBlock would write nothing for an empty collection, so these go through WriteNested to get
  // "{}" or "[]".
  if (IsScalar() || IsEmptyCollection()) {
    WriteNested(out, 0);
    // WriteNested starts with the blank that follows "key:".
    out.erase(0, 1);
    out += '\n';
  } else {
    WriteBlock(out, 0, "");
  }
  return out;
}

void YamlValue::WriteNested(std::string& out, std::size_t indent) const {
  if (const auto* scalar = std::get_if<std::string>(&value_)) {
    out += ' ';
    out += *scalar;
  } else if (std::holds_alternative<MapEntries>(value_) && IsEmptyCollection()) {
    out += " {}";
  } else if (IsEmptyCollection()) {
    out += " []";
  } else {
    out += '\n';
    // Children sit four blanks deeper than their key: under a key at 0 they start at column 4, one
    // level further at 8.
    WriteBlock(out, indent + 4, std::string(indent + 4, ' '));
  }
}

void YamlValue::WriteBlock(std::string& out, std::size_t indent, std::string_view first) const {
  const std::string blanks(indent, ' ');
  if (const auto* map = std::get_if<MapEntries>(&value_)) {
    bool is_first = true;
    for (const auto& [key, value] : *map) {
      // `first` may already hold a list dash, which puts the first key on the dash's line; later
      // keys get blanks of the same width.
      out += is_first ? first : std::string_view(blanks);
      is_first = false;
      out += key;
      out += ':';
      value.WriteNested(out, indent);
      // A filled collection has already ended its own last line, so a line feed here would leave a
      // blank line.
      if (value.IsScalar() || value.IsEmptyCollection()) out += '\n';
    }
    return;
  }
  bool is_first = true;
  for (const YamlValue& entry : std::get<ListEntries>(value_)) {
    const std::string prefix = std::string(is_first ? first : std::string_view(blanks)) + "- ";
    is_first = false;
    if (entry.IsScalar() || entry.IsEmptyCollection()) {
      out += prefix.substr(0, prefix.size() - 1);  // WriteNested adds the blank
      entry.WriteNested(out, indent + 2);
      out += '\n';
    } else {
      // The dash and its blank take two columns, hence + 2. For a list at 4 holding {a: 1, b: 2},
      // the prefix is four blanks and "- " before "a", and "b" gets six blanks. A list within a
      // list starts as "- - ".
      entry.WriteBlock(out, indent + 2, prefix);
    }
  }
}

}  // namespace vantrel::config
