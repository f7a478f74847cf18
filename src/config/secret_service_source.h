// The sealing key kept in the desktop's Secret Service (GNOME Keyring, KWallet, KeePassXC…) as an
// item with the attribute application=vantrel in the default collection.
//
// The Secret Service can stay silent for ever (an unlock or "new keyring" prompt nobody answers),
// and the token is read at every step of a refresh: every call to it is asynchronous on a private
// main context of the calling thread and is cancelled after a bound (one second by default). A
// silent or absent service is an error, so that sealing falls back to the next source. The key is
// kept in memory once obtained.
#ifndef VANTREL_CONFIG_SECRET_SERVICE_SOURCE_H_
#define VANTREL_CONFIG_SECRET_SERVICE_SOURCE_H_

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "base/mutex.h"
#include "base/thread_annotations.h"
#include "config/seal.h"

namespace vantrel::config {

class SecretServiceSource : public SealKeySource {
 public:
  static constexpr std::uint8_t kTag = 2;

  using Clock = std::chrono::steady_clock;

  // bound: how long one call may wait for the service. pause: after a call that failed (the
  // service did not answer or is absent), how long that error is given again without asking —
  // the token is read often, and each unanswered call is a wait of `bound`. now: the clock.
  explicit SecretServiceSource(std::chrono::milliseconds bound = std::chrono::seconds(1),
                               std::chrono::milliseconds pause = std::chrono::seconds(30),
                               std::function<Clock::time_point()> now = Clock::now)
      : bound_(bound), pause_(pause), now_(std::move(now)) {}
  std::uint8_t Tag() const override { return kTag; }
  Result<SealKey> Key(bool create) const override EXCLUDES(mu_);

 private:
  struct Failure {
    Clock::time_point at;
    Error error;
  };

  const std::chrono::milliseconds bound_;
  const std::chrono::milliseconds pause_;
  const std::function<Clock::time_point()> now_;
  // Held for a whole call, so that concurrent calls ask the service once.
  mutable Mutex mu_;
  mutable std::optional<SealKey> cached_ GUARDED_BY(mu_);
  mutable std::optional<Failure> failed_ GUARDED_BY(mu_);  // the last failed call
};

// The sealer of a desktop session: the Secret Service first, the key file when it does not
// answer. Unsealing takes the source the sealed token names.
std::shared_ptr<const TokenSealer> DesktopTokenSealer();

}  // namespace vantrel::config

#endif  // VANTREL_CONFIG_SECRET_SERVICE_SOURCE_H_
