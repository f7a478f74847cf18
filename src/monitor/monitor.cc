#include "monitor/monitor.h"

#include <utility>

namespace vantrel::monitor {

Monitor::Monitor(std::shared_ptr<const config::Store> store,
                 std::shared_ptr<const config::Config> cfg, std::shared_ptr<Notifier> notifier,
                 MonitorOptions options)
    : store(std::move(store)),
      cfg(cfg != nullptr ? std::move(cfg)
                         : std::make_shared<const config::Config>(config::DefaultConfig())),
      notifier(std::move(notifier)),
      options(std::move(options)) {}

void Monitor::SetUpdateHandler(std::function<void(monitor::Snapshot)> handler) {
  std::lock_guard<std::mutex> lock(mu);
  onUpdate = std::move(handler);
}

Monitor::StoredToken Monitor::readToken() const {
  if (store == nullptr) return {};
  Result<std::string> token = store->LoadToken();
  if (!token.ok()) return {"", token.error()};
  return {std::move(*token), std::nullopt};
}

void Monitor::noteTokenLocked(const StoredToken& token) {
  const bool stored = !token.value.empty() || token.err.has_value();
  if (stored != tokenStored) {
    tokenStored = stored;
    changed = true;
  }
  if (token.err && lastError != token.err->message()) {
    lastError = token.err->message();
    changed = true;
  }
}

void Monitor::reloadClient() {
  const StoredToken token = readToken();  // without the lock: it may wait for the Secret Service
  std::string value = token.value;
  std::shared_ptr<const config::Config> settings;
  {
    std::lock_guard<std::mutex> lock(mu);
    noteTokenLocked(token);
    // A token that cannot be read now has not changed: the one read before stays in use.
    if (token.err && client) value = client->token();
    settings = cfg;
  }
  giteego::Client made = giteego::NewClient(std::move(value), settings->GoAPIHost, settings->V5Base,
                                            options.client_options);
  std::lock_guard<std::mutex> lock(mu);
  client = std::move(made);
}

void Monitor::validateAccount(const Context& ctx) {
  const StoredToken token = readToken();  // without the lock, as in reloadClient
  std::optional<giteego::Client> current;
  {
    std::lock_guard<std::mutex> lock(mu);
    noteTokenLocked(token);
    // Unreadable: the account stays as it was, and lastError now says why.
    if (token.err) return;
    current = client;
    if (!current || token.value.empty()) {
      account.clear();
      lastError.clear();
      return;
    }
  }

  Result<giteego::V5User> user = current->V5User(ctx);
  std::lock_guard<std::mutex> lock(mu);
  if (!user.ok()) {
    if (!account.empty()) {
      account.clear();
      changed = true;
    }
    lastError = "校验账号失败: " + user.error().message();
    return;
  }
  lastError.clear();
  const std::string& name = user->Login.empty() ? user->Name : user->Login;
  if (name != account) {
    account = name;
    changed = true;
  }
}

void Monitor::resetPollTimes() {
  std::lock_guard<std::mutex> lock(mu);
  const Time current = now();
  for (const std::shared_ptr<Item>& item : items) item->nextPoll = current;
  nextRefresh = current;
}

void Monitor::fire() {
  std::function<void(monitor::Snapshot)> handler;
  monitor::Snapshot snapshot;
  {
    std::lock_guard<std::mutex> lock(mu);
    if (!changed) return;
    changed = false;
    snapshot = snapshotLocked();
    handler = onUpdate;
  }
  if (handler) handler(std::move(snapshot));
}

monitor::Snapshot Monitor::Snapshot() {
  std::lock_guard<std::mutex> lock(mu);
  return snapshotLocked();
}

bool Monitor::tokenSetLocked() const { return !account.empty() || tokenStored; }

monitor::Snapshot Monitor::snapshotLocked() {
  monitor::Snapshot snapshot;
  snapshot.TokenSet = tokenSetLocked();

  const Time current = now();
  const std::int64_t pin_days = cfg != nullptr ? cfg->PinFailedDays : 0;
  // Sorting positions instead of items keeps the copy to one per item.
  const std::vector<std::size_t> order = displayOrder(pin_days, current, items);
  snapshot.Items.reserve(items.size());
  for (std::size_t index : order) snapshot.Items.push_back(*items[index]);

  snapshot.RepoErrors = repoErrs;
  snapshot.Account = account;
  snapshot.LastRefreshAt = lastRefresh;
  snapshot.NextRefreshAt = nextRefresh;
  snapshot.LastError = lastError;
  snapshot.Refreshing = refreshing;
  snapshot.Seq = ++snapshotSeq;

  IconAndTooltip icon = deriveIcon(snapshot.Items, account);
  snapshot.IconState = std::move(icon.icon_state);
  snapshot.Tooltip = std::move(icon.tooltip);
  return snapshot;
}

config::MatchedRepos Monitor::matchedRecordLocked() const {
  config::MatchedRepos record;
  record.Repos = patRepos;
  record.Discoveries = discs;
  record.Errors.reserve(patErrs.size());
  for (const RepoError& row : patErrs) record.Errors.push_back({row.Owner, row.Repo, row.Err});
  record.Items.reserve(items.size());
  for (const std::shared_ptr<Item>& item : items) {
    config::CachedItem cached{item->Owner, item->Repo, item->FileName, item->Ref, item->State, {}};
    if (item->LastBuild != nullptr) cached.Build = *item->LastBuild;
    record.Items.push_back(std::move(cached));
  }
  return record;
}

}  // namespace vantrel::monitor
