/*
 * Runs Store against real files in temporary folders and compares whole records, exact file texts
 * and exact error messages. The StoreTest fixture supplies a fixed clock, a key file, a machine id
 * and an environment without GITEE_TOKEN, so a test depends only on the files it writes. Most
 * tests prepare a file, call a load or save, and then look at the result from the other side, by
 * reading the text or loading it back. The DirTest and NewStoreTest cases leave the fixture aside
 * and steer the choice of folder and sealer through environment variables.
 */
#include "config/store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "config/testing/test_env.h"
#include "config/yaml_codec.h"

namespace vantrel::config {
namespace {

using testing::Mode;
using testing::ReadText;
using testing::ScopedEnv;
using testing::TempDir;
using testing::WriteText;

// Hex digits are also base64 characters, and 32 of them form complete groups, so this token read
// as plain text passes for base64 and is told apart only by lacking the sealed form.
constexpr char kToken[] = "5f2c8e0a9b7d4c3e1f0a2b4c6d8e0f1a";

// A store in a temporary folder, with the key file and machine id there too, and no GITEE_TOKEN.
class StoreTest : public ::testing::Test {
 protected:
  // The clock stands at 1714542310.25 s, which is 2024-05-01 05:45:10.25 UTC;
  // SaveMatchedStampsAndRoundTrips relies on this value.
  StoreTest()
      : no_env_token_("GITEE_TOKEN", std::nullopt),
        store_(dir_.path(), MakeSealer(), [] { return Time::FromUnix(1714542310, 250000000, 0); }) {
    WriteText(dir_ / "machine-id", "0123456789abcdef0123456789abcdef\n");
  }

  // Called while store_ is being initialized, so it may use only members declared before store_.
  std::shared_ptr<const TokenSealer> MakeSealer() const {
    return std::make_shared<const TokenSealer>(
        std::vector<std::shared_ptr<const SealKeySource>>{std::make_shared<const KeyFileSource>(
            KeyFileOptions{dir_ / "keys/seal.key", dir_ / "machine-id"})});
  }

  // The order of these members matters: they are initialized from top to bottom, and store_ needs
  // the path of dir_ and a sealer built from it.
  TempDir dir_;
  ScopedEnv no_env_token_;
  Store store_;
};

TEST_F(StoreTest, MissingFilesGiveDefaultsAndEmptyValues) {
  auto config = store_.Load();
  ASSERT_TRUE(config.ok()) << config.error().message();
  EXPECT_EQ(*config, DefaultConfig());
  auto token = store_.LoadToken();
  ASSERT_TRUE(token.ok());
  EXPECT_EQ(*token, "");
  auto matched = store_.LoadMatched();
  ASSERT_TRUE(matched.ok());
  EXPECT_EQ(*matched, MatchedRepos{});
  // An Err converts to true when it holds an error, so EXPECT_FALSE on a save or clear means
  // success, here and in the tests below.
  EXPECT_FALSE(store_.ClearToken());
}

TEST_F(StoreTest, LoadReadsOverTheDefaultsAndNormalizes) {
  // want is a complete Config, so a case also checks that settings absent from its text keep their
  // defaults.
  struct Case {
    const char* text;
    Config want;
  };
  Config failure_off;
  failure_off.notifications.on_failure = false;
  Config fixed;  // running_seconds 0 and pin_failed_days -3 fall back to 10
  Config idle_on;
  idle_on.intervals.idle_minutes = 5;
  Config owner_dropped;
  // The entry with an empty owner is dropped by normalizing, and the valid one after it stays.
  owner_dropped.repos = {{"acme", "app", ""}};
  // Load returns early for the empty and blank texts, while the comment-only text is not blank and
  // goes through the decoder; the result must be the same.
  const Case cases[] = {
      {"", DefaultConfig()},
      {"  \n\n\t \n", DefaultConfig()},
      {"# only a comment\n", DefaultConfig()},
      {"notifications:\n    on_failure: false\n", failure_off},
      {"intervals:\n    running_seconds: 0\npin_failed_days: -3\n", fixed},
      {"intervals:\n    idle_minutes: 5\n", idle_on},
      {"intervals:\n    idle_minutes: -5\n", DefaultConfig()},
      {"repos:\n    - owner: ''\n      repo: shop\n    - owner: acme\n      repo: app\n",
       owner_dropped},
  };
  for (const Case& c : cases) {
    WriteText(store_.ConfigPath(), c.text);
    auto config = store_.Load();
    ASSERT_TRUE(config.ok()) << c.text << ": " << config.error().message();
    EXPECT_EQ(*config, c.want) << c.text;
  }
}

TEST_F(StoreTest, LoadErrors) {
  WriteText(store_.ConfigPath(), "intervals: [\n");
  auto broken = store_.Load();
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error().message(),
            "解析 config.yml: yaml: line 2: did not find expected node content");

