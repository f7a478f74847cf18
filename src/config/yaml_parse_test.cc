/*
 * Covers both ways of reading a document, as nodes and as events. The first tests look at single
 * nodes, their lines and aliases, and at error texts. The later ones turn an event source into a
 * list of short texts with EventTexts, so that what YamlEventReader gives straight from libyaml
 * can be compared with the replay of the parsed tree. ReaderEvents and TreeEvents wrap the two
 * sides: they must match where a document parses and has no alias, and on a refused one the
 * reader's last text must be the tree's only one.
 */
#include "config/yaml_parse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::config {
namespace {

// Finds the first match, so a later duplicate of the key is not seen. A missing key fails the test
// but still returns a valid reference, the map itself, so the caller can go on.
const YamlNode& Value(const YamlNode& map, const std::string& key) {
  const auto& pairs = map.Children();
  for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
    if (pairs[i]->Scalar() == key) return *pairs[i + 1];
  }
  ADD_FAILURE() << "no key " << key;
  return map;
}

TEST(YamlParseTest, ScalarsKeepQuotingNullnessAndLine) {
  const auto doc = ParseYaml(
      "plain: 10\n"
      "single: '10'\n"
      "double: \"x\"\n"
      "block: |\n  text\n"
      "tagged: ! 5\n"
      "empty:\n"
      "tilde: ~\n"
      "word: Null\n"
      "quoted_null: 'null'\n"
      "typed_null: !!str null\n");
  ASSERT_TRUE(doc.ok()) << doc.error().message();
  const YamlNode& root = doc->root();
  ASSERT_TRUE(root.IsMap());
  EXPECT_EQ(root.size(), 10u);
  struct Case {
    const char* key;
    YamlNode::Kind kind;
    bool quoted;
    const char* value;
    int line;
  } cases[] = {
      {"plain", YamlNode::Kind::kScalar, false, "10", 1},
      {"single", YamlNode::Kind::kScalar, true, "10", 2},
      {"double", YamlNode::Kind::kScalar, true, "x", 3},
      {"block", YamlNode::Kind::kScalar, true, "text\n", 4},
      {"tagged", YamlNode::Kind::kScalar, true, "5", 6},
      {"empty", YamlNode::Kind::kNull, false, "", 7},
      {"tilde", YamlNode::Kind::kNull, false, "~", 8},
      {"word", YamlNode::Kind::kNull, false, "Null", 9},
      {"quoted_null", YamlNode::Kind::kScalar, true, "null", 10},
      {"typed_null", YamlNode::Kind::kScalar, false, "null", 11},
  };
  for (const Case& c : cases) {
    const YamlNode& node = Value(root, c.key);
    EXPECT_EQ(node.kind(), c.kind) << c.key;
    EXPECT_EQ(node.IsQuoted(), c.quoted) << c.key;
    EXPECT_EQ(node.Scalar(), c.value) << c.key;
    EXPECT_EQ(node.Line(), c.line) << c.key;
  }
}

TEST(YamlParseTest, CollectionsKeepOrderAndDuplicates) {
  const auto doc = ParseYaml("# head\nlist:\n- a\n- {k: v, k: w}\n- [1, 2]\n");
  ASSERT_TRUE(doc.ok()) << doc.error().message();
  const YamlNode& list = Value(doc->root(), "list");
  ASSERT_TRUE(list.IsSequence());
  EXPECT_EQ(list.Line(), 3);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list.Children()[0]->Scalar(), "a");
  const YamlNode& map = *list.Children()[1];
  ASSERT_TRUE(map.IsMap());
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(map.Children()[3]->Scalar(), "w");
  EXPECT_TRUE(list.Children()[2]->IsSequence());
  EXPECT_EQ(list.Children()[2]->size(), 2u);
}

TEST(YamlParseTest, AliasesShareTheAnchoredNode) {
  const auto doc = ParseYaml("a: &x {k: v}\nb: *x\nc: &s text\nd: *s\n");
  ASSERT_TRUE(doc.ok()) << doc.error().message();
  const YamlNode& root = doc->root();
  EXPECT_EQ(&Value(root, "a"), &Value(root, "b"));
  EXPECT_EQ(Value(root, "d").Scalar(), "text");
}

