#include "config/yaml_parse.h"

#include <yaml.h>

#include <cstring>
#include <unordered_map>
#include <utility>

namespace vantrel::config {
namespace {

// A document may reach this many nodes through its aliases beyond the nodes it holds.
constexpr std::uint64_t kAliasAllowance = 100000;
constexpr std::uint64_t kAliasRatio = 10;
// libyaml's scanner slows down quadratically with the nesting depth; nothing we read nests deeply.
constexpr std::size_t kMaxDepth = 10000;

// Owns a libyaml parser reading from text (which must outlive it).
class Parser {
 public:
  explicit Parser(std::string_view text) {
    ready_ = yaml_parser_initialize(&parser_) != 0;
    if (ready_) {
      yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()),
                                   text.size());
    }
  }
  ~Parser() {
    if (ready_) yaml_parser_delete(&parser_);
  }
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  bool ready() const { return ready_; }
  bool Next(yaml_event_t* event) { return yaml_parser_parse(&parser_, event) != 0; }

  Error Failure() const {
    const char* problem = parser_.problem != nullptr ? parser_.problem : "unknown error";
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

// One event, released when it goes out of scope.
struct Event {
  Event() { std::memset(&event, 0, sizeof event); }
  ~Event() { yaml_event_delete(&event); }
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  yaml_event_t event;
};

bool IsNullText(std::string_view s) {
  return s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL";
}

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
  explicit YamlTreeBuilder(YamlDocument* doc) : doc_(doc) {}

  // Handles one event; sets *done at the end of the first document.
  Err Handle(const yaml_event_t& event, bool* done) {
    switch (event.type) {
      case YAML_SCALAR_EVENT: {
        const auto& s = event.data.scalar;
        YamlNode* node = NewNode(event);
        node->value_.assign(reinterpret_cast<const char*>(s.value), s.length);
        const std::string tag =
            s.tag != nullptr ? std::string(reinterpret_cast<const char*>(s.tag)) : std::string();
        const bool plain = s.style == YAML_PLAIN_SCALAR_STYLE || s.style == YAML_ANY_SCALAR_STYLE;
        node->quoted_ = tag == "!" || (tag.empty() && !plain);
        node->kind_ = tag.empty() && plain && IsNullText(node->value_) ? YamlNode::Kind::kNull
                                                                       : YamlNode::Kind::kScalar;
        if (Err e = Attach(node)) return e;
        Remember(AnchorOf(s.anchor), node);
        return std::nullopt;
      }
      case YAML_SEQUENCE_START_EVENT:
      case YAML_MAPPING_START_EVENT: {
        const bool map = event.type == YAML_MAPPING_START_EVENT;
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
        Open closed = std::move(open_.back());
        open_.pop_back();
        if (!open_.empty()) {
          open_.back().node->expanded_ += closed.node->expanded_;
          if (Err e = CheckExpansion(open_.back().node)) return e;
        }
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
    parent->expanded_ += 1;
    return std::nullopt;
  }

  void Remember(const std::string& anchor, const YamlNode* node) {
    if (!anchor.empty()) anchors_[anchor] = node;
  }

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

Result<YamlDocument> ParseYaml(std::string_view text) {
  Parser parser(text);
  if (!parser.ready()) return Error("yaml: out of memory");
  YamlDocument doc;
  YamlTreeBuilder builder(&doc);
  for (bool done = false; !done;) {
    Event event;
    if (!parser.Next(&event.event)) return parser.Failure();
    if (Err e = builder.Handle(event.event, &done)) return *e;
  }
  builder.EnsureRoot();
  return doc;
}

}  // namespace vantrel::config
