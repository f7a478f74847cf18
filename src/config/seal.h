// Sealing of the personal access token, so that credentials.yml never holds it in the clear.
//
// A sealed token is the standard base64 text of: the magic prefix "VTS1", one byte naming the key
// source, a 24-byte nonce and the token encrypted with that key (libsodium's crypto_secretbox).
// Key sources are tried in order when sealing; when unsealing, the tag picks the source. The key
// file source keeps 32 random bytes in $XDG_DATA_HOME/vantrel/seal.key (default
// ~/.local/share/vantrel/seal.key, file 0600, folder 0700) and mixes them with /etc/machine-id, so
// a copy of the file does not unseal the token on another machine.
#ifndef VANTREL_CONFIG_SEAL_H_
#define VANTREL_CONFIG_SEAL_H_

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace vantrel::config {

// A 32-byte secret key, wiped when destroyed.
class SealKey {
 public:
  static constexpr std::size_t kSize = 32;
  SealKey() = default;
  SealKey(const SealKey& other) = default;
  SealKey& operator=(const SealKey& other) = default;
  ~SealKey();

  unsigned char* data() { return bytes_.data(); }
  const unsigned char* data() const { return bytes_.data(); }

 private:
  std::array<unsigned char, kSize> bytes_{};
};

// Where a sealing key comes from. Implementations are immutable and safe to share.
class SealKeySource {
 public:
  virtual ~SealKeySource() = default;
  // The byte that names this source inside a sealed token.
  virtual std::uint8_t Tag() const = 0;
  // The key; when none exists yet, create makes one (sealing) and otherwise it is an error
  // (unsealing).
  virtual Result<SealKey> Key(bool create) const = 0;
};

struct KeyFileOptions {
  // Empty: $XDG_DATA_HOME/vantrel/seal.key, else ~/.local/share/vantrel/seal.key, looked up on
  // each use.
  std::string key_path;
  // A machine without this file seals with the key file alone.
  std::string machine_id_path = "/etc/machine-id";
};

// The per-user key file, mixed with the machine's identity.
class KeyFileSource : public SealKeySource {
 public:
  static constexpr std::uint8_t kTag = 1;

  explicit KeyFileSource(KeyFileOptions options) : options_(std::move(options)) {}
  std::uint8_t Tag() const override { return kTag; }
  Result<SealKey> Key(bool create) const override;

  // The path the key file has for the current environment.
  Result<std::string> KeyPath() const;

 private:
  KeyFileOptions options_;
};

class TokenSealer {
 public:
  explicit TokenSealer(std::vector<std::shared_ptr<const SealKeySource>> sources);

  // The sealed, base64-encoded form of token, made with the first source that yields a key.
  Result<std::string> Seal(std::string_view token) const;
  // The token inside a sealed text. Nothing when the text is not a sealed token: not base64, or
  // without the magic prefix (such a text is meant as the token itself). A text that carries the
  // magic prefix but does not unseal here is an error that says why: cut short, a key source this
  // sealer does not have, a key that cannot be had (the Secret Service did not answer, the key is
  // lost), or another key than the one it was sealed with (another user, another machine).
  Result<std::optional<std::string>> Unseal(std::string_view text) const;

 private:
  std::vector<std::shared_ptr<const SealKeySource>> sources_;
  bool ready_;  // libsodium initialised
};

// The sealer of a normal run: the key file with its default location and /etc/machine-id.
std::shared_ptr<const TokenSealer> DefaultTokenSealer();

}  // namespace vantrel::config

#endif  // VANTREL_CONFIG_SEAL_H_