TEST(YamlParseTest, EmptyStreamIsNullAndOnlyTheFirstDocumentCounts) {
  const auto empty = ParseYaml("");
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->root().IsNull());
  const auto comment = ParseYaml("# nothing\n");
  ASSERT_TRUE(comment.ok());
  EXPECT_TRUE(comment->root().IsNull());
  // The builder is done at the end of "first", so the unclosed list after the separator causes no
  // error.
  const auto two = ParseYaml("first\n---\n[unclosed\n");
  ASSERT_TRUE(two.ok()) << two.error().message();
  EXPECT_EQ(two->root().Scalar(), "first");
}

// A document of ten levels, each a list of ten aliases of the level before: 10^10 nodes when
// expanded from a few hundred bytes.
std::string AliasBomb() {
  std::string text = "l0: &l0 [x, x, x, x, x, x, x, x, x, x]\n";
  // Each level reaches ten times the one before plus itself: 11 nodes for l0, then 111, 1,111 and
  // 11,111. In l4 the tenth alias brings 1 + 10 * 11,111 = 111,111, above the limit of 100,000 +
  // 10 * 21 for the 21 nodes held, so parsing stops there.
  for (int level = 1; level < 10; ++level) {
    const std::string prev = "*l" + std::to_string(level - 1);
    text += "l" + std::to_string(level) + ": &l" + std::to_string(level) + " [";
    for (int i = 0; i < 10; ++i) text += (i ? ", " : "") + prev;
    text += "]\n";
  }
  return text;
}

TEST(YamlParseTest, Errors) {
  struct Case {
    // A std::string, since one text holds a NUL: its length of 5 is given, or the copy would end
    // at the NUL.
    std::string text;
    const char* want;
  } cases[] = {
      {"*unknown\n", "yaml: line 1: unknown anchor 'unknown' referenced"},
      {"&a [*a]\n", "yaml: line 1: unknown anchor 'a' referenced"},
      {AliasBomb(), "yaml: document contains excessive aliasing"},
      {"intervals: [\n", "yaml: line 2: did not find expected node content"},
      {"a: b: c\n", "yaml: line 1: mapping values are not allowed in this context"},
      {"\t- x\n", "yaml: line 1: found character that cannot start any token"},
      {std::string("a: \0\n", 5), "yaml: control characters are not allowed"},
      {"a: \xff\n", "yaml: invalid leading UTF-8 octet"},
  };
  for (const Case& c : cases) {
    const auto doc = ParseYaml(c.text);
    ASSERT_FALSE(doc.ok()) << c.text;
    EXPECT_EQ(doc.error().message(), c.want) << c.text;
  }
}

TEST(YamlParseTest, NestingIsBoundedAndNeedsNoDeepStack) {
  const int depth = 10000;
  const auto too_deep = ParseYaml("\n" + std::string(depth + 1, '[') + std::string(depth + 1, ']'));
  ASSERT_FALSE(too_deep.ok());
  EXPECT_EQ(too_deep.error().message(), "yaml: line 2: exceeded max depth of 10000");
  const auto doc = ParseYaml(std::string(depth, '[') + std::string(depth, ']'));
  ASSERT_TRUE(doc.ok()) << doc.error().message();
  const YamlNode* node = &doc->root();
  // The root counts as the first level. Each list but the innermost has one child, so the walk
  // takes 9,999 steps and ends with seen at 10,000.
  int seen = 1;
  while (!node->Children().empty()) {
    node = node->Children()[0];
    ++seen;
  }
  EXPECT_EQ(seen, depth);
}

}  // namespace
}  // namespace vantrel::config

