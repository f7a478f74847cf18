/*
 * Turns YAML text into a node tree or a stream of events, with libyaml doing the scanning for
 * both. ParseWith pulls libyaml events one at a time into YamlTreeBuilder, which hangs nodes under
 * the collections still open and bounds how far aliases expand. YamlEventReader runs the same
 * Parser but translates each event for its caller, and holds the latest one because its text
 * points into it. YamlTreeEvents walks a finished tree and gives events of the same form. Both
 * paths read scalars through FormOf and share kMaxDepth, so they agree on quoting, nulls and
 * nesting.
 */
#include "config/yaml_parse.h"

#include <yaml.h>

#include <cstring>
#include <unordered_map>
#include <utility>

namespace vantrel::config {
namespace {

// A document may reach this many nodes through its aliases beyond the nodes it holds.
constexpr std::uint64_t kAliasAllowance = 100000;
// The limit also grows by this much per node held: a document of 21 nodes may reach 100,000 + 10 *
// 21 = 100,210.
constexpr std::uint64_t kAliasRatio = 10;
// libyaml's scanner slows down quadratically with the nesting depth; nothing we read nests deeply.
constexpr std::size_t kMaxDepth = 10000;

// Owns a libyaml parser reading from text or from an input (which must outlive it).
class Parser {
 public:
  explicit Parser(std::string_view text) {
    ready_ = yaml_parser_initialize(&parser_) != 0;
    if (ready_) {
      yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()),
                                   text.size());
    }
  }
  // libyaml reads the input straight into its own raw buffer (16 KB at a time).
  explicit Parser(YamlInput* input) {
    ready_ = yaml_parser_initialize(&parser_) != 0;
    if (ready_) yaml_parser_set_input(&parser_, &ReadInput, input);
  }
  ~Parser() {
    if (ready_) yaml_parser_delete(&parser_);
  }
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  bool ready() const { return ready_; }
  bool Next(yaml_event_t* event) { return yaml_parser_parse(&parser_, event) != 0; }

  static int ReadInput(void* data, unsigned char* buffer, std::size_t size,
                       std::size_t* size_read) {
    return static_cast<YamlInput*>(data)->Read(buffer, size, size_read) ? 1 : 0;
  }

  Error Failure() const {
    const char* problem = parser_.problem != nullptr ? parser_.problem : "unknown error";
    // Reader errors come without a line, as libyaml does not set problem_mark for them. Marks
    // count lines from 0, hence the + 1 below.
    switch (parser_.error) {
      case YAML_MEMORY_ERROR:
        return Error("yaml: out of memory");
      case YAML_READER_ERROR:
        return Error(std::string("yaml: ") + problem);
      default:
        return Error("yaml: line " + std::to_string(parser_.problem_mark.line + 1) + ": " +
                     problem);
    }
  }

 private:
  yaml_parser_t parser_{};
  bool ready_ = false;
};

// One event, released when it goes out of scope or is reset.
struct Event {
  // An all-zero event has type YAML_NO_EVENT, for which yaml_event_delete frees nothing, so an
  // event that was never filled can be destroyed.
  Event() { std::memset(&event, 0, sizeof event); }
  ~Event() { yaml_event_delete(&event); }
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  // yaml_parser_parse overwrites the event without releasing what it held, so an event used again
  // must be reset first.
  void Reset() {
    yaml_event_delete(&event);
    std::memset(&event, 0, sizeof event);
  }
  yaml_event_t event;
};

bool IsNullText(std::string_view s) {
  return s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL";
}

std::string_view ScalarText(const yaml_event_t& event) {
  return {reinterpret_cast<const char*>(event.data.scalar.value), event.data.scalar.length};
}

// How a scalar event reads: quoted (or tagged "!") scalars are never numbers, bools or null; a
// plain untagged null word is null.
struct ScalarForm {
  bool quoted;
  bool null;
};