  WriteText(store_.ConfigPath(), "autostart: sometimes\n");
  auto wrong_type = store_.Load();
  ASSERT_FALSE(wrong_type.ok());
  EXPECT_EQ(wrong_type.error().message(),
            "解析 config.yml: yaml: line 1: cannot unmarshal !!str `sometimes` into bool "
            "(autostart)");

  // A huge file is refused as a parse error without being read (a sparse file costs no disk).
  {
    // There is no O_CREAT: the file left by the step above is reused and emptied.
    const int fd = ::open(store_.ConfigPath().c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    // One byte over the limit: 67108865 against the 67108864 that the message names.
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kMaxFileBytes) + 1), 0);
    ::close(fd);
  }
  auto huge = store_.Load();
  ASSERT_FALSE(huge.ok());
  EXPECT_EQ(huge.error().message(),
            "解析 config.yml: 文件超过 67108864 字节: " + store_.ConfigPath());

  // Other read errors come unchanged.
  std::filesystem::remove(store_.ConfigPath());
  // A directory at the file's path makes reading fail for a reason other than size, so the message
  // comes without the 解析 prefix.
  ASSERT_EQ(::mkdir(store_.ConfigPath().c_str(), 0700), 0);
  auto unreadable = store_.Load();
  ASSERT_FALSE(unreadable.ok());
  EXPECT_EQ(unreadable.error().message(), "read " + store_.ConfigPath() + ": is a directory");
}

TEST_F(StoreTest, SaveWritesTheSampleAndNormalizesTheCallersRecord) {
  Config config;
  config.pin_failed_days = -1;
  // Trimming " acme " makes the first entry equal to the second, so one of them goes; the third
  // has no repo name and goes too. One entry of three remains.
  config.repos = {{" acme ", "shop", "master"}, {"acme", "shop", "master"}, {"x", "", ""}};
  ASSERT_FALSE(store_.Save(config));
  EXPECT_EQ(config.pin_failed_days, 10);
  EXPECT_EQ(config.repos, (std::vector<Repo>{{"acme", "shop", "master"}}));
  // The complete text is compared, which pins the key order and the indentation, and shows that
  // idle_minutes is left out when it has its default.
  EXPECT_EQ(ReadText(store_.ConfigPath()),
            "intervals:\n"
            "    running_seconds: 10\n"
            "notifications:\n"
            "    on_failure: true\n"
            "    on_recovery: true\n"
            "pin_failed_days: 10\n"
            "autostart: false\n"
            "repos:\n"
            "    - owner: acme\n"
            "      repo: shop\n"
            "      ref: master\n");
  EXPECT_EQ(Mode(store_.ConfigPath()), 0600);
  // The caller's record was normalized by Save, so it equals what a load gives; the record as
  // first filled in would not.
  auto back = store_.Load();
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, config);
}

