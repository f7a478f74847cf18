// A light YAML node tree read with libyaml's event parser.
//
// Only what the configuration readers need: scalars (with whether they were quoted and their
// line), mappings (key/value pairs in document order, duplicates kept) and sequences. Plain
// "", "~", "null", "Null" and "NULL" read as null. Aliases point at the node of their anchor (no
// copy); a document whose aliases would expand far beyond its own size is refused, and so is one
// nested more than 10,000 levels deep. Only the
// first document of a stream is read. Errors read "yaml: line N: …".
//
// The same document can also be read event by event (YamlEventReader), without building nodes:
// the readers of the configuration files decode straight from the events, and only a document
// with aliases goes through the tree (YamlTreeEvents replays it as events, aliases followed).
#ifndef VANTREL_CONFIG_YAML_PARSE_H_
#define VANTREL_CONFIG_YAML_PARSE_H_

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace vantrel::config {

class YamlNode {
 public:
  enum class Kind { kNull, kScalar, kMap, kSequence };

  Kind kind() const { return kind_; }
  bool IsNull() const { return kind_ == Kind::kNull; }
  bool IsScalar() const { return kind_ == Kind::kScalar; }
  bool IsMap() const { return kind_ == Kind::kMap; }
  bool IsSequence() const { return kind_ == Kind::kSequence; }
  // The text of a scalar (empty for other kinds).
  const std::string& Scalar() const { return value_; }
  // True for a scalar written in quotes or as a block, or tagged "!": never a number or a bool.
  bool IsQuoted() const { return quoted_; }
  // 1-based line where the node starts.
  int Line() const { return line_; }
  // A sequence's entries; a mapping's keys and values, alternating.
  const std::vector<const YamlNode*>& Children() const { return children_; }
  std::size_t size() const { return kind_ == Kind::kMap ? children_.size() / 2 : children_.size(); }

 private:
  friend class YamlTreeBuilder;
  Kind kind_ = Kind::kNull;
  bool quoted_ = false;
  int line_ = 1;
  std::uint64_t expanded_ = 1;  // nodes reached through this one, aliases followed
  std::string value_;
  std::vector<const YamlNode*> children_;
};

// Owns every node of one parsed document.
class YamlDocument {
 public:
  const YamlNode& root() const { return *root_; }

 private:
  friend class YamlTreeBuilder;
  std::unique_ptr<std::deque<YamlNode>> nodes_ = std::make_unique<std::deque<YamlNode>>();
  const YamlNode* root_ = nullptr;
};

// Where a document's text comes from when it is read a piece at a time (a file read in small
// chunks instead of loaded whole).
class YamlInput {
 public:
  virtual ~YamlInput() = default;
  // Puts up to size bytes of the text into buffer and returns how many (0 at the end); false when
  // the text cannot be read (the input keeps why).
  virtual bool Read(unsigned char* buffer, std::size_t size, std::size_t* read) = 0;
  // Starts the text over from its beginning; false when it cannot (the input keeps why).
  virtual bool Rewind() = 0;
};

// Parses the first document of text. An empty stream gives a null root.
Result<YamlDocument> ParseYaml(std::string_view text);
// The same, reading the text from input (from where it stands). A failure of the input reads
// "yaml: input error"; the input itself tells why.
Result<YamlDocument> ParseYaml(YamlInput* input);

// One node-level event of the first document.
struct YamlEvent {
  enum class Kind {
    kScalar,    // a scalar that is not null (value, quoted and line as YamlNode has them)
    kNull,      // a null scalar
    kMapStart,  // then key, value, key, value, … and kMapEnd
    kMapEnd,
    kSeqStart,  // then the entries and kSeqEnd
    kSeqEnd,
    kAlias,        // an alias, which only the tree follows (YamlEventReader only)
    kDocumentEnd,  // the end of the first document (or of an empty stream)
  };
  Kind kind = Kind::kDocumentEnd;
  // The text of a scalar; valid until the next event is read.
  std::string_view value;
  bool quoted = false;
  int line = 1;  // 1-based line where the node starts
};

// Events of one document, in document order.
class YamlEventSource {
 public:
  virtual ~YamlEventSource() = default;
  // The next event; after kDocumentEnd every call gives kDocumentEnd again. Errors read as
  // ParseYaml's.
  virtual Err Next(YamlEvent* event) = 0;
};

// The events of the first document of text, straight from libyaml: no node is built. A stream
// without a document reads as one null, and nesting is bounded, as in ParseYaml. An alias is handed
// out as kAlias and not followed: the caller reads the document as a tree instead (after kAlias,
// Next gives kDocumentEnd).
class YamlEventReader : public YamlEventSource {
 public:
  explicit YamlEventReader(std::string_view text);  // text must outlive the reader
  // Reads the text from input (which must outlive the reader) a piece at a time, as far as the
  // end of the first document.
  explicit YamlEventReader(YamlInput* input);
  ~YamlEventReader() override;
  YamlEventReader(const YamlEventReader&) = delete;
  YamlEventReader& operator=(const YamlEventReader&) = delete;

  Err Next(YamlEvent* event) override;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

// The events of a parsed document (which must outlive it); an alias gives the events of its
// anchored node again. Walks without recursion, so deep nesting needs no deep stack.
class YamlTreeEvents : public YamlEventSource {
 public:
  explicit YamlTreeEvents(const YamlNode& root);

  Err Next(YamlEvent* event) override;

 private:
  struct Open {
    const YamlNode* node;
    std::size_t next_child;
  };
  const YamlNode* root_;
  bool started_ = false;
  std::vector<Open> open_;
};

}  // namespace vantrel::config

#endif  // VANTREL_CONFIG_YAML_PARSE_H_