ScalarForm FormOf(const yaml_event_t& event) {
  const auto& s = event.data.scalar;
  const bool tagged = s.tag != nullptr && s.tag[0] != '\0';
  const bool bang_tag = tagged && std::strcmp(reinterpret_cast<const char*>(s.tag), "!") == 0;
  const bool plain = s.style == YAML_PLAIN_SCALAR_STYLE || s.style == YAML_ANY_SCALAR_STYLE;
  // With "!!str null", tagged is true and bang_tag false, so both fields are false: the text
  // "null" as an unquoted scalar.
  return {bang_tag || (!tagged && !plain), !tagged && plain && IsNullText(ScalarText(event))};
}

// Copies the name, since a collection's start event is gone by the time the collection closes. No
// anchor gives an empty string, which Remember ignores.
std::string AnchorOf(const yaml_char_t* anchor) {
  return anchor != nullptr ? std::string(reinterpret_cast<const char*>(anchor)) : std::string();
}

Error LineError(const yaml_event_t& event, const std::string& text) {
  return Error("yaml: line " + std::to_string(event.start_mark.line + 1) + ": " + text);
}

}  // namespace

// Turns the events of the first document into nodes.
class YamlTreeBuilder {
 public:
  // The header's friend declarations name this class in vantrel::config, so it cannot move into
  // the unnamed namespace. doc is borrowed and must outlive the builder.
  explicit YamlTreeBuilder(YamlDocument* doc) : doc_(doc) {}

  // Handles one event; sets *done at the end of the first document.
  Err Handle(const yaml_event_t& event, bool* done) {
    switch (event.type) {
      case YAML_SCALAR_EVENT: {
        YamlNode* node = NewNode(event);
        node->value_.assign(ScalarText(event));
        const ScalarForm form = FormOf(event);
        node->quoted_ = form.quoted;
        // Set before Attach, which looks at kind_ to decide whether to count the node at once.
        node->kind_ = form.null ? YamlNode::Kind::kNull : YamlNode::Kind::kScalar;
        if (Err e = Attach(node)) return e;
        Remember(AnchorOf(event.data.scalar.anchor), node);
        return std::nullopt;
      }
      case YAML_SEQUENCE_START_EVENT:
      case YAML_MAPPING_START_EVENT: {
        const bool map = event.type == YAML_MAPPING_START_EVENT;
        // Checked before the push, so 10,000 open collections are accepted and the next start is
        // refused.
        if (open_.size() >= kMaxDepth) {
          return LineError(event, "exceeded max depth of " + std::to_string(kMaxDepth));
        }
        YamlNode* node = NewNode(event);
        node->kind_ = map ? YamlNode::Kind::kMap : YamlNode::Kind::kSequence;
        if (Err e = Attach(node)) return e;
        open_.push_back({node, AnchorOf(map ? event.data.mapping_start.anchor
                                            : event.data.sequence_start.anchor)});
        return std::nullopt;
      }
      case YAML_SEQUENCE_END_EVENT:
      case YAML_MAPPING_END_EVENT: {
        // libyaml pairs each end with a start, so open_ is not empty here. The parent gets the
        // total only now, when the collection's own children are all counted.
        Open closed = std::move(open_.back());
        open_.pop_back();
        if (!open_.empty()) {
          open_.back().node->expanded_ += closed.node->expanded_;
          if (Err e = CheckExpansion(open_.back().node)) return e;
        }
        // Only a closed collection can be aliased: in "&a [*a]" the name is still unknown at the
        // alias. That keeps the graph free of cycles, which YamlTreeEvents needs to finish.
        Remember(closed.anchor, closed.node);
        return std::nullopt;
      }
      case YAML_ALIAS_EVENT: {
        const std::string name = AnchorOf(event.data.alias.anchor);
        const auto found = anchors_.find(name);
        if (found == anchors_.end()) {
          return LineError(event, "unknown anchor '" + name + "' referenced");
        }
        if (open_.empty()) {
          doc_->root_ = found->second;
        } else {
          YamlNode* parent = open_.back().node;
          // The child is the anchored node itself, so the repetition shows in expanded_ while
          // nodes_ keeps its size.
          parent->children_.push_back(found->second);
          parent->expanded_ += found->second->expanded_;
          if (Err e = CheckExpansion(parent)) return e;
        }
        return std::nullopt;
      }
      case YAML_DOCUMENT_END_EVENT:
      case YAML_STREAM_END_EVENT:
        *done = true;
        return std::nullopt;
      default:
        return std::nullopt;
    }
  }