TEST_F(StoreTest, FailedSaveKeepsTheOldFile) {
  Config config;
  ASSERT_FALSE(store_.Save(config));
  const std::string before = ReadText(store_.ConfigPath());
  // A directory under the temporary name blocks AtomicWrite before it can touch config.yml. If the
  // temporary suffix changes, this obstacle has to change with it.
  ASSERT_EQ(::mkdir((store_.ConfigPath() + ".tmp").c_str(), 0700), 0);
  // Makes the new content differ from the old, since otherwise an unchanged file would prove
  // nothing.
  config.autostart = true;
  const Err err = store_.Save(config);
  ASSERT_TRUE(err);
  EXPECT_EQ(err->message(), "open " + store_.ConfigPath() + ".tmp: is a directory");
  EXPECT_EQ(ReadText(store_.ConfigPath()), before);
}

TEST_F(StoreTest, TokenIsSealedOnDisk) {
  // The blanks around the token are trimmed before sealing, so the load below gives kToken without
  // them.
  ASSERT_FALSE(store_.SaveToken(std::string("  ") + kToken + "\n"));
  const std::string file = ReadText(store_.CredentialsPath());
  EXPECT_EQ(Mode(store_.CredentialsPath()), 0600);
  EXPECT_TRUE(file.starts_with("token: ")) << file;
  EXPECT_EQ(file.find(kToken), std::string::npos) << file;
  // Nor its base64, at any of the three byte alignments.
  for (const char* encoded :
       {"YzhlMGE5YjdkNGMzZTFmMGEyYjRjNmQ4ZTBmMWE", "MmM4ZTBhOWI3ZDRjM2UxZjBhMmI0YzZkOGUwZjFh",
        "ZjJjOGUwYTliN2Q0YzNlMWYwYTJiNGM2ZDhlMGYx"}) {
    // Base64 turns 3 bytes into 4 characters, so the encoding of the same token depends on its
    // offset modulo 3, and each offset needs a text of its own.
    EXPECT_EQ(file.find(encoded), std::string::npos) << file;
  }
  auto token = store_.LoadToken();
  ASSERT_TRUE(token.ok()) << token.error().message();
  EXPECT_EQ(*token, kToken);
}

TEST_F(StoreTest, PlainTextTokenIsReadAsItIs) {
  // For the first three files the sealer finds no sealed token and LoadToken returns the trimmed
  // text itself. The other four hold no token, which gives an empty string and not an error.
  struct Case {
    const char* file;
    const char* want;
  } cases[] = {
      {"token: 5f2c8e0a9b7d4c3e1f0a2b4c6d8e0f1a\n", kToken},
      {"token: '  padded  '\n", "padded"},
      {"token: aGVsbG8=\n", "aGVsbG8="},  // valid base64 but no sealed token
      {"token: \"\"\n", ""},
      {"{}\n", ""},
      {"", ""},
      {"other: x\n", ""},
  };
  for (const Case& c : cases) {
    WriteText(store_.CredentialsPath(), c.file);
    auto token = store_.LoadToken();
    ASSERT_TRUE(token.ok()) << c.file;
    EXPECT_EQ(*token, c.want) << c.file;
  }
  // A value of the wrong type is a parse error, unlike a missing one.
  WriteText(store_.CredentialsPath(), "token: [1]\n");
  auto broken = store_.LoadToken();
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error().message(),
            "解析 credentials.yml: yaml: line 1: cannot unmarshal !!seq into string (token)");
}

