// The monitor engine: everything the application knows about the watched pipelines, guarded by
// one lock, and the operations on it.
//
// Locking: `mu_` guards every field below marked GUARDED_BY(mu_), and every non-identity field of
// every Item reachable from `items_` (item.h; not annotated, as an Item does not know the engine).
// Operations whose name ends in "Locked" expect `mu_` held by the caller and work in memory only.
// `mu_` is never held during a network request, a read of the token (a file read that may wait for
// the desktop's Secret Service), a file write, a notification or a call of the update handler, and
// no other lock is taken while it is held.
//
// The token: every step that needs it reads it through the store before taking `mu_` and keeps
// what it found (`token_stored_`), so the snapshot answers from memory. A token that exists but
// cannot be read now (its key is not to be had: the Secret Service did not answer, or is paused
// after such a failure) is not "no token": the engine keeps its client, account, items and
// matched cache as they are and `last_error_` says why. Only a missing or empty token clears them.
//
// The operations are spread over files by subject: monitor.cc (creation, client and account,
// push and snapshot), poll.cc (poll pass and notifications), history.cc (build history), and the
// run loop, discovery, matched cache and reload in files of their own. Tests reach the private
// steps and fields through MonitorPeer (monitor/testing/monitor_peer.h).
#ifndef VANTREL_MONITOR_MONITOR_H_
#define VANTREL_MONITOR_MONITOR_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/mutex.h"
#include "base/thread_annotations.h"
#include "base/ticker.h"
#include "base/timepoint.h"
#include "config/config.h"
#include "config/store.h"
#include "giteego/client.h"
#include "monitor/item.h"
#include "monitor/notifier.h"
#include "monitor/repo_error.h"
#include "monitor/snapshot.h"
#include "monitor/wake.h"

namespace vantrel::monitor {

// How many polls of one pass (and listings of one discovery) run at the same time.
inline constexpr std::size_t kMaxConcurrentRequests = 6;

// One desktop notification decided by a poll, raised after the pass.
struct PendingNotify {
  std::string title;
  std::string body;
  std::string key;  // the item's

  friend bool operator==(const PendingNotify&, const PendingNotify&) = default;
};

// Knobs that tests and benchmarks turn; the defaults are what the program uses.
struct MonitorOptions {
  // The current time, asked whenever the engine needs it (local time in the program).
  std::function<Time()> clock = &Time::Now;
  // Makes the run loop's 500 ms tick (on the steady clock in the program).
  TickerFactory new_ticker = &NewSteadyTicker;
  // Passed to every API client the engine makes.
  giteego::ClientOptions client_options;
  // The limit of one build history request, independent of the run loop.
  std::chrono::milliseconds history_timeout = std::chrono::seconds(30);
  // Reads the matched cache when Run starts, without the lock; empty: the store's LoadMatched.
  // The program reads the file ahead, while the shell starts (CacheReadAhead).
  std::function<Result<config::MatchedRepos>()> load_matched;
};

class Monitor {
 public:
  // The engine of a tray application: no client, no update handler, empty lists. A null
  // configuration counts as the default one; a null notifier raises nothing.
  Monitor(std::shared_ptr<const config::Store> store, std::shared_ptr<const config::Config> cfg,
          std::shared_ptr<Notifier> notifier, MonitorOptions options = {});
  Monitor(const Monitor&) = delete;
  Monitor& operator=(const Monitor&) = delete;

  // ---- Operations for the rest of the program ----

  // Installs the receiver of every push (called once, before Run).
  void SetUpdateHandler(std::function<void(monitor::Snapshot)> handler) EXCLUDES(mu_);
  // The current state, ordered for display. Callable from any thread, also from the handler;
  // answers from memory (the token as the engine last read it), never waiting for a file or the
  // Secret Service.
  monitor::Snapshot Snapshot() EXCLUDES(mu_);
  // The latest `count` builds (1 to 20, else 5) of the item with this key, newest first. The key
  // need not belong to a monitored item. The request is bounded by its own limit and ends, too,
  // when `parent` (the caller's, not the run loop's) is cancelled.
  Result<std::vector<config::BuildInfo>> HistoryForKey(
      std::string_view key, std::int64_t count, const Context& parent = Context::Background())
      EXCLUDES(mu_);
  // Asks the run loop for a full refresh; never blocks, takes no lock.
  void Refresh() const { wake_.Send(); }

  // Run loop, single-item refresh and reload of the settings (run.cc, reload.cc).
  void Run(const Context& ctx) EXCLUDES(mu_);
  void RefreshItem(std::string_view key) EXCLUDES(mu_);
  // Takes cfg as the settings from now on; cfg must not be changed afterwards. Settings that
  // differ only in the muted pipelines take effect at once, with a push and without a refresh.
  void ReloadConfig(std::shared_ptr<const config::Config> cfg) EXCLUDES(mu_);

 private:
  friend struct MonitorPeer;

  // The stored token as one read of the store found it.
  struct StoredToken {
    std::string value;         // "" when there is none, or it cannot be read
    std::optional<Error> err;  // why a token that exists cannot be read now
  };

  // Reads the token through the store. Unsealing it may ask the desktop's Secret Service
  // (bounded, and not again for a while after it failed to answer): never called with mu_ held.
  StoredToken ReadToken() const EXCLUDES(mu_);
  // Keeps what a read of the token found: whether a token is stored, and for one that cannot be
  // read, the reason in last_error_.
  void NoteTokenLocked(const StoredToken& token) REQUIRES(mu_);

