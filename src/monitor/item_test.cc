/*
 * Pins the key format, the parser's reading of it and the exact error texts. Joining is checked
 * against literal strings, parsing against tables of good and malformed keys, and the two together
 * by a round trip, so a change to the separators on one side alone fails here.
 */
#include "monitor/item.h"

#include <gtest/gtest.h>

namespace vantrel::monitor {
namespace {

TEST(ItemKeyTest, JoinsWithoutEscaping) {
  EXPECT_EQ(ItemKey("acme", "shop", "ci.yml", "master"), "acme/shop|ci.yml|master");
  // Such a key does not read back to its inputs: the file name ends at the second bar, giving file
  // "x" and ref "y|".
  EXPECT_EQ(ItemKey("a", "b/c", "x|y", ""), "a/b/c|x|y|");
}

TEST(ItemKeyTest, NewItemStartsWithoutBuild) {
  auto item = NewItem("acme", "shop", "ci.yml", "dev");
  EXPECT_EQ(item->key, "acme/shop|ci.yml|dev");
  EXPECT_EQ(item->state, "nobuilds");
  EXPECT_EQ(item->last_build, nullptr);
  EXPECT_TRUE(item->next_poll.IsZero());
  EXPECT_EQ(item->notified_failed_for, 0);
}

TEST(ParseItemKeyTest, ReadsTheFourParts) {
  struct Case {
    std::string key;
    ItemKeyParts want;
  };
  // An empty file name or ref is accepted, as "acme/shop||" shows; just the owner and the
  // repository have to be non-empty.
  const Case cases[] = {
      {"acme/shop|ci.yml|master", {"acme", "shop", "ci.yml", "master"}},
      {"acme/group/shop|ci.yml|main", {"acme", "group/shop", "ci.yml", "main"}},
      {"acme/shop||", {"acme", "shop", "", ""}},
      {"企业/仓库|流水线.yml|发布", {"企业", "仓库", "流水线.yml", "发布"}},
      // The ref is everything after the second "|": git allows "|" in branch and tag names.
      {"acme/shop|ci.yml|a|b", {"acme", "shop", "ci.yml", "a|b"}},
      {"acme/shop|ci.yml|a|b|c", {"acme", "shop", "ci.yml", "a|b|c"}},
      {"acme/shop|ci.yml||", {"acme", "shop", "ci.yml", "|"}},
      {"acme/shop||a|b", {"acme", "shop", "", "a|b"}},
  };
  for (const Case& c : cases) {
    Result<ItemKeyParts> got = ParseItemKey(c.key);
    // The comparison below dereferences the result, so a failed parse has to end the test first.
    ASSERT_TRUE(got.ok()) << c.key << ": " << got.error().message();
    EXPECT_EQ(*got, c.want) << c.key;
  }
}

TEST(ParseItemKeyTest, ReadsBackEveryKeyItMade) {
  // The round trip holds because no owner here contains a slash and no file name a bar. The second
  // key is "acme/g/shop|ci.yml||lead|trail|": its first slash ends the owner, its second bar the
  // file name, and the leading bar that follows stays in the ref.
  for (const ItemKeyParts& parts : {ItemKeyParts{"acme", "shop", "ci.yml", "a|b"},
                                    ItemKeyParts{"acme", "g/shop", "ci.yml", "|lead|trail|"},
                                    ItemKeyParts{"acme", "shop", "ci.yml", ""}}) {
    const std::string key = ItemKey(parts.owner, parts.repo, parts.file_name, parts.ref);
    Result<ItemKeyParts> got = ParseItemKey(key);
    ASSERT_TRUE(got.ok()) << key << ": " << got.error().message();
    EXPECT_EQ(*got, parts) << key;
  }
}

TEST(ParseItemKeyTest, RejectsMalformedKeysWithTheirMessages) {
  struct Case {
    std::string key;
    std::string want;
  };
  // The bars are checked before the slash. "acme/shop|ci.yml" has one bar, so the whole key is
  // quoted; "acme|ci.yml|main" has two, so the error quotes just "acme". The row with inner quotes
  // and a newline pins their escaping in the message.
  const Case cases[] = {
      {"acme/shop|ci.yml", "非法的监控项键: \"acme/shop|ci.yml\""},
      {"acme/shop", "非法的监控项键: \"acme/shop\""},
      {"", "非法的监控项键: \"\""},
      {"acme/\"x\"|ci\n", "非法的监控项键: \"acme/\\\"x\\\"|ci\\n\""},
      {"acme|ci.yml|main", "非法的仓库键: \"acme\""},
      {"/shop|ci.yml|main", "非法的仓库键: \"/shop\""},
      {"acme/|ci.yml|main", "非法的仓库键: \"acme/\""},
      {"|ci.yml|main", "非法的仓库键: \"\""},
      {"仓库|ci.yml|main", "非法的仓库键: \"仓库\""},
  };
  for (const Case& c : cases) {
    Result<ItemKeyParts> got = ParseItemKey(c.key);
    ASSERT_FALSE(got.ok()) << c.key;
    EXPECT_EQ(got.error().message(), c.want);
  }
}

}  // namespace
}  // namespace vantrel::monitor