TEST_F(StoreTest, SealedTokenThatDoesNotUnsealIsAnError) {
  // Sealing also creates the key file, which the second store below shares; only the machine id
  // differs between the two.
  ASSERT_FALSE(store_.SaveToken(kToken));
  // The same file and key file, read on a machine with another identity.
  WriteText(dir_ / "other-machine-id", "fedcba9876543210fedcba9876543210\n");
  const Store elsewhere(
      dir_.path(),
      std::make_shared<const TokenSealer>(
          std::vector<std::shared_ptr<const SealKeySource>>{std::make_shared<const KeyFileSource>(
              KeyFileOptions{dir_ / "keys/seal.key", dir_ / "other-machine-id"})}));
  auto token = elsewhere.LoadToken();
  // Prints the token if the load succeeds against expectation.
  ASSERT_FALSE(token.ok()) << *token;
  EXPECT_EQ(
      token.error().message(),
      "解密 credentials.yml: 本机的密钥解不开这个 token（它来自其他机器或其他用户、密钥已更换或"
      "内容已损坏），请重新登录");

  // A token sealed with a key source this store's sealer does not have (the Secret Service's
  // tag 2, here with the key file alone).
  WriteText(store_.CredentialsPath(),
            "token: VlRTMQIAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=\n");
  // The tag is looked up among the sealer's own sources, and store_ has just the key file, so the
  // load fails before any decryption.
  token = store_.LoadToken();
  ASSERT_FALSE(token.ok()) << *token;
  EXPECT_EQ(token.error().message(), "解密 credentials.yml: 不认识的密钥来源（标记 2）");

  // The environment variable keeps its precedence over a file that does not unseal.
  const ScopedEnv env("GITEE_TOKEN", "from-env");
  // credentials.yml still holds the token with tag 2, so this load succeeds only because the
  // variable is looked at first.
  EXPECT_EQ(*store_.LoadToken(), "from-env");
}

TEST_F(StoreTest, EmptyTokenWritesAnEmptyMapping) {
  // Blanks trim to an empty token, which skips the sealer and is encoded as a mapping without the
  // token key.
  ASSERT_FALSE(store_.SaveToken(" \t "));
  EXPECT_EQ(ReadText(store_.CredentialsPath()), "{}\n");
  EXPECT_EQ(*store_.LoadToken(), "");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "keys/seal.key"));  // nothing was sealed
}

TEST_F(StoreTest, EnvironmentTokenTakesPrecedence) {
  ASSERT_FALSE(store_.SaveToken("from-file"));
  {
    const ScopedEnv env("GITEE_TOKEN", "  from-env \t\n");
    EXPECT_EQ(*store_.LoadToken(), "from-env");
    // Clearing and saving act on the file even while the variable hides it from LoadToken.
    ASSERT_FALSE(store_.ClearToken());
    EXPECT_FALSE(std::filesystem::exists(store_.CredentialsPath()));
    EXPECT_EQ(*store_.LoadToken(), "from-env");
    // The blocks below depend on this file, where second-file appears again once the variable is
    // blank or empty.
    ASSERT_FALSE(store_.SaveToken("second-file"));
    EXPECT_EQ(*store_.LoadToken(), "from-env");
  }
  {
    // With the variable set the file is not even read.
    const ScopedEnv env("GITEE_TOKEN", "from-env");
    const std::string saved = ReadText(store_.CredentialsPath());
    // Invalid YAML would make LoadToken fail if it got as far as the file; the saved content is
    // put back afterwards for the next blocks.
    WriteText(store_.CredentialsPath(), "token: [broken\n");
    EXPECT_EQ(*store_.LoadToken(), "from-env");
    WriteText(store_.CredentialsPath(), saved);
  }
  {
    // U+3000 is the ideographic space, so this value is blank only if trimming knows Unicode
    // spaces as well as ASCII ones.
    const ScopedEnv blanks("GITEE_TOKEN", " \u3000\t");
    EXPECT_EQ(*store_.LoadToken(), "second-file");
  }
  {
    const ScopedEnv empty("GITEE_TOKEN", "");
    EXPECT_EQ(*store_.LoadToken(), "second-file");
  }
  ASSERT_FALSE(store_.ClearToken());
  EXPECT_EQ(*store_.LoadToken(), "");
}

TEST_F(StoreTest, ClearTokenReportsOtherFailures) {
  // On Linux, unlink refuses a directory with EISDIR, and ClearToken ignores ENOENT alone.
  ASSERT_EQ(::mkdir(store_.CredentialsPath().c_str(), 0700), 0);
  // Keeps the directory from being empty, so that removing it as an empty directory would fail as
  // well.
  WriteText(store_.CredentialsPath() + "/x", "");
  const Err err = store_.ClearToken();
  ASSERT_TRUE(err);
  EXPECT_EQ(err->message(), "remove " + store_.CredentialsPath() + ": is a directory");
}

