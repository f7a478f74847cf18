// Injected faults: a share of the requests (the rate) gets one of the enabled kinds, drawn from a
// seeded generator, so a run with the same seed and the same order of requests faults the same
// requests.
#ifndef VANTREL_TOOLS_GITEE_SIM_FAULTS_H_
#define VANTREL_TOOLS_GITEE_SIM_FAULTS_H_

#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <string_view>
#include <vector>

namespace vantrel::sim {

enum class FaultKind {
  kServerError,  // 500, 502, 503 or 504 with Gitee's body
  kReset,        // the connection closes without an answer
  kSlow,         // the answer comes after FaultOptions::slow
  kRateLimit,    // 429 with Retry-After and the X-RateLimit headers (not among the defaults)
};

struct FaultOptions {
  double rate = 0;  // 0 … 1
  std::vector<FaultKind> kinds = {FaultKind::kServerError, FaultKind::kReset, FaultKind::kSlow};
  std::chrono::milliseconds slow{5000};
  std::uint64_t seed = 1;
};

struct Fault {
  FaultKind kind;
  int status = 0;  // for kServerError
};

// "5xx", "reset", "slow", "429".
std::string_view FaultName(FaultKind kind);
// A comma-separated list of fault names; nullopt when a name is unknown or the list is empty.
std::optional<std::vector<FaultKind>> ParseFaultKinds(std::string_view list);

// Not thread-safe: its owner serialises the calls.
class FaultPlan {
 public:
  explicit FaultPlan(FaultOptions options);

  // The fault for the next request, or nullopt for a normal answer.
  std::optional<Fault> Next();
  void SetRate(double rate) { options_.rate = rate; }
  const FaultOptions& options() const { return options_; }

 private:
  FaultOptions options_;
  std::mt19937_64 random_;
};

}  // namespace vantrel::sim

#endif  // VANTREL_TOOLS_GITEE_SIM_FAULTS_H_
