// A sealing key source that stands for the desktop's Secret Service in tests: it answers with its
// key, fails the way a service that did not answer in time fails, or takes the call and keeps it
// waiting at a gate (a prompt nobody answers) until the test opens the gate.
#ifndef VANTREL_CONFIG_TESTING_GATED_KEY_SOURCE_H_
#define VANTREL_CONFIG_TESTING_GATED_KEY_SOURCE_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "base/error.h"
#include "config/seal.h"

namespace vantrel::testing {

class GatedKeySource : public config::SealKeySource {
 public:
  enum class Mode { kAnswer, kSilent, kHold };

  static constexpr std::uint8_t kTag = 9;
  // What a token read gives while the source is silent.
  static constexpr char kSilentText[] = "secret service: the Secret Service did not answer in time";

  GatedKeySource() {
    for (std::size_t i = 0; i < config::SealKey::kSize; ++i) {
      key_.data()[i] = static_cast<unsigned char>(i * 7 + 1);
    }
  }

  std::uint8_t Tag() const override { return kTag; }
  Result<config::SealKey> Key(bool /*create*/) const override {
    std::unique_lock<std::mutex> lock(mu_);
    ++calls_;
    cv_.notify_all();
    cv_.wait(lock, [&] { return mode_ != Mode::kHold; });
    if (mode_ == Mode::kSilent) return Error(kSilentText);
    return key_;
  }

  // From now on every call answers, fails as silent, or waits; waiting calls go on with the new
  // mode.
  void Set(Mode mode) {
    std::lock_guard<std::mutex> lock(mu_);
    mode_ = mode;
    cv_.notify_all();
  }
  int calls() const {
    std::lock_guard<std::mutex> lock(mu_);
    return calls_;
  }
  // Waits until more than `seen` calls have arrived; false after a generous bound.
  bool WaitForCallsAbove(int seen) const {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::seconds(20), [&] { return calls_ > seen; });
  }

 private:
  config::SealKey key_;
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  Mode mode_ = Mode::kAnswer;  // REQUIRES: mu_ held
  mutable int calls_ = 0;      // REQUIRES: mu_ held
};

// A sealer whose only key source is `source`.
inline std::shared_ptr<const config::TokenSealer> SealerOf(
    std::shared_ptr<const GatedKeySource> source) {
  return std::make_shared<const config::TokenSealer>(
      std::vector<std::shared_ptr<const config::SealKeySource>>{std::move(source)});
}

}  // namespace vantrel::testing

#endif  // VANTREL_CONFIG_TESTING_GATED_KEY_SOURCE_H_
