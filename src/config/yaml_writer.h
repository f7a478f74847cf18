// A small writer of block-style YAML: mappings and lists indented by 4 spaces per level, list
// entries introduced by "- " with the further keys of a mapping entry aligned under the first,
// texts as plain scalars unless plain YAML would read them as something else (another type, a
// comment, an indicator), then double-quoted with escapes.
#ifndef VANTREL_CONFIG_YAML_WRITER_H_
#define VANTREL_CONFIG_YAML_WRITER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vantrel::config {

// A YAML value under construction. Scalars hold their final text (already quoted when needed).
class YamlValue {
 public:
  static YamlValue Text(std::string_view text);  // quoted only when needed
  static YamlValue Int(std::int64_t value);
  static YamlValue Bool(bool value);
  static YamlValue Raw(std::string text);  // written as it is (RFC 3339 stamps)
  static YamlValue Map() { return YamlValue(MapEntries{}); }
  static YamlValue List() { return YamlValue(ListEntries{}); }

  // Mappings: adds a key (keys are written as they are; callers use plain ASCII keys).
  YamlValue& Add(std::string key, YamlValue value);
  // Lists: appends an entry.
  YamlValue& Append(YamlValue value);

  // The document: the value followed by a line feed.
  std::string Document() const;

 private:
  using MapEntries = std::vector<std::pair<std::string, YamlValue>>;
  using ListEntries = std::vector<YamlValue>;

  explicit YamlValue(std::variant<std::string, MapEntries, ListEntries> v) : value_(std::move(v)) {}

  bool IsScalar() const { return std::holds_alternative<std::string>(value_); }
  bool IsEmptyCollection() const;
  // Writes a mapping or list whose first line starts with `first` and the others with `indent`
  // blanks.
  void WriteBlock(std::string& out, std::size_t indent, std::string_view first) const;
  // Writes what follows "key:" or "-" on the same line and below.
  void WriteNested(std::string& out, std::size_t indent) const;

  std::variant<std::string, MapEntries, ListEntries> value_;
};

// The text as a YAML scalar: plain when plain YAML reads it back as the same text, else
// double-quoted with escapes. Bytes that are not valid UTF-8 become U+FFFD (YAML is UTF-8).
std::string YamlScalar(std::string_view text);

}  // namespace vantrel::config

#endif  // VANTREL_CONFIG_YAML_WRITER_H_