  // The root of a stream without a document is null.
  void EnsureRoot() {
    if (doc_->root_ == nullptr) doc_->root_ = &doc_->nodes_->emplace_back();
  }

 private:
  struct Open {
    YamlNode* node;
    std::string anchor;
  };

  YamlNode* NewNode(const yaml_event_t& event) {
    // A deque leaves existing elements in place when it grows at the end, so the pointers in
    // children_, open_ and anchors_ stay valid. It sits behind a unique_ptr, so moving the
    // document does not move the nodes.
    YamlNode* node = &doc_->nodes_->emplace_back();
    node->line_ = static_cast<int>(event.start_mark.line) + 1;
    return node;
  }

  Err Attach(YamlNode* node) {
    if (open_.empty()) {
      doc_->root_ = node;
      return std::nullopt;
    }
    YamlNode* parent = open_.back().node;
    parent->children_.push_back(node);
    if (node->kind_ == YamlNode::Kind::kMap || node->kind_ == YamlNode::Kind::kSequence) {
      return std::nullopt;  // counted when it closes
    }
    // For "{k: v}" the map ends with expanded_ = 3: itself and two scalars.
    parent->expanded_ += 1;
    return std::nullopt;
  }

  void Remember(const std::string& anchor, const YamlNode* node) {
    if (!anchor.empty()) anchors_[anchor] = node;
  }

  // Runs after each addition from an alias or a closed collection, so a total is stopped as it
  // passes the limit, long before 64 bits could overflow.
  Err CheckExpansion(const YamlNode* node) const {
    const std::uint64_t held = doc_->nodes_->size();
    if (node->expanded_ > kAliasAllowance + kAliasRatio * held) {
      return Error("yaml: document contains excessive aliasing");
    }
    return std::nullopt;
  }

  YamlDocument* doc_;
  std::vector<Open> open_;
  std::unordered_map<std::string, const YamlNode*> anchors_;
};

namespace {

Result<YamlDocument> ParseWith(Parser& parser) {
  if (!parser.ready()) return Error("yaml: out of memory");
  YamlDocument doc;
  YamlTreeBuilder builder(&doc);
  for (bool done = false; !done;) {
    // Declared inside the loop so that each event is released before the next, also on the early
    // returns; Handle has copied what it keeps.
    Event event;
    if (!parser.Next(&event.event)) return parser.Failure();
    if (Err e = builder.Handle(event.event, &done)) return *e;
  }
  builder.EnsureRoot();
  return doc;
}

}  // namespace

Result<YamlDocument> ParseYaml(std::string_view text) {
  Parser parser(text);
  return ParseWith(parser);
}

// libyaml reads ahead in blocks, so input may stand past the end of the first document afterwards;
// it needs a Rewind before it is read again.
Result<YamlDocument> ParseYaml(YamlInput* input) {
  Parser parser(input);
  return ParseWith(parser);
}

class YamlEventReader::Impl {
 public:
  explicit Impl(std::string_view text) : parser_(text) {}
  explicit Impl(YamlInput* input) : parser_(input) {}

