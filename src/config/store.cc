#include "config/store.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "base/files.h"
#include "base/text.h"
#include "base/xdg_dirs.h"
#include "config/yaml_codec.h"
#include "config/yaml_parse.h"

namespace vantrel::config {
namespace {

// The errors of reading a file of the folder, as ReadStoreFile gives them.
Error StoreFileError(const Error& err, std::string_view name) {
  if (err.As<TooLargeDetail>() != nullptr) {
    return Error::Wrap("解析 " + std::string(name) + ": ", err);
  }
  return err;
}

// Reads a file of the folder. missing is set when it does not exist; a file over the size limit
// is a parse error of that file.
Result<std::string> ReadStoreFile(const std::string& path, std::string_view name, bool* missing,
                                  std::uint64_t max_bytes = kMaxFileBytes) {
  *missing = false;
  auto content = ReadFile(path, max_bytes);
  if (content.ok()) return content;
  if (IsNotExist(content.error())) {
    *missing = true;
    return std::string();
  }
  return StoreFileError(content.error(), name);
}

// matched_repos.yml as the YAML reader's input, read straight into the parser's buffer a piece at
// a time: the file is large (thousands of items) and is read once at every start.
class MatchedFileInput : public YamlInput {
 public:
  explicit MatchedFileInput(FileReader* file) : file_(file) {}

  bool Read(unsigned char* buffer, std::size_t size, std::size_t* read) override {
    Result<std::size_t> n = file_->Read(reinterpret_cast<char*>(buffer), size);
    if (!n.ok()) return false;  // the reader keeps the error
    *read = *n;
    return true;
  }
  bool Rewind() override {
    rewind_error_ = file_->Rewind();
    return !rewind_error_;
  }
  const Err& rewind_error() const { return rewind_error_; }

 private:
  FileReader* file_;
  Err rewind_error_;
};

// tray_state.yml holds a few lines; it is read before anything else at start, so a file far
// larger than it can be is refused rather than read.
constexpr std::uint64_t kMaxTrayStateBytes = 64 << 10;

}  // namespace

Store::Store(std::string dir, std::shared_ptr<const TokenSealer> sealer, std::function<Time()> now)
    : dir_(std::move(dir)), sealer_(std::move(sealer)), now_(std::move(now)) {}

Result<Config> Store::Load() const {
  Config config = DefaultConfig();
  bool missing = false;
  auto content = ReadStoreFile(ConfigPath(), "config.yml", &missing);
  if (!content.ok()) return content.error();
  if (missing || TrimSpace(*content).empty()) return config;
  if (Err e = DecodeConfig(*content, &config)) return Error::Wrap("解析 config.yml: ", *e);
  normalize(config);
  return config;
}

Err Store::Save(Config& config) const {
  normalize(config);
  return AtomicWrite(ConfigPath(), EncodeConfig(config));
}

Result<std::string> Store::LoadToken() const {
  if (const char* env = std::getenv("GITEE_TOKEN"); env != nullptr) {
    const std::string_view token = TrimSpace(env);
    if (!token.empty()) return std::string(token);
  }
  bool missing = false;
  auto content = ReadStoreFile(CredentialsPath(), "credentials.yml", &missing);
  if (!content.ok()) return content.error();
  if (missing) return std::string();
  auto value = DecodeCredentials(*content);
  if (!value.ok()) return Error::Wrap("解析 credentials.yml: ", value.error());
  const std::string_view stored = TrimSpace(*value);
  if (stored.empty()) return std::string();
  auto unsealed = sealer_->Unseal(stored);
  if (!unsealed.ok()) return Error::Wrap("解密 credentials.yml: ", unsealed.error());
  if (*unsealed) return std::string(TrimSpace(**unsealed));
  return std::string(stored);  // not sealed: a token written in plain text
}

Err Store::SaveToken(std::string_view token) const {
  const std::string_view trimmed = TrimSpace(token);
  std::string sealed;
  if (!trimmed.empty()) {
    auto result = sealer_->Seal(trimmed);
    if (!result.ok()) return result.error();
    sealed = std::move(*result);
  }
  return AtomicWrite(CredentialsPath(), EncodeCredentials(sealed));
}

Err Store::ClearToken() const {
  const std::string path = CredentialsPath();
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return SysError("remove", path, errno);
  return std::nullopt;
}

Result<MatchedRepos> Store::LoadMatched() const {
  MatchedRepos matched;
  Result<FileReader> file = FileReader::Open(MatchedPath(), kMaxFileBytes);
  if (!file.ok()) {
    if (IsNotExist(file.error())) return matched;
    return StoreFileError(file.error(), "matched_repos.yml");
  }
  MatchedFileInput input(&*file);
  Err decoded = DecodeMatched(&input, &matched);
  // A file that cannot be read whole (too large, a read error) fails as such, whatever its
  // beginning held: the rest after the document is read too.
  if (Err e = file->Finish()) return StoreFileError(*e, "matched_repos.yml");
  if (input.rewind_error()) return *input.rewind_error();
  if (decoded) return Error::Wrap("解析 matched_repos.yml: ", *decoded);
  return matched;
}

Err Store::SaveMatched(MatchedRepos* record) const {
  MatchedRepos empty;
  MatchedRepos& matched = record != nullptr ? *record : empty;
  matched.updated_at = now_().Local();
  return AtomicWrite(MatchedPath(), EncodeMatched(matched));
}

Result<std::optional<TrayState>> Store::LoadTrayState() const {
  bool missing = false;
  auto content = ReadStoreFile(TrayStatePath(), "tray_state.yml", &missing, kMaxTrayStateBytes);
  if (!content.ok()) return content.error();
  if (missing) return std::optional<TrayState>();
  TrayState state;
  if (Err e = DecodeTrayState(*content, &state)) return Error::Wrap("解析 tray_state.yml: ", *e);
  return std::optional<TrayState>(std::move(state));
}

Err Store::SaveTrayState(const TrayState& state) const {
  return AtomicWrite(TrayStatePath(), EncodeTrayState(state));
}

Result<std::string> Dir() {
  if (const char* dir = std::getenv("VANTREL_CONFIG_DIR"); dir != nullptr && dir[0] != '\0') {
    return std::string(dir);
  }
  Result<std::string> config_home = XdgConfigHome();
  if (!config_home.ok()) return config_home.error();
  return *config_home + "/vantrel";
}

Result<Store> NewStore(std::shared_ptr<const TokenSealer> sealer) {
  auto dir = Dir();
  if (!dir.ok()) return dir.error();
  if (Err e = MakeDirs(*dir, 0700)) return *e;
  return Store(*dir, std::move(sealer));
}

}  // namespace vantrel::config