  // Makes a client from the stored token and the configured hosts (also for an empty token); while
  // the token cannot be read, the token of the current client stays in use.
  void ReloadClient() EXCLUDES(mu_);
  // Checks the token's account; sets `account_` and `last_error_`.
  void ValidateAccount(const Context& ctx) EXCLUDES(mu_);
  // Makes every item due now and sets `next_refresh_` to now.
  void ResetPollTimes() EXCLUDES(mu_);

  // One poll pass over the items due at `now` (poll.cc).
  void PollDue(const Context& ctx, const Time& now) EXCLUDES(mu_);
  // Polls one item with the pass's client and settings; the notification it decides, if any.
  std::optional<PendingNotify> PollItem(const Context& ctx,
                                        const std::optional<giteego::Client>& client,
                                        const config::Config& settings,
                                        const std::shared_ptr<Item>& item) EXCLUDES(mu_);

  // Pushes a snapshot to the update handler when something changed since the last push. Must
  // be called without `mu_` held.
  void Fire() EXCLUDES(mu_);

  // Full refresh, discovery and matched cache (run.cc, discover.cc, matched_cache.cc). A full
  // refresh asked for (at start, by the user, after new settings or a new token) polls every
  // item; the idle check's timed one polls only the items that are due.
  enum class RefreshKind { kAll, kTimed };
  void RunRefresh(const Context& ctx, RefreshKind kind = RefreshKind::kAll) EXCLUDES(mu_);
  // Whether the idle check is on and its last full refresh began 30 minutes ago or more.
  bool IdleRefreshDue() const EXCLUDES(mu_);
  void SetRefreshing(bool on) EXCLUDES(mu_);
  void Discover(const Context& ctx) EXCLUDES(mu_);
  void LoadMatchedCache() EXCLUDES(mu_);
  void BuildCachedItems() EXCLUDES(mu_);
  void RefreshMatched(const Context& ctx) EXCLUDES(mu_);

  // The current state as a snapshot, numbered.
  monitor::Snapshot SnapshotLocked() REQUIRES(mu_);
  // Marks the engine changed once a snooze has ended since the last snapshot, so that the next
  // push shows the pipeline unmuted.
  void NoteSnoozeEnds() EXCLUDES(mu_);
  // Whether a token is known: an account is signed in, or the last read of the store found a
  // token (also one that could not be read).
  bool TokenSetLocked() const REQUIRES(mu_);
  // The matched cache record composed from the current state.
  config::MatchedRepos MatchedRecordLocked() const REQUIRES(mu_);
  // The earliest scheduled poll of any item; zero when none is scheduled.
  Time EarliestPollLocked() const REQUIRES(mu_);
  // While the idle check is on (interval > 0): gives every idle item and every item without a
  // build that has no poll scheduled its next slot (schedule.h).
  void ScheduleIdleLocked(std::chrono::seconds interval) REQUIRES(mu_);

  // The current time from the engine's clock.
  Time Now() const { return options_.clock(); }

  mutable Mutex mu_;
  // Fixed at creation; read without the lock.
  const std::shared_ptr<const config::Store> store_;
  // Never null; replaced whole by ReloadConfig, never modified.
  std::shared_ptr<const config::Config> cfg_ GUARDED_BY(mu_);
  std::optional<giteego::Client> client_ GUARDED_BY(mu_);
  std::string account_ GUARDED_BY(mu_);
  bool token_stored_ GUARDED_BY(mu_) = false;  // the last read found a token, readable or not
  std::vector<std::shared_ptr<Item>> items_ GUARDED_BY(mu_);
  std::vector<RepoError> repo_errs_ GUARDED_BY(mu_);
  std::vector<config::Repo> pat_repos_ GUARDED_BY(mu_);
  std::vector<RepoError> pat_errs_ GUARDED_BY(mu_);
  std::vector<config::RepoDiscovery> discs_ GUARDED_BY(mu_);
  std::vector<config::CachedItem> item_cache_ GUARDED_BY(mu_);
  Time last_refresh_ GUARDED_BY(mu_);
  Time next_refresh_ GUARDED_BY(mu_);  // zero = nothing scheduled
  std::string last_error_ GUARDED_BY(mu_);
  bool refreshing_ GUARDED_BY(mu_) = false;
  bool changed_ GUARDED_BY(mu_) = false;  // cleared only by Fire
  Time last_push_ GUARDED_BY(mu_);
  std::function<void(monitor::Snapshot)> on_update_ GUARDED_BY(mu_);
  std::int64_t snapshot_seq_ GUARDED_BY(mu_) = 0;  // number of the last snapshot made
  Time snooze_ends_at_ GUARDED_BY(mu_);  // the next end of a snooze after the last snapshot
  // Fixed at creation; used without the lock.
  const std::shared_ptr<Notifier> notifier_;
  const WakeSignal wake_;
  const MonitorOptions options_;

  // Writes the matched cache unless it would hold what the last successful write left in it, its
  // time stamp aside; a failed write is not remembered, so the next call writes again. Called only
  // by the cache's one writer, the run loop's thread, and never with mu_ held (matched_cache.cc).
  void SaveMatched(config::MatchedRepos record) EXCLUDES(mu_);
  // What the last successful write of the matched cache held; empty before the first write and
  // after a failed one. Used only by SaveMatched, so it needs no lock.
  std::optional<config::MatchedRepos> written_;
  // When the last full refresh began. Used only by the run loop's thread, so it needs no lock.
  Time full_refresh_at_;
};

}  // namespace vantrel::monitor

#endif  // VANTREL_MONITOR_MONITOR_H_