namespace vantrel::config {
namespace {

// The events of a source, one text each ("map", "end map", "plain 10 @1", "quoted x @3",
// "null ~ @2", "alias", "error: …"), up to the end of the document.
std::vector<std::string> EventTexts(YamlEventSource& source) {
  std::vector<std::string> texts;
  for (;;) {
    YamlEvent event;
    if (Err e = source.Next(&event)) {
      texts.push_back("error: " + e->message());
      return texts;
    }
    const std::string at = " @" + std::to_string(event.line);
    switch (event.kind) {
      case YamlEvent::Kind::kScalar:
        texts.push_back((event.quoted ? "quoted " : "plain ") + std::string(event.value) + at);
        break;
      case YamlEvent::Kind::kNull:
        texts.push_back("null " + std::string(event.value) + at);
        break;
      case YamlEvent::Kind::kMapStart:
        texts.push_back("map" + at);
        break;
      case YamlEvent::Kind::kSeqStart:
        texts.push_back("seq" + at);
        break;
      case YamlEvent::Kind::kMapEnd:
        texts.push_back("end map");
        break;
      case YamlEvent::Kind::kSeqEnd:
        texts.push_back("end seq");
        break;
      case YamlEvent::Kind::kAlias:
        // No return here: the reader's next event is kDocumentEnd, which adds "end".
        texts.push_back("alias");
        break;
      case YamlEvent::Kind::kDocumentEnd:
        texts.push_back("end");
        return texts;
    }
  }
}

std::vector<std::string> ReaderEvents(std::string_view text) {
  YamlEventReader reader(text);
  return EventTexts(reader);
}

std::vector<std::string> TreeEvents(std::string_view text) {
  const auto doc = ParseYaml(text);
  // A refused document gives this one text, unlike the reader, which has already handed out the
  // events before the error.
  if (!doc.ok()) return {"error: " + doc.error().message()};
  YamlTreeEvents events(doc->root());
  return EventTexts(events);
}

TEST(YamlEventsTest, ReaderGivesTheEventsOfTheTree) {
  // The value of b is empty, so its text "null  @2" has two spaces: one after the word and one
  // before the @.
  EXPECT_EQ(ReaderEvents("a: [1, 'x', ~]\nb:\n"),
            (std::vector<std::string>{"map @1", "plain a @1", "seq @1", "plain 1 @1", "quoted x @1",
                                      "null ~ @1", "end seq", "plain b @2", "null  @2", "end map",
                                      "end"}));
  const std::string documents[] = {
      "",
      "# only a comment\n",
      "just text\n",
      "plain: 10\nsingle: '10'\ndouble: \"x\"\nblock: |\n  text\ntagged: ! 5\nempty:\n"
      "word: Null\nquoted_null: 'null'\ntyped_null: !!str null\n",
      "# head\nlist:\n- a\n- {k: v, k: w}\n- [1, 2]\n",
      "items:\n    - owner: acme\n      build:\n          id: 7\n          started_at: "
      "2024-05-01T13:40:02+08:00\n    - ~\n",
      "? [complex, key]\n: value\n",
      "first\n---\n[unclosed\n",
      "a: &x 1\nb: 2\n",  // an anchor without an alias
  };
  for (const std::string& text : documents) {
    EXPECT_EQ(ReaderEvents(text), TreeEvents(text)) << text;
  }
}

TEST(YamlEventsTest, ReaderStopsAtAnAlias) {
  YamlEventReader reader("a: &x 1\nb: *x\nc: 3\n");
  // The value of b and all of c are missing, as nothing after the alias is handed out.
  EXPECT_EQ(EventTexts(reader), (std::vector<std::string>{"map @1", "plain a @1", "plain 1 @1",
                                                          "plain b @2", "alias", "end"}));
  YamlEvent event;
  EXPECT_FALSE(reader.Next(&event));
  EXPECT_EQ(event.kind, YamlEvent::Kind::kDocumentEnd);
}

TEST(YamlEventsTest, ReaderErrorsReadAsTheTreeErrors) {
  struct Case {
    std::string text;
    const char* want;
  } cases[] = {
      {"intervals: [\n", "yaml: line 2: did not find expected node content"},
      {"a: b: c\n", "yaml: line 1: mapping values are not allowed in this context"},
      {"\t- x\n", "yaml: line 1: found character that cannot start any token"},
      {std::string("a: \0\n", 5), "yaml: control characters are not allowed"},
      {"a: \xff\n", "yaml: invalid leading UTF-8 octet"},
      {"\n" + std::string(10001, '[') + std::string(10001, ']'),
       "yaml: line 2: exceeded max depth of 10000"},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> events = ReaderEvents(c.text);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), std::string("error: ") + c.want) << c.text;
    EXPECT_EQ(TreeEvents(c.text), std::vector<std::string>{events.back()}) << c.text;
  }
  // A failed reader keeps giving its error.
  YamlEventReader reader("a: b: c\n");
  YamlEvent event;
  Err first;
  while (!first) first = reader.Next(&event);
  const Err again = reader.Next(&event);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->message(), first->message());
}

