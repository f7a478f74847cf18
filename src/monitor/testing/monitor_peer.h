// Test and benchmark access to the private steps and fields of a Monitor: the one way in besides
// its public operations. The steps take the lock themselves, as the run loop calls them; lock `mu`
// through Lock() before touching any field that the engine guards with it.
#ifndef VANTREL_MONITOR_TESTING_MONITOR_PEER_H_
#define VANTREL_MONITOR_TESTING_MONITOR_PEER_H_

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/timepoint.h"
#include "monitor/monitor.h"

namespace vantrel::monitor {

struct MonitorPeer {
  // ---- the run loop's steps ----
  static void reloadClient(Monitor& m) { m.reloadClient(); }
  static void validateAccount(Monitor& m, const Context& ctx) { m.validateAccount(ctx); }
  static void resetPollTimes(Monitor& m) { m.resetPollTimes(); }
  static void pollDue(Monitor& m, const Context& ctx, const Time& at) { m.pollDue(ctx, at); }
  static void fire(Monitor& m) { m.fire(); }
  static void runRefresh(Monitor& m, const Context& ctx) { m.runRefresh(ctx); }
  static void discover(Monitor& m, const Context& ctx) { m.discover(ctx); }
  static void loadMatchedCache(Monitor& m) { m.loadMatchedCache(); }
  static void buildCachedItems(Monitor& m) { m.buildCachedItems(); }
  static void refreshMatched(Monitor& m, const Context& ctx) { m.refreshMatched(ctx); }

  // ---- the fields ----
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
  // The update handler as installed (a copy, taken under the lock).
  static std::function<void(monitor::Snapshot)> onUpdate(Monitor& m) {
    std::lock_guard<std::mutex> lock(m.mu);
    return m.onUpdate;
  }
};

}  // namespace vantrel::monitor

#endif  // VANTREL_MONITOR_TESTING_MONITOR_PEER_H_