  Err Next(YamlEvent* out) {
    // A failure is final. After an error libyaml answers further calls with success and an empty
    // event, so without this check the loop below would not end.
    if (failure_) return failure_;
    if (!parser_.ready()) return failure_ = Error("yaml: out of memory");
    *out = YamlEvent{};
    while (!done_) {
      current_.Reset();  // the previous event's text is no longer needed
      if (!parser_.Next(&current_.event)) return failure_ = parser_.Failure();
      const yaml_event_t& event = current_.event;
      out->line = static_cast<int>(event.start_mark.line) + 1;
      switch (event.type) {
        case YAML_SCALAR_EVENT: {
          any_node_ = true;
          const ScalarForm form = FormOf(event);
          out->kind = form.null ? YamlEvent::Kind::kNull : YamlEvent::Kind::kScalar;
          out->value = ScalarText(event);
          out->quoted = form.quoted;
          return std::nullopt;
        }
        case YAML_SEQUENCE_START_EVENT:
        case YAML_MAPPING_START_EVENT:
          if (depth_ >= kMaxDepth) {
            return failure_ =
                       LineError(event, "exceeded max depth of " + std::to_string(kMaxDepth));
          }
          ++depth_;
          any_node_ = true;
          out->kind = event.type == YAML_MAPPING_START_EVENT ? YamlEvent::Kind::kMapStart
                                                             : YamlEvent::Kind::kSeqStart;
          return std::nullopt;
        case YAML_SEQUENCE_END_EVENT:
        case YAML_MAPPING_END_EVENT:
          --depth_;
          out->kind = event.type == YAML_MAPPING_END_EVENT ? YamlEvent::Kind::kMapEnd
                                                           : YamlEvent::Kind::kSeqEnd;
          return std::nullopt;
        case YAML_ALIAS_EVENT:
          // Ends the reading: the next call skips the loop and gives kDocumentEnd, and the rest of
          // the document is not handed out.
          done_ = true;
          out->kind = YamlEvent::Kind::kAlias;
          return std::nullopt;
        case YAML_DOCUMENT_END_EVENT:
        case YAML_STREAM_END_EVENT:
          done_ = true;
          if (!any_node_) {  // a stream without a document reads as null
            any_node_ = true;
            *out = YamlEvent{};
            out->kind = YamlEvent::Kind::kNull;
            return std::nullopt;
          }
          break;
        default:
          break;  // the starts of the stream and of the document
      }
    }
    out->kind = YamlEvent::Kind::kDocumentEnd;
    return std::nullopt;
  }

 private:
  Parser parser_;
  Event current_;
  std::size_t depth_ = 0;
  bool any_node_ = false;
  bool done_ = false;
  Err failure_;
};

YamlEventReader::YamlEventReader(std::string_view text) : impl_(std::make_unique<Impl>(text)) {}
YamlEventReader::YamlEventReader(YamlInput* input) : impl_(std::make_unique<Impl>(input)) {}
YamlEventReader::~YamlEventReader() = default;
Err YamlEventReader::Next(YamlEvent* event) { return impl_->Next(event); }

YamlTreeEvents::YamlTreeEvents(const YamlNode& root) : root_(&root) {}

// Each call takes one step with open_ as the stack: start the root, hand out the next child of the
// innermost open collection, or close that collection when no child is left.
Err YamlTreeEvents::Next(YamlEvent* out) {
  *out = YamlEvent{};
  const YamlNode* node = nullptr;
  if (!started_) {
    started_ = true;
    node = root_;
  } else if (open_.empty()) {
    out->kind = YamlEvent::Kind::kDocumentEnd;
    return std::nullopt;
  } else {
    Open& top = open_.back();
    const std::vector<const YamlNode*>& children = top.node->Children();
    if (top.next_child == children.size()) {
      out->kind = top.node->IsMap() ? YamlEvent::Kind::kMapEnd : YamlEvent::Kind::kSeqEnd;
      out->line = top.node->Line();
      open_.pop_back();
      return std::nullopt;
    }
    // node is a plain pointer taken before the push below, which may reallocate open_ and leave
    // top dangling.
    node = children[top.next_child++];
  }
  out->line = node->Line();
  switch (node->kind()) {
    case YamlNode::Kind::kNull:
    case YamlNode::Kind::kScalar:
      out->kind = node->IsNull() ? YamlEvent::Kind::kNull : YamlEvent::Kind::kScalar;
      out->value = node->Scalar();
      out->quoted = node->IsQuoted();
      break;
    case YamlNode::Kind::kMap:
    case YamlNode::Kind::kSequence:
      out->kind = node->IsMap() ? YamlEvent::Kind::kMapStart : YamlEvent::Kind::kSeqStart;
      open_.push_back({node, 0});
      break;
  }
  return std::nullopt;
}

}  // namespace vantrel::config