TEST(YamlEventsTest, TreeEventsFollowAliases) {
  EXPECT_EQ(TreeEvents("a: &x {k: v}\nb: *x\n"),
            (std::vector<std::string>{"map @1", "plain a @1", "map @1", "plain k @1", "plain v @1",
                                      "end map", "plain b @2", "map @1", "plain k @1", "plain v @1",
                                      "end map", "end map", "end"}));
}

// Byte edits of a small document (deletions, insertions and replacements with characters that
// matter to YAML, from a fixed seed): wherever the reader meets no alias it gives the tree's
// events, and a document the tree refuses ends the reader's events with the same error.
TEST(YamlEventsTest, ReaderAgreesWithTheTreeOnEditedDocuments) {
  const std::string base =
      "updated_at: 2024-05-01T13:45:10+08:00\n"
      "repos:\n"
      "    - owner: acme\n"
      "      repo: \"svc-api\"\n"
      "discoveries:\n"
      "    - {owner: acme, repo: svc-api, files: [{file: ci.yml, branches: [master, 'dev']}]}\n"
      "items:\n"
      "    - owner: acme\n"
      "      state: idle\n"
      "      build:\n"
      "          id: 9001\n"
      "          commit_message: |\n"
      "              修复 ~ null\n"
      "          trigger: ~\n"
      "# end\n";
  // Includes "&" and "*", so some edits make anchors and aliases. The literal ends in a backslash,
  // an x and a 9, not in a hex escape.
  const std::string alphabet = " -:\n[]{},'\"&*!?#|>~%@`\t\\x9";
  std::uint32_t state = 12345;
  // A linear congruential generator that wraps at 32 bits. The low 8 bits are dropped because they
  // repeat with short periods. bound must not be 0.
  const auto next = [&state](std::uint32_t bound) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % bound;
  };
  int compared = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string text = base;
    for (int edits = 1 + static_cast<int>(next(3)); edits > 0; --edits) {
      // One to three edits cannot empty the text, so the bound stays above 0. Positions are bytes,
      // so an edit may split one of the two Chinese characters and give invalid UTF-8.
      const std::size_t at = next(static_cast<std::uint32_t>(text.size()));
      const char c = alphabet[next(static_cast<std::uint32_t>(alphabet.size()))];
      switch (next(3)) {
        case 0:
          text.erase(at, 1);
          break;
        case 1:
          text.insert(at, 1, c);
          break;
        default:
          text[at] = c;
          break;
      }
    }
    const std::vector<std::string> reader = ReaderEvents(text);
    // From an alias on the two sides differ: the reader ends, the tree goes on. A scalar that
    // reads "alias" cannot match, as its text starts with "plain " or "quoted ".
    if (std::find(reader.begin(), reader.end(), "alias") != reader.end()) continue;
    const std::vector<std::string> tree = TreeEvents(text);
    // A single text starting with "error: " comes only from a failed parse; a success gives at
    // least a node and "end".
    if (tree.size() == 1 && tree[0].starts_with("error: ")) {
      EXPECT_EQ(reader.back(), tree[0]) << text;
    } else {
      EXPECT_EQ(reader, tree) << text;
    }
    ++compared;
  }
  EXPECT_GT(compared, 1000);  // most edits make no alias
}

TEST(YamlEventsTest, DeepNestingNeedsNoDeepStack) {
  const int depth = 10000;
  const std::string text = std::string(depth, '[') + std::string(depth, ']');
  const std::vector<std::string> tree = TreeEvents(text);
  // 10,000 starts, 10,000 ends and the final "end" make 20,001 texts. The starts fill indices 0 to
  // 9,999, so the first end is at 10,000.
  ASSERT_EQ(tree.size(), 2u * depth + 1);
  EXPECT_EQ(tree[depth - 1], "seq @1");
  EXPECT_EQ(tree[depth], "end seq");
  EXPECT_EQ(ReaderEvents(text), tree);
}

}  // namespace
}  // namespace vantrel::config
