// The configuration folder and its files: config.yml (the settings), credentials.yml (the sealed
// personal access token), matched_repos.yml (the matched cache) and tray_state.yml (what the tray
// showed last).
//
// Store holds no lock and no cached content: every operation goes to the disk. A file is only ever
// replaced whole (AtomicWrite), so readers see the old or the new file, never a partial one; the
// same file must not be written by two tasks at once.
#ifndef VANTREL_CONFIG_STORE_H_
#define VANTREL_CONFIG_STORE_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/timepoint.h"
#include "config/config.h"
#include "config/seal.h"

namespace vantrel::config {

// Files larger than this are refused when read (the matched cache of thousands of repositories
// stays far below it).
inline constexpr std::uint64_t kMaxFileBytes = 64ull << 20;

class Store {
 public:
  // A store for the folder dir (which must exist), sealing tokens with sealer and stamping the
  // matched cache with now().
  Store(std::string dir, std::shared_ptr<const TokenSealer> sealer,
        std::function<Time()> now = &Time::Now);

  const std::string& dir() const { return dir_; }

  // The settings: the defaults when config.yml is missing or blank, else the file over the
  // defaults, normalized. Parse errors read "解析 config.yml: …"; other read errors come as they
  // are.
  Result<Config> Load() const;
  // Normalizes config (the caller's record changes too) and replaces config.yml.
  Err Save(Config& config) const;

  // The token: $GITEE_TOKEN when it holds more than blanks, else the unsealed token of
  // credentials.yml, else "". A value that is not a sealed token (not base64, or without the
  // sealer's magic prefix) is taken as the token itself, so a token written in plain text is read;
  // a sealed token that does not unseal here is the error "解密 credentials.yml: <why>".
  Result<std::string> LoadToken() const;
  // Seals the trimmed token and replaces credentials.yml; an empty token leaves the key out.
  Err SaveToken(std::string_view token) const;
  // Deletes credentials.yml; a missing file is no error.
  Err ClearToken() const;

  // The matched cache; empty when matched_repos.yml is missing.
  Result<MatchedRepos> LoadMatched() const;
  // Stamps updated_at with the current local time (record may be null: an empty cache is written)
  // and replaces matched_repos.yml.
  Err SaveMatched(MatchedRepos* record) const;

  // What the tray showed last; nullopt when tray_state.yml is missing.
  Result<std::optional<TrayState>> LoadTrayState() const;
  // Replaces tray_state.yml.
  Err SaveTrayState(const TrayState& state) const;

  std::string ConfigPath() const { return dir_ + "/config.yml"; }
  std::string CredentialsPath() const { return dir_ + "/credentials.yml"; }
  std::string MatchedPath() const { return dir_ + "/matched_repos.yml"; }
  std::string TrayStatePath() const { return dir_ + "/tray_state.yml"; }

 private:
  std::string dir_;
  std::shared_ptr<const TokenSealer> sealer_;
  std::function<Time()> now_;
};

// The configuration folder: $VANTREL_CONFIG_DIR when set and not empty (as it is), else
// $XDG_CONFIG_HOME/vantrel, else ~/.config/vantrel.
Result<std::string> Dir();

// Creates the configuration folder (and missing parents) owner-only and returns its store,
// sealing tokens with sealer. The program passes the desktop sealer (secret_service_source.h), so
// that every process of a user reads the tokens the others saved; the default keeps to the key
// file.
Result<Store> NewStore(std::shared_ptr<const TokenSealer> sealer = DefaultTokenSealer());

}  // namespace vantrel::config

#endif  // VANTREL_CONFIG_STORE_H_
