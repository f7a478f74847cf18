/*
 * Turns a comma-separated list of names into fault kinds and draws faults from them at random.
 * ParseFaultKinds compares with what FaultName returns, so each name is spelled in one place.
 */
#include "faults.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

namespace vantrel::sim {

std::string_view FaultName(FaultKind kind) {
  switch (kind) {
    case FaultKind::kServerError:
      return "5xx";
    case FaultKind::kReset:
      return "reset";
    case FaultKind::kSlow:
      return "slow";
    case FaultKind::kRateLimit:
      return "429";
  }
  return "";
}

std::optional<std::vector<FaultKind>> ParseFaultKinds(std::string_view list) {
  std::vector<FaultKind> kinds;
  while (true) {
    const auto comma = list.find(',');
    const std::string_view name = list.substr(0, comma);
    const auto known = {FaultKind::kServerError, FaultKind::kReset, FaultKind::kSlow,
                        FaultKind::kRateLimit};
    const auto kind =
        std::find_if(known.begin(), known.end(), [&](FaultKind k) { return FaultName(k) == name; });
    if (kind == known.end()) return std::nullopt;  // also an empty name
    // Repeats are kept and weigh in the draw: "slow,slow,429" makes slow come up two times in
    // three.
    kinds.push_back(*kind);
    if (comma == std::string_view::npos) return kinds;
    list.remove_prefix(comma + 1);
  }
}

// random_ is seeded from options_, not from the moved-from parameter, so options_ has to be
// initialised first.
FaultPlan::FaultPlan(FaultOptions options) : options_(std::move(options)), random_(options_.seed) {}

std::optional<Fault> FaultPlan::Next() {
  // Returning here for an empty list also keeps pick from getting 0, where n - 1 would wrap round.
  if (options_.rate <= 0 || options_.kinds.empty()) return std::nullopt;
  // The draw lies in [0, 1), so a rate of 0.25 gives a fault about one time in four and a rate of
  // 1 every time.
  if (std::uniform_real_distribution<double>(0, 1)(random_) >= options_.rate) return std::nullopt;
  const auto pick = [&](std::size_t n) {
    return static_cast<std::size_t>(std::uniform_int_distribution<std::size_t>(0, n - 1)(random_));
  };
  Fault fault{options_.kinds[pick(options_.kinds.size())]};
  if (fault.kind == FaultKind::kServerError) {
    static constexpr int kStatuses[] = {500, 502, 503, 504};
    fault.status = kStatuses[pick(std::size(kStatuses))];
  }
  return fault;
}

}  // namespace vantrel::sim
