// The matches of a namespace whose listing failed: a failed listing (offline, a 5xx, a 401) says
// nothing about which repositories the namespace holds, so what its last listing found stays
// watched, with its items and cached builds, until a listing succeeds again.
#ifndef VANTREL_MONITOR_KEPT_MATCHES_H_
#define VANTREL_MONITOR_KEPT_MATCHES_H_

#include <string>
#include <vector>

#include "config/config.h"

namespace vantrel::monitor {

// The repositories of `previous` (the matches of the last expansion) whose owner is among
// `failed_owners` and that one of that owner's current `patterns` still selects, each with the
// ref of the first such pattern. A repository of a namespace that no pattern names (an
// enterprise's listing holds its organisations' repositories, each filed under its organisation)
// is kept when a pattern of any failed owner selects it. Explicit repositories (`repos`) and keys
// in `matched` (what this expansion found) are left out, as is a second entry of one key. Keeps the
// order of `previous`.
std::vector<config::Repo> KeptMatches(const std::vector<std::string>& failed_owners,
                                      const std::vector<config::Repo>& previous,
                                      const std::vector<config::Repo>& repos,
                                      const std::vector<config::Repo>& patterns,
                                      const std::vector<config::Repo>& matched);

}  // namespace vantrel::monitor

#endif  // VANTREL_MONITOR_KEPT_MATCHES_H_