TEST_F(StoreTest, SaveMatchedStampsAndRoundTrips) {
  // A null record stands for an empty cache, of which only the time stamp is written.
  ASSERT_FALSE(store_.SaveMatched(nullptr));
  // The fixture's clock, 05:45:10.25 UTC, appears as 13:45:10.25, so the test needs a local zone
  // of UTC+8. The fraction is written without trailing zeros.
  EXPECT_EQ(ReadText(store_.MatchedPath()), "updated_at: 2024-05-01T13:45:10.25+08:00\n");

  MatchedRepos record;
  record.repos = {{"acme", "shop", ""}};
  BuildInfo build;
  build.id = 7;
  build.build_number = 2;
  build.status = "FAILED";
  // 1714540000 is 05:06:40 UTC, and the offset of 8 * 3600 seconds makes it 13:06:40+08:00, the
  // time expected at the end of the test.
  build.started_at = Time::FromUnix(1714540000, 123456789, 8 * 3600);
  build.finished_at = Time::FromUnix(1714540100, 0, 8 * 3600);
  build.duration_sec = 100;
  record.items = {{"acme", "shop", ".workflow/a.yml", "master", "idle", build}};
  ASSERT_FALSE(store_.SaveMatched(&record));
  EXPECT_EQ(record.updated_at.RFC3339(), "2024-05-01T13:45:10.25+08:00");  // caller's record
  EXPECT_EQ(Mode(store_.MatchedPath()), 0600);
  auto back = store_.LoadMatched();
  ASSERT_TRUE(back.ok()) << back.error().message();
  // Holds because SaveMatched put the stamp into record too; a stamp on a private copy would make
  // the two differ.
  EXPECT_EQ(*back, record);
  // Nanoseconds and the zone offset must survive the trip through text.
  EXPECT_EQ(back->items[0].build->started_at.RFC3339(), "2024-05-01T13:06:40.123456789+08:00");
}

TEST_F(StoreTest, LeftoverTemporaryMatchedFileDoesNotDisturb) {
  MatchedRepos record;
  record.repos = {{"acme", "shop", ""}};
  ASSERT_FALSE(store_.SaveMatched(&record));
  // Stands for a write that was cut off: the text is invalid YAML, so a load that looked at it
  // would fail.
  WriteText(store_.MatchedPath() + ".tmp", "repos: [ half");
  auto read = store_.LoadMatched();
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read->repos, record.repos);
  // Changes the record, so the final load can tell the second save from the first.
  record.repos.push_back({"acme", "app", ""});
  ASSERT_FALSE(store_.SaveMatched(&record));
  // The save reuses the temporary name and moves the result into place, so the leftover
  // disappears.
  EXPECT_FALSE(std::filesystem::exists(store_.MatchedPath() + ".tmp"));
  EXPECT_EQ(store_.LoadMatched()->repos, record.repos);
}

TEST_F(StoreTest, MatchedParseErrorsAreWrapped) {
  // An empty file counts as an empty cache, just like a missing one.
  WriteText(store_.MatchedPath(), "");
  auto empty = store_.LoadMatched();
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(*empty, MatchedRepos{});
  // A number where a list is expected is valid YAML but fails in decoding, and the message ends
  // with the key concerned.
  WriteText(store_.MatchedPath(), "items: 5\n");
  auto broken = store_.LoadMatched();
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error().message(),
            "解析 matched_repos.yml: yaml: line 1: cannot unmarshal !!int `5` into "
            "[]config.CachedItem (items)");
}

