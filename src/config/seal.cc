#include "config/seal.h"

#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>

#include "base/files.h"
#include "base/text.h"
#include "base/xdg_dirs.h"

namespace vantrel::config {
namespace {

constexpr std::string_view kMagic = "VTS1";
constexpr std::string_view kDerivationLabel = "vantrel token seal v1\n";

Result<std::string> MachineId(const std::string& path) {
  auto content = ReadFile(path, 4096);
  if (!content.ok()) {
    if (IsNotExist(content.error())) return std::string();
    return content.error();
  }
  return std::string(TrimSpace(*content));
}

// Writes a fresh random key to path unless a key is already there; either way the key file exists
// afterwards (whoever came first wins).
Err CreateKeyFile(const std::string& path) {
  const std::string dir = ParentDir(path);
  if (Err e = MakeDirs(dir, 0700)) return e;
  std::string tmp = path + ".XXXXXX";
  const int fd = ::mkstemp(tmp.data());  // owner-only
  if (fd < 0) return SysError("create", tmp, errno);
  SealKey key;
  randombytes_buf(key.data(), SealKey::kSize);
  const auto fail = [&](std::string_view op, int errnum) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return SysError(op, tmp, errnum);
  };
  if (::write(fd, key.data(), SealKey::kSize) != static_cast<ssize_t>(SealKey::kSize)) {
    return fail("write", errno);
  }
  if (::fsync(fd) != 0) return fail("sync", errno);
  ::close(fd);
  // link() never replaces: a key made meanwhile by another process stays.
  const int linked = ::link(tmp.c_str(), path.c_str());
  const int errnum = errno;
  ::unlink(tmp.c_str());
  if (linked != 0 && errnum != EEXIST) return SysError("link", tmp + " " + path, errnum);
  return std::nullopt;
}

}  // namespace

SealKey::~SealKey() { sodium_memzero(bytes_.data(), bytes_.size()); }

Result<std::string> KeyFileSource::KeyPath() const {
  if (!options_.key_path.empty()) return options_.key_path;
  auto data_home = XdgDataHome();
  if (!data_home.ok()) return data_home.error();
  return *data_home + "/vantrel/seal.key";
}

Result<SealKey> KeyFileSource::Key(bool create) const {
  auto path = KeyPath();
  if (!path.ok()) return path.error();
  auto content = ReadFile(*path, 1024);
  if (!content.ok() && create && IsNotExist(content.error())) {
    if (Err e = CreateKeyFile(*path)) return *e;
    content = ReadFile(*path, 1024);
  }
  if (!content.ok()) return content.error();
  if (content->size() != SealKey::kSize) {
    sodium_memzero(content->data(), content->size());
    return Error("密钥文件损坏（应为 32 字节）: " + *path);
  }
  auto machine_id = MachineId(options_.machine_id_path);
  if (!machine_id.ok()) {
    sodium_memzero(content->data(), content->size());
    return machine_id.error();
  }
  const std::string input = std::string(kDerivationLabel) + *machine_id;
  SealKey key;
  crypto_generichash(key.data(), SealKey::kSize,
                     reinterpret_cast<const unsigned char*>(input.data()), input.size(),
                     reinterpret_cast<const unsigned char*>(content->data()), content->size());
  sodium_memzero(content->data(), content->size());
  return key;
}

TokenSealer::TokenSealer(std::vector<std::shared_ptr<const SealKeySource>> sources)
    : sources_(std::move(sources)), ready_(sodium_init() >= 0) {}

Result<std::string> TokenSealer::Seal(std::string_view token) const {
  if (!ready_) return Error("加密 token: libsodium 初始化失败");
  std::optional<Error> last_error;
  for (const auto& source : sources_) {
    auto key = source->Key(/*create=*/true);
    if (!key.ok()) {
      last_error = key.error();
      continue;
    }
    std::string blob(kMagic);
    blob += static_cast<char>(source->Tag());
    const std::size_t nonce_at = blob.size();
    blob.resize(nonce_at + crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + token.size());
    auto* bytes = reinterpret_cast<unsigned char*>(blob.data());
    randombytes_buf(bytes + nonce_at, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(bytes + nonce_at + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(token.data()), token.size(),
                          bytes + nonce_at, key->data());
    std::string text(sodium_base64_encoded_len(blob.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes, blob.size(), sodium_base64_VARIANT_ORIGINAL);
    text.resize(text.size() - 1);  // the terminating NUL
    return text;
  }
  if (last_error) return Error::Wrap("加密 token: ", *last_error);
  return Error("加密 token: 没有可用的密钥");
}

Result<std::optional<std::string>> TokenSealer::Unseal(std::string_view text) const {
  using Unsealed = std::optional<std::string>;
  if (text.empty()) return Unsealed();
  std::string blob(text.size(), '\0');
  std::size_t blob_size = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(blob.data()), blob.size(), text.data(),
                        text.size(), nullptr, &blob_size, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return Unsealed();
  }
  blob.resize(blob_size);
  if (!blob.starts_with(kMagic)) return Unsealed();
  // From here on the text is a sealed token of ours: failing to unseal it is an error, never a
  // reason to take the sealed text for the token.
  if (!ready_) return Error("libsodium 初始化失败");
  const std::size_t header = kMagic.size() + 1 + crypto_secretbox_NONCEBYTES;
  if (blob.size() < header + crypto_secretbox_MACBYTES) return Error("加密数据不完整");
  const auto tag = static_cast<std::uint8_t>(blob[kMagic.size()]);
  for (const auto& source : sources_) {
    if (source->Tag() != tag) continue;
    auto key = source->Key(/*create=*/false);
    if (!key.ok()) return Error::Wrap("取不到密钥: ", key.error());
    const auto* bytes = reinterpret_cast<const unsigned char*>(blob.data());
    const std::size_t sealed_size = blob.size() - header;
    std::string token(sealed_size - crypto_secretbox_MACBYTES, '\0');
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(token.data()), bytes + header,
                                   sealed_size, bytes + kMagic.size() + 1, key->data()) != 0) {
      return Error(
          "本机的密钥解不开这个 "
          "token（它来自其他机器或其他用户、密钥已更换或内容已损坏），请重新登录");
    }
    return Unsealed(std::move(token));
  }
  return Error("不认识的密钥来源（标记 " + std::to_string(tag) + "）");
}

std::shared_ptr<const TokenSealer> DefaultTokenSealer() {
  return std::make_shared<const TokenSealer>(std::vector<std::shared_ptr<const SealKeySource>>{
      std::make_shared<const KeyFileSource>(KeyFileOptions{})});
}

}  // namespace vantrel::config
