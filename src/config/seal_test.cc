#include "config/seal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "config/testing/test_env.h"

namespace vantrel::config {
namespace {

using testing::Mode;
using testing::ScopedEnv;
using testing::TempDir;
using testing::WriteText;

constexpr char kToken[] = "5f2c8e0a9b7d4c3e1f0a2b4c6d8e0f1a";

std::shared_ptr<const TokenSealer> KeyFileSealer(const std::string& key_path,
                                                 const std::string& machine_id_path) {
  return std::make_shared<const TokenSealer>(std::vector<std::shared_ptr<const SealKeySource>>{
      std::make_shared<const KeyFileSource>(KeyFileOptions{key_path, machine_id_path})});
}

// A source with a fixed key, or none.
class FixedSource : public SealKeySource {
 public:
  FixedSource(std::uint8_t tag, unsigned char fill, bool available)
      : tag_(tag), fill_(fill), available_(available) {}
  std::uint8_t Tag() const override { return tag_; }
  Result<SealKey> Key(bool) const override {
    if (!available_) return Error("no key here");
    SealKey key;
    std::memset(key.data(), fill_, SealKey::kSize);
    return key;
  }

 private:
  std::uint8_t tag_;
  unsigned char fill_;
  bool available_;
};

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string Base64Decode(std::string_view text) {
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (char c : text) {
    if (c == '=') break;
    bits = (bits << 6) | static_cast<unsigned>(kAlphabet.find(c));
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return out;
}

std::string Base64Encode(std::string_view bytes) {
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (unsigned char c : bytes) {
    bits = (bits << 8) | c;
    count += 8;
    while (count >= 6) {
      count -= 6;
      out += kAlphabet[(bits >> count) & 0x3F];
    }
  }
  if (count > 0) out += kAlphabet[(bits << (6 - count)) & 0x3F];
  while (out.size() % 4 != 0) out += '=';
  return out;
}

// What Unseal gave, as one text: the token, "(not sealed)", or "error: " and the message.
std::string Outcome(const Result<std::optional<std::string>>& unsealed) {
  if (!unsealed.ok()) return "error: " + unsealed.error().message();
  return unsealed->value_or("(not sealed)");
}

constexpr char kNotSealed[] = "(not sealed)";
constexpr char kWrongKey[] =
    "error: 本机的密钥解不开这个 "
    "token（它来自其他机器或其他用户、密钥已更换或内容已损坏），请重新登录";

TEST(SealTest, RoundTripsAndCreatesTheKeyFileOwnerOnly) {
  TempDir dir;
  const ScopedEnv data_home("XDG_DATA_HOME", dir / "data");
  WriteText(dir / "machine-id", "0123456789abcdef0123456789abcdef\n");
  const auto sealer = KeyFileSealer("", dir / "machine-id");
  auto sealed = sealer->Seal(kToken);
  ASSERT_TRUE(sealed.ok()) << sealed.error().message();
  const std::string key_path = dir / "data/vantrel/seal.key";
  EXPECT_EQ(Mode(key_path), 0600);
  EXPECT_EQ(Mode(dir / "data/vantrel"), 0700);
  EXPECT_EQ(std::filesystem::file_size(key_path), 32u);
  EXPECT_EQ(Outcome(sealer->Unseal(*sealed)), kToken);

  // Standard base64 of the magic prefix "VTS1", the key file's tag 1, a 24-byte nonce and the
  // sealed token with its 16-byte tag.
  const std::string blob = Base64Decode(*sealed);
  EXPECT_EQ(blob.substr(0, 5), std::string("VTS1\x01"));
  EXPECT_EQ(blob.size(), 5u + 24u + 16u + std::strlen(kToken));
  EXPECT_EQ(Base64Encode(blob), *sealed);
  EXPECT_EQ(sealed->find(kToken), std::string::npos);
  // A fresh nonce each time; the same key file serves both.
  auto again = sealer->Seal(kToken);
  ASSERT_TRUE(again.ok());
  EXPECT_NE(*again, *sealed);
  EXPECT_EQ(Outcome(sealer->Unseal(*again)), kToken);
}

TEST(SealTest, ACopiedKeyFileDoesNotUnsealOnAnotherMachine) {
  TempDir dir;
  WriteText(dir / "machine-id", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\n");
  WriteText(dir / "other-machine-id", "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\n");
  const std::string key_path = dir / "seal.key";
  auto sealed = KeyFileSealer(key_path, dir / "machine-id")->Seal(kToken);
  ASSERT_TRUE(sealed.ok());
  EXPECT_EQ(Outcome(KeyFileSealer(key_path, dir / "machine-id")->Unseal(*sealed)), kToken);
  EXPECT_EQ(Outcome(KeyFileSealer(key_path, dir / "other-machine-id")->Unseal(*sealed)), kWrongKey);
  // Another user's key file does not unseal it either.
  std::filesystem::rename(key_path, dir / "seal.key.first");
  ASSERT_TRUE(KeyFileSealer(key_path, dir / "machine-id")->Seal("x").ok());  // a new key
  EXPECT_EQ(Outcome(KeyFileSealer(key_path, dir / "machine-id")->Unseal(*sealed)), kWrongKey);
}

TEST(SealTest, WorksWithoutAMachineId) {
  TempDir dir;
  const auto sealer = KeyFileSealer(dir / "seal.key", dir / "no-machine-id");
  auto sealed = sealer->Seal(kToken);
  ASSERT_TRUE(sealed.ok()) << sealed.error().message();
  EXPECT_EQ(Outcome(sealer->Unseal(*sealed)), kToken);
}

TEST(SealTest, UnsealingNeverCreatesAKey) {
  TempDir dir;
  const std::string key_path = dir / "seal.key";
  auto sealed = KeyFileSealer(key_path, dir / "machine-id")->Seal(kToken);
  ASSERT_TRUE(sealed.ok());
  std::filesystem::remove(key_path);
  EXPECT_EQ(Outcome(KeyFileSealer(key_path, dir / "machine-id")->Unseal(*sealed)),
            "error: 取不到密钥: open " + key_path + ": no such file or directory");
  EXPECT_FALSE(std::filesystem::exists(key_path));
}

TEST(SealTest, BrokenKeyFileIsASealError) {
  TempDir dir;
  const std::string key_path = dir / "seal.key";
  WriteText(key_path, "short");
  auto sealed = KeyFileSealer(key_path, dir / "machine-id")->Seal(kToken);
  ASSERT_FALSE(sealed.ok());
  EXPECT_EQ(sealed.error().message(), "加密 token: 密钥文件损坏（应为 32 字节）: " + key_path);
}

TEST(SealTest, KeyPathNeedsAHome) {
  const ScopedEnv data_home("XDG_DATA_HOME", std::nullopt);
  const ScopedEnv home("HOME", std::nullopt);
  auto sealed = KeyFileSealer("", "/nonexistent/machine-id")->Seal(kToken);
  ASSERT_FALSE(sealed.ok());
  EXPECT_EQ(sealed.error().message(), "加密 token: neither $XDG_DATA_HOME nor $HOME are defined");
  const ScopedEnv relative("XDG_DATA_HOME", "relative/data");
  const ScopedEnv home2("HOME", "/home/someone");
  EXPECT_EQ(*KeyFileSource(KeyFileOptions{}).KeyPath(),
            "/home/someone/.local/share/vantrel/seal.key");
}

TEST(SealTest, TextsThatAreNotSealedTokensAreLeftAsTheyAre) {
  TempDir dir;
  const auto sealer = KeyFileSealer(dir / "seal.key", dir / "machine-id");
  auto sealed = sealer->Seal(kToken);
  ASSERT_TRUE(sealed.ok());
  for (const std::string& text : {
           std::string(kToken),  // a Gitee token: hex digits never decode to the magic prefix
           std::string(""), std::string("not base64!"),
           std::string("aGVsbG8gd29ybGQgaGVsbG8gd29ybGQgaGVsbG8gd29ybGQgaGVsbG8gd29ybGQ="),
           std::string("VlRTMg=="),  // "VTS2": another magic
           *sealed + "\n",           // the sealed text with a line feed is no base64 any more
       }) {
    EXPECT_EQ(Outcome(sealer->Unseal(text)), kNotSealed) << text;
  }
}

TEST(SealTest, SealedTokensThatDoNotUnsealAreErrors) {
  TempDir dir;
  const auto sealer = KeyFileSealer(dir / "seal.key", dir / "machine-id");
  auto sealed = sealer->Seal(kToken);
  ASSERT_TRUE(sealed.ok());
  std::string tampered = *sealed;
  tampered[tampered.size() / 2] = tampered[tampered.size() / 2] == 'A' ? 'B' : 'A';
  std::string blob = Base64Decode(*sealed);
  blob[4] = 9;
  struct Case {
    std::string text;
    std::string want;
  } cases[] = {
      {"VlRTMQE=", "error: 加密数据不完整"},               // magic and tag, nothing else
      {sealed->substr(0, 40), "error: 加密数据不完整"},    // 30 bytes: not even nonce and tag
      {sealed->substr(0, sealed->size() - 4), kWrongKey},  // cut inside the sealed bytes
      {tampered, kWrongKey},
      {Base64Encode(blob), "error: 不认识的密钥来源（标记 9）"},
  };
  for (const Case& c : cases) EXPECT_EQ(Outcome(sealer->Unseal(c.text)), c.want) << c.text;
}

TEST(SealTest, TheTagPicksTheSourceAndSealingFallsBack) {
  const auto tag2 = std::make_shared<const FixedSource>(2, 0x22, true);
  const auto tag3 = std::make_shared<const FixedSource>(3, 0x33, true);
  const auto unavailable = std::make_shared<const FixedSource>(4, 0x44, false);

  const TokenSealer fallback({unavailable, tag3});
  auto sealed = fallback.Seal(kToken);
  ASSERT_TRUE(sealed.ok());
  EXPECT_EQ(Base64Decode(*sealed).substr(0, 5), std::string("VTS1\x03"));

  // A sealer that knows tag 3 unseals it whatever its order; one that does not, cannot.
  EXPECT_EQ(Outcome(TokenSealer({tag2, tag3}).Unseal(*sealed)), kToken);
  EXPECT_EQ(Outcome(TokenSealer({tag2}).Unseal(*sealed)), "error: 不认识的密钥来源（标记 3）");
  // A source that has no key now says why.
  EXPECT_EQ(
      Outcome(TokenSealer({std::make_shared<const FixedSource>(3, 0x33, false)}).Unseal(*sealed)),
      "error: 取不到密钥: no key here");

  auto none = TokenSealer({unavailable}).Seal(kToken);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().message(), "加密 token: no key here");
}

}  // namespace
}  // namespace vantrel::config
