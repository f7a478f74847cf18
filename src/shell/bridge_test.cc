/*
 * Pins the behavior of the message layer between pages and the shell: decoding a call, building
 * the script that delivers an event, and reading typed arguments. The tests pass literal input to
 * free functions and compare whole results, with the wording of errors included, so a changed
 * message text fails here. They share no state and need neither a window nor an event loop.
 */
#include "shell/bridge.h"

#include <gtest/gtest.h>

namespace vantrel::shell {
namespace {

using nlohmann::json;

TEST(ParsePageCallTest, DecodesMethodAndArguments) {
  const auto call = ParsePageCall(R"({"method":"SaveSettings","args":[{"a":1},"x"]})");
  ASSERT_TRUE(call.ok()) << call.error().message();
  EXPECT_EQ(call->method, "SaveSettings");
  EXPECT_EQ(call->args, json::parse(R"([{"a":1},"x"])"));

  // A message without "args" yields an empty array, not null, so the argument helpers can count
  // and index it as usual.
  const auto no_args = ParsePageCall(R"({"method":"GetSnapshot"})");
  ASSERT_TRUE(no_args.ok());
  EXPECT_EQ(no_args->args, json::array());
}

TEST(ParsePageCallTest, ReadsTheCallingDocument) {
  // A missing or mistyped "from" does not fail the parse. It leaves an empty document and
  // main_frame false, which CheckPageCall then refuses; "top":1 counts as false because 1 is not a
  // boolean.
  struct Case {
    const char* text;
    std::string document;
    bool main_frame;
  } cases[] = {
      {R"({"method":"X","from":{"url":"vantrel://app/panel.html","top":true}})",
       "vantrel://app/panel.html", true},
      {R"({"method":"X","from":{"url":"about:blank","top":false}})", "about:blank", false},
      {R"({"method":"X"})", "", false},
      {R"({"method":"X","from":"vantrel://app/panel.html"})", "", false},
      {R"({"method":"X","from":{"url":7,"top":1}})", "", false},
  };
  for (const Case& c : cases) {
    const auto call = ParsePageCall(c.text);
    ASSERT_TRUE(call.ok()) << c.text;
    EXPECT_EQ(call->from.document, c.document) << c.text;
    EXPECT_EQ(call->from.main_frame, c.main_frame) << c.text;
  }
}

TEST(ParsePageCallTest, RejectsMalformedMessages) {
  struct Case {
    const char* text;
    const char* want;
  };
  const Case cases[] = {
      {R"([1,2])", "invalid call: not an object"},
      {R"({"args":[]})", "invalid call: no method name"},
      {R"({"method":7})", "invalid call: no method name"},
      {R"({"method":""})", "invalid call: no method name"},
      {R"({"method":"X","args":{"a":1}})", "invalid call: args is not an array"},
  };
  for (const Case& c : cases) {
    const auto call = ParsePageCall(c.text);
    ASSERT_FALSE(call.ok()) << c.text;
    EXPECT_EQ(call.error().message(), c.want);
  }
  // For a JSON syntax error only the prefix is pinned, not the reason: rfind with position 0 can
  // match nowhere but at the start.
  EXPECT_EQ(ParsePageCall("{").error().message().rfind("invalid call: ", 0), 0u);
}

TEST(EmitScriptTest, PastesNameAndDataAsLiterals) {
  // The quote is escaped, while the script tag and U+2028 pass through unchanged. In the second
  // check the lone byte ff becomes ef bf bd, the UTF-8 form of U+FFFD.
  EXPECT_EQ(EmitScript("monitor:state", json{{"a", "</script>\u2028\""}}),
            "window.__vantrelEmit && window.__vantrelEmit(\"monitor:state\", "
            "{\"a\":\"</script>\u2028\\\"\"});");
  // Invalid UTF-8 in the data is replaced, never thrown.
  EXPECT_EQ(EmitScript("e", json("a\xff")),
            "window.__vantrelEmit && window.__vantrelEmit(\"e\", \"a\xef\xbf\xbd\");");
}

TEST(ArgsTest, StrictTypes) {
  // The last number is 2^64 - 1: an integer in JSON, but too large for int64, so IntArg reports it
  // as out of range, whereas 1.5 is reported as the wrong type.
  const json args = json::parse(R"(["text", 42, true, {"k":1}, "", 1.5, 18446744073709551615])");
  EXPECT_EQ(*StringArg(args, 0), "text");
  EXPECT_EQ(*IntArg(args, 1), 42);
  EXPECT_TRUE(*BoolArg(args, 2));
  EXPECT_EQ(*ObjectArg(args, 3), json::parse(R"({"k":1})"));

  struct Case {
    Err err;
    const char* want;
  };
  // Errors count from 1, so index 4 is "argument 5"; index 9 lies past the seven elements and
  // reads as "nothing".
  const Case cases[] = {
      {IntArg(args, 4).err(), "argument 5: expected an integer, got string"},
      {IntArg(args, 5).err(), "argument 6: expected an integer, got number"},
      {IntArg(args, 6).err(), "argument 7: expected an integer, got a number out of range"},
      {IntArg(args, 2).err(), "argument 3: expected an integer, got boolean"},
      {BoolArg(args, 1).err(), "argument 2: expected a boolean, got integer"},
      {StringArg(args, 1).err(), "argument 2: expected a string, got integer"},
      {ObjectArg(args, 0).err(), "argument 1: expected an object, got string"},
      {StringArg(args, 9).err(), "argument 10: expected a string, got nothing"},
      {CheckArgCount(args, 2), "expected 2 arguments, got 7"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(c.err) << c.want;
    EXPECT_EQ(c.err->message(), c.want);
  }
  EXPECT_FALSE(CheckArgCount(args, 7));
}

}  // namespace
}  // namespace vantrel::shell
