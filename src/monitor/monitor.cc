/*
 * Creates the engine and carries out its token, client, account, push and snapshot steps. The
 * token steps read the store before they take mu_, and client creation and the account request
 * also run outside the lock. The flag changed_ links the steps to the push: Fire clears it, takes
 * a snapshot under the lock and calls the handler after releasing it. The snapshot and the cache
 * record are both composed under the lock from the same item list.
 */
#include "monitor/monitor.h"

#include <utility>

#include "config/mute.h"

namespace vantrel::monitor {

Monitor::Monitor(std::shared_ptr<const config::Store> store,
                 std::shared_ptr<const config::Config> cfg, std::shared_ptr<Notifier> notifier,
                 MonitorOptions options)
    : store_(std::move(store)),
      cfg_(cfg != nullptr ? std::move(cfg)
                          : std::make_shared<const config::Config>(config::DefaultConfig())),
      notifier_(std::move(notifier)),
      options_(std::move(options)) {}

void Monitor::SetUpdateHandler(std::function<void(monitor::Snapshot)> handler) {
  MutexLock lock(mu_);
  on_update_ = std::move(handler);
}

// A missing store counts as having no token, not as an error. Callers must look at err to tell an
// unreadable token from an absent one, since value is "" in both cases.
Monitor::StoredToken Monitor::ReadToken() const {
  if (store_ == nullptr) return {};
  Result<std::string> token = store_->LoadToken();
  if (!token.ok()) return {"", token.error()};
  return {std::move(*token), std::nullopt};
}

void Monitor::NoteTokenLocked(const StoredToken& token) {
  const bool stored = !token.value.empty() || token.err.has_value();
  if (stored != token_stored_) {
    token_stored_ = stored;
    changed_ = true;
  }
  // The message is compared first, so a read that keeps failing for the same reason does not cause
  // a push each time.
  if (token.err && last_error_ != token.err->message()) {
    last_error_ = token.err->message();
    changed_ = true;
  }
}

void Monitor::ReloadClient() {
  const StoredToken token = ReadToken();  // without the lock: it may wait for the Secret Service
  std::string value = token.value;
  std::shared_ptr<const config::Config> settings;
  {
    MutexLock lock(mu_);
    NoteTokenLocked(token);
    // A token that cannot be read now has not changed: the one read before stays in use.
    if (token.err && client_) value = client_->token();
    // Sharing ownership keeps these settings alive for the unlocked part below, even if cfg_ is
    // replaced meanwhile.
    settings = cfg_;
  }
  giteego::Client made = giteego::NewClient(std::move(value), settings->go_api_host,
                                            settings->v5_base, options_.client_options);
  MutexLock lock(mu_);
  client_ = std::move(made);
}

void Monitor::ValidateAccount(const Context& ctx) {
  const StoredToken token = ReadToken();  // without the lock, as in ReloadClient
  std::optional<giteego::Client> current;
  {
    MutexLock lock(mu_);
    NoteTokenLocked(token);
    // Unreadable: the account stays as it was, and last_error_ now says why.
    if (token.err) return;
    // The request works on a copy, so client_ may be replaced while it is under way.
    current = client_;
    if (!current || token.value.empty()) {
      account_.clear();
      last_error_.clear();
      return;
    }
  }

  Result<giteego::V5User> user = current->V5User(ctx);
  MutexLock lock(mu_);
  if (!user.ok()) {
    if (!account_.empty()) {
      account_.clear();
      changed_ = true;
    }
    last_error_ = "校验账号失败: " + user.error().message();
    return;
  }
  last_error_.clear();
  const std::string& name = user->login.empty() ? user->name : user->login;
  if (name != account_) {
    account_ = name;
    changed_ = true;
  }
}

void Monitor::ResetPollTimes() {
  MutexLock lock(mu_);
  const Time current = Now();
  for (const std::shared_ptr<Item>& item : items_) item->next_poll = current;
  next_refresh_ = current;
}

void Monitor::Fire() {
  std::function<void(monitor::Snapshot)> handler;
  monitor::Snapshot snapshot;
  {
    MutexLock lock(mu_);
    if (!changed_) return;
    // Cleared in the same locked section that takes the snapshot: a change made after it sets the
    // flag again and gets a push of its own.
    changed_ = false;
    snapshot = SnapshotLocked();
    handler = on_update_;
  }
  // Called without the lock, so the handler may itself call Snapshot.
  if (handler) handler(std::move(snapshot));
}

monitor::Snapshot Monitor::Snapshot() {
  MutexLock lock(mu_);
  return SnapshotLocked();
}

void Monitor::NoteSnoozeEnds() {
  MutexLock lock(mu_);
  if (!snooze_ends_at_.IsZero() && snooze_ends_at_ <= Now()) changed_ = true;
}

bool Monitor::TokenSetLocked() const { return !account_.empty() || token_stored_; }

monitor::Snapshot Monitor::SnapshotLocked() {
  monitor::Snapshot snapshot;
  snapshot.token_set = TokenSetLocked();

  const Time current = Now();
  const std::int64_t pin_days = cfg_ != nullptr ? cfg_->pin_failed_days : 0;
  // Sorting positions instead of items keeps the copy to one per item.
  const std::vector<std::size_t> order = DisplayOrder(pin_days, current, items_);
  snapshot.items.reserve(items_.size());
  // Items are copied, so the muted marks set below do not touch the engine's own items.
  for (std::size_t index : order) snapshot.items.push_back(*items_[index]);
  for (Item& item : snapshot.items) {
    if (const config::Mute* mute = config::ActiveMute(cfg_->muted, item.key, current)) {
      item.muted = true;
      item.muted_until = mute->until;
    }
  }
  snooze_ends_at_ = Time();
  for (const config::Mute& mute : cfg_->muted) {
    // Keeps the earliest end still ahead: at 9:00, ends at 10:00 and 9:30 give 9:30.
    // NoteSnoozeEnds compares the clock with this value.
    if (mute.until > current && (snooze_ends_at_.IsZero() || mute.until < snooze_ends_at_)) {
      snooze_ends_at_ = mute.until;
    }
  }

  snapshot.repo_errors = repo_errs_;
  snapshot.account = account_;
  snapshot.last_refresh_at = last_refresh_;
  snapshot.next_refresh_at = next_refresh_;
  snapshot.last_error = last_error_;
  snapshot.refreshing = refreshing_;
  snapshot.seq = ++snapshot_seq_;

  // Runs after the mute loop, so the items passed on carry their muted marks.
  IconAndTooltip icon = DeriveIcon(snapshot.items, account_);
  snapshot.icon_state = std::move(icon.icon_state);
  snapshot.tooltip = std::move(icon.tooltip);
  return snapshot;
}

config::MatchedRepos Monitor::MatchedRecordLocked() const {
  config::MatchedRepos record;
  record.repos = pat_repos_;
  record.discoveries = discs_;
  record.errors.reserve(pat_errs_.size());
  for (const RepoError& row : pat_errs_) record.errors.push_back({row.owner, row.repo, row.err});
  record.items.reserve(items_.size());
  for (const std::shared_ptr<Item>& item : items_) {
    config::CachedItem cached{item->owner, item->repo, item->file_name, item->ref, item->state, {}};
    // An item without a build keeps the empty optional, so the file can tell "no build" from a
    // build.
    if (item->last_build != nullptr) cached.build = *item->last_build;
    record.items.push_back(std::move(cached));
  }
  return record;
}

}  // namespace vantrel::monitor