// matched_repos.yml is read a piece at a time: a cache far larger than one piece reads as its
// text does, a document with aliases after the first piece too (read again from the start), and
// the size limit and read errors hold as for a file read whole.
TEST_F(StoreTest, LargeMatchedFileReadsAsItsText) {
  MatchedRepos record;
  for (int i = 0; i < 400; ++i) {
    BuildInfo build;
    build.id = i;
    build.status = "SUCCESS";
    // The multi-byte characters make it possible for the end of a piece to fall inside one of
    // them.
    build.commit_message = "修复：第 " + std::to_string(i) + " 次提交";
    record.items.push_back({"acme", "repo-" + std::to_string(i), "ci.yml", "main", "idle", build});
  }
  ASSERT_FALSE(store_.SaveMatched(&record));
  const std::string text = ReadText(store_.MatchedPath());
  // Guards the test itself: with a smaller text, reading in pieces would not be exercised.
  ASSERT_GT(text.size(), 64u * 1024);
  MatchedRepos from_text;
  // Decoding the same text from memory gives the reference, so any difference below comes from the
  // way the file is read.
  ASSERT_FALSE(DecodeMatched(text, &from_text));
  auto read = store_.LoadMatched();
  ASSERT_TRUE(read.ok()) << read.error().message();
  EXPECT_EQ(*read, from_text);
  EXPECT_EQ(read->items.size(), 400u);

  // The alias comes after the 400 items, when the reader is well past the first piece. *shop
  // repeats the entry marked &shop, which gives two repos.
  const std::string aliased = text + "repos:\n  - &shop {owner: acme, repo: shop}\n  - *shop\n";
  WriteText(store_.MatchedPath(), aliased);
  MatchedRepos aliased_from_text;
  ASSERT_FALSE(DecodeMatched(aliased, &aliased_from_text));
  auto read_aliased = store_.LoadMatched();
  ASSERT_TRUE(read_aliased.ok()) << read_aliased.error().message();
  EXPECT_EQ(*read_aliased, aliased_from_text);
  EXPECT_EQ(read_aliased->repos.size(), 2u);
  // Reading again from the start must not keep what the first pass decoded, which would leave more
  // than 400 items.
  EXPECT_EQ(read_aliased->items.size(), 400u);
}

TEST_F(StoreTest, MatchedReadErrors) {
  WriteText(store_.MatchedPath(), "items: [\n");
  auto broken = store_.LoadMatched();
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error().message(),
            "解析 matched_repos.yml: yaml: line 2: did not find expected node content");

  // A huge file is refused without being read, whatever it begins with.
  {
    const int fd = ::open(store_.MatchedPath().c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    // The extended file consists of zero bytes, and the expected message is still the one about
    // size, because LoadMatched reports a read error ahead of a decoding error.
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kMaxFileBytes) + 1), 0);
    ::close(fd);
  }
  auto huge = store_.LoadMatched();
  ASSERT_FALSE(huge.ok());
  EXPECT_EQ(huge.error().message(),
            "解析 matched_repos.yml: 文件超过 67108864 字节: " + store_.MatchedPath());

  std::filesystem::remove(store_.MatchedPath());
  // The path must be free first, since mkdir fails on an existing file.
  ASSERT_EQ(::mkdir(store_.MatchedPath().c_str(), 0700), 0);
  auto unreadable = store_.LoadMatched();
  ASSERT_FALSE(unreadable.ok());
  // Only the size error gets the 解析 prefix; this one passes through unchanged.
  EXPECT_EQ(unreadable.error().message(), "read " + store_.MatchedPath() + ": is a directory");
}

