// Test and benchmark access to the private steps and fields of a Monitor: the one way in besides
// its public operations. The steps take the lock themselves, as the run loop calls them; lock `mu_`
// through Lock() before touching any field that the engine guards with it.
#ifndef VANTREL_MONITOR_TESTING_MONITOR_PEER_H_
#define VANTREL_MONITOR_TESTING_MONITOR_PEER_H_

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/mutex.h"
#include "base/timepoint.h"
#include "monitor/monitor.h"

namespace vantrel::monitor {

struct MonitorPeer {
  // ---- the run loop's steps ----
  static void ReloadClient(Monitor& m) { m.ReloadClient(); }
  static void ValidateAccount(Monitor& m, const Context& ctx) { m.ValidateAccount(ctx); }
  static void ResetPollTimes(Monitor& m) { m.ResetPollTimes(); }
  static void PollDue(Monitor& m, const Context& ctx, const Time& at) { m.PollDue(ctx, at); }
  static void Fire(Monitor& m) { m.Fire(); }
  static void NoteSnoozeEnds(Monitor& m) { m.NoteSnoozeEnds(); }
  static void RunRefresh(Monitor& m, const Context& ctx) { m.RunRefresh(ctx); }
  static void Discover(Monitor& m, const Context& ctx) { m.Discover(ctx); }
  static void LoadMatchedCache(Monitor& m) { m.LoadMatchedCache(); }
  static void BuildCachedItems(Monitor& m) { m.BuildCachedItems(); }
  static void RefreshMatched(Monitor& m, const Context& ctx) { m.RefreshMatched(ctx); }

  // ---- the fields ----
  [[nodiscard]] static std::unique_lock<Mutex> Lock(Monitor& m) {
    return std::unique_lock<Mutex>(m.mu_);
  }
  static std::vector<std::shared_ptr<Item>>& items(Monitor& m) { return m.items_; }
  static std::vector<RepoError>& repo_errs(Monitor& m) { return m.repo_errs_; }
  static std::vector<config::Repo>& pat_repos(Monitor& m) { return m.pat_repos_; }
  static std::vector<RepoError>& pat_errs(Monitor& m) { return m.pat_errs_; }
  static std::vector<config::RepoDiscovery>& discs(Monitor& m) { return m.discs_; }
  static std::vector<config::CachedItem>& item_cache(Monitor& m) { return m.item_cache_; }
  static std::string& account(Monitor& m) { return m.account_; }
  static std::string& last_error(Monitor& m) { return m.last_error_; }
  static bool& changed(Monitor& m) { return m.changed_; }
  static bool& refreshing(Monitor& m) { return m.refreshing_; }
  static Time& next_refresh(Monitor& m) { return m.next_refresh_; }
  static Time& last_refresh(Monitor& m) { return m.last_refresh_; }
  static std::optional<giteego::Client>& client(Monitor& m) { return m.client_; }
  static const WakeSignal& wake(Monitor& m) { return m.wake_; }
  // The update handler as installed (a copy, taken under the lock).
  static std::function<void(monitor::Snapshot)> on_update(Monitor& m) {
    MutexLock lock(m.mu_);
    return m.on_update_;
  }
};

}  // namespace vantrel::monitor

#endif  // VANTREL_MONITOR_TESTING_MONITOR_PEER_H_
