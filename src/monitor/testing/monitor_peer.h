// Test access to the private fields of a Monitor. Lock `mu` through Lock() before touching any
// field that the engine guards with it.
#ifndef VANTREL_MONITOR_TESTING_MONITOR_PEER_H_
#define VANTREL_MONITOR_TESTING_MONITOR_PEER_H_

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "monitor/monitor.h"

namespace vantrel::monitor {

struct MonitorPeer {
  [[nodiscard]] static std::unique_lock<std::mutex> Lock(Monitor& m) {
    return std::unique_lock<std::mutex>(m.mu);
  }
  static std::vector<std::shared_ptr<Item>>& items(Monitor& m) { return m.items; }
  static std::vector<RepoError>& repoErrs(Monitor& m) { return m.repoErrs; }
  static std::vector<config::Repo>& patRepos(Monitor& m) { return m.patRepos; }
  static std::vector<RepoError>& patErrs(Monitor& m) { return m.patErrs; }
  static std::vector<config::RepoDiscovery>& discs(Monitor& m) { return m.discs; }
  static std::vector<config::CachedItem>& itemCache(Monitor& m) { return m.itemCache; }
  static std::string& account(Monitor& m) { return m.account; }
  static std::string& lastError(Monitor& m) { return m.lastError; }
  static bool& changed(Monitor& m) { return m.changed; }
  static bool& refreshing(Monitor& m) { return m.refreshing; }
  static Time& nextRefresh(Monitor& m) { return m.nextRefresh; }
  static Time& lastRefresh(Monitor& m) { return m.lastRefresh; }
  static std::optional<giteego::Client>& client(Monitor& m) { return m.client; }
  static const WakeSignal& wake(Monitor& m) { return m.wake; }
};

}  // namespace vantrel::monitor

#endif  // VANTREL_MONITOR_TESTING_MONITOR_PEER_H_