TEST(DirTest, FollowsTheEnvironment) {
  struct Case {
    // nullopt leaves a variable unset and "" sets it to nothing; the cases show that Dir treats
    // the two alike for the first two variables.
    std::optional<std::string> vantrel, xdg, home;
    std::string want;  // empty: an error
  } cases[] = {
      {"/tmp/v", "/x", "/h", "/tmp/v"},
      {"relative/dir ", "/x", "/h", "relative/dir "},  // as it is
      {"", "/x", "/h", "/x/vantrel"},
      {std::nullopt, "/x", "/h", "/x/vantrel"},
      {std::nullopt, std::nullopt, "/h", "/h/.config/vantrel"},
      {std::nullopt, "", "/h", "/h/.config/vantrel"},
      {std::nullopt, "rel", "/h", "/h/.config/vantrel"},  // a relative XDG path is ignored
      {std::nullopt, std::nullopt, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    // The three variables are set anew for each case, so none takes a value from the case before
    // or from the user's session.
    const ScopedEnv vantrel("VANTREL_CONFIG_DIR", c.vantrel);
    const ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
    const ScopedEnv home("HOME", c.home);
    auto dir = Dir();
    if (c.want.empty()) {
      ASSERT_FALSE(dir.ok());
      EXPECT_EQ(dir.error().message(), "neither $XDG_CONFIG_HOME nor $HOME are defined");
    } else {
      ASSERT_TRUE(dir.ok());
      EXPECT_EQ(*dir, c.want);
    }
  }
}

TEST(NewStoreTest, CreatesTheFolderOwnerOnly) {
  TempDir tmp;
  // None of the three folders exists yet, so NewStore has to create the parents too, and the modes
  // below are checked on the outermost and innermost.
  const ScopedEnv env("VANTREL_CONFIG_DIR", tmp / "a/b/vantrel");
  auto store = NewStore();
  ASSERT_TRUE(store.ok()) << store.error().message();
  EXPECT_EQ(store->dir(), tmp / "a/b/vantrel");
  EXPECT_EQ(Mode(tmp / "a/b/vantrel"), 0700);
  EXPECT_EQ(Mode(tmp / "a"), 0700);
  EXPECT_TRUE(NewStore().ok());  // an existing folder is fine
}

TEST(NewStoreTest, FailsWhenTheFolderCannotBeMade) {
  TempDir tmp;
  // A regular file stands where a parent folder is needed.
  WriteText(tmp / "file", "x");
  const ScopedEnv env("VANTREL_CONFIG_DIR", tmp / "file/vantrel");
  auto store = NewStore();
  ASSERT_FALSE(store.ok());
  // The message names the file in the way, not the folder that was asked for.
  EXPECT_EQ(store.error().message(), "mkdir " + (tmp / "file") + ": not a directory");
}

TEST(NewStoreTest, DefaultSealerKeepsItsKeyUnderXdgDataHome) {
  TempDir tmp;
  const ScopedEnv config("VANTREL_CONFIG_DIR", tmp / "config");
  // Keeps the default key file inside the temporary folder and away from the user's own data.
  const ScopedEnv data("XDG_DATA_HOME", tmp / "data");
  const ScopedEnv no_env_token("GITEE_TOKEN", std::nullopt);
  auto store = NewStore();
  ASSERT_TRUE(store.ok());
  ASSERT_FALSE(store->SaveToken(kToken));
  // The key file exists only since the save above, which needed a key to seal with.
  EXPECT_EQ(Mode(tmp / "data/vantrel/seal.key"), 0600);
  EXPECT_EQ(Mode(tmp / "data/vantrel"), 0700);
  EXPECT_EQ(*store->LoadToken(), kToken);
  EXPECT_EQ(ReadText(tmp / "config/credentials.yml").find(kToken), std::string::npos);
}

TEST(NewStoreTest, SealsWithTheCallersSealer) {
  TempDir tmp;
  const ScopedEnv config("VANTREL_CONFIG_DIR", tmp / "config");
  // Points the default key location at a folder the test can inspect, so a key made there by
  // mistake would be noticed.
  const ScopedEnv data("XDG_DATA_HOME", tmp / "data");
  const ScopedEnv no_env_token("GITEE_TOKEN", std::nullopt);
  // The machine id file named here does not exist; saving and loading are still expected to work
  // without it.
  auto store = NewStore(std::make_shared<const TokenSealer>(
      std::vector<std::shared_ptr<const SealKeySource>>{std::make_shared<const KeyFileSource>(
          KeyFileOptions{tmp / "own.key", tmp / "no-machine-id"})}));
  ASSERT_TRUE(store.ok());
  ASSERT_FALSE(store->SaveToken(kToken));
  EXPECT_TRUE(std::filesystem::exists(tmp / "own.key"));
  EXPECT_FALSE(std::filesystem::exists(tmp / "data/vantrel/seal.key"));
  // Loading goes through the same sealer, so the key in own.key opens what it sealed.
  EXPECT_EQ(*store->LoadToken(), kToken);
}

}  // namespace
}  // namespace vantrel::config
