/*
 * Serves the pages from one shared configuration record that is replaced whole and not edited in
 * place. A change starts from a copy of Config(), goes through SaveConfig, which writes it and
 * numbers the write, and then through ApplyConfig, which uses that number to settle which record
 * is in force before the monitor is given it. Calls that send requests build a client from the
 * record read at that moment and derive from the one context in calls_, so a single cancel reaches
 * them. Changes to the stored token follow a shorter path: write under write_mu_, release it, then
 * ask the monitor to refresh.
 */
#include "service/app_service.h"

#include <functional>
#include <set>
#include <utility>

#include "base/text.h"
#include "config/api_host.h"
#include "config/mute.h"
#include "config/ref.h"
#include "monitor/item.h"
#include "monitor/patterns.h"

namespace vantrel {
namespace {

// Appended directly to the web origin, so the leading slash has to stay.
constexpr std::string_view kPATPath = "/profile/personal_access_tokens";
constexpr std::string_view kCodeTypeBranch = "branch";
constexpr std::string_view kCodeTypeTag = "tag";

Error ShellMissing() { return Error("应用窗口尚未就绪"); }

// The idle check's interval: 0 (off) or 2 to 120 minutes.
Err ValidateIdleMinutes(std::int64_t minutes) {
  // 0, 2 and 120 pass; 1, 121 and negative values are refused.
  if (minutes == 0 || (minutes >= 2 && minutes <= 120)) return std::nullopt;
  return Error("空闲检查间隔须为 0（关闭）或 2–120 分钟");
}

// The preview row of one matched repository: its pipeline files and, for a ref that is a
// regular expression, the branches and tags it selects.
PatternPreviewItem PreviewRow(const Context& ctx, const giteego::Client& client,
                              const config::Repo& match) {
  // Problems end up in row.err instead of failing the call, so one bad repository does not cost
  // the caller the other rows. The fields are filled in stages, and an early return keeps what is
  // known by then.
  PatternPreviewItem row;
  row.owner = match.owner;
  row.repo = match.repo;
  row.ref = match.ref;
  auto files = client.ListPipelineFileBranches(ctx, match.owner, match.repo);
  if (!files.ok()) {
    row.err = "无法查询流水线: " + files.error().message();
    return row;
  }
  if (files->empty()) {
    row.err = "仓库内没有流水线文件";
    return row;
  }
  // Set before the ref is compiled: a row whose ref is invalid or matches nothing still reports
  // its pipeline files beside the error.
  row.has_pipeline = true;
  row.files = static_cast<std::int64_t>(files->size());
  auto matcher = config::CompileRef(match.ref);
  if (!matcher.ok()) {
    row.err = "ref 正则 " + Quote(match.ref) + " 无效: " + matcher.error().message();
    return row;
  }
  if (!matcher->IsPattern()) return row;  // a literal ref (or none) is not tested
  std::set<std::string> matched;          // each name once, in ascending byte order
  for (const giteego::PipelineFileBranchVO& file : *files) {
    for (const std::string& branch : file.branches) {
      // If one file lists "main" and "dev", another lists "main", and the ref matches both names,
      // the row gets "dev", "main".
      if (matcher->Matches(branch)) matched.insert(branch);
    }
  }
  if (matched.empty()) {
    row.err = "ref 正则 " + Quote(match.ref) + " 未命中任何分支或标签";
    return row;
  }
  row.branches.assign(matched.begin(), matched.end());
  return row;
}

}  // namespace

// The null test on cfg runs before the move, and the fallback keeps cfg_ non-null from the start,
// which is why the methods dereference Config() without checking. calls_ holds the shared context
// in first and its cancel function in second.
AppService::AppService(std::shared_ptr<const config::Store> store,
                       std::shared_ptr<const config::Config> cfg,
                       std::shared_ptr<monitor::Monitor> mon, AppServiceOptions options)
    : store_(std::move(store)),
      mon_(std::move(mon)),
      options_(std::move(options)),
      calls_(Context::WithCancel(Context::Background())),
      cfg_(cfg != nullptr ? std::move(cfg)
                          : std::make_shared<const config::Config>(config::DefaultConfig())) {}

// Cancels the shared context even if CancelCalls was never called.
AppService::~AppService() { calls_.second(); }

// Atomic because page calls read the pointer on other threads. They load it once into a local, so
// the null check and the use see the same value.
void AppService::SetApplication(shell::Application* app) { app_.store(app); }

void AppService::CancelCalls() { calls_.second(); }

// Returns a counted reference, so the record outlives a replacement that happens while the caller
// still reads it. A method that needs several fields should call this once and keep the result;
// two calls may return different records.
std::shared_ptr<const config::Config> AppService::Config() const {
  MutexLock lock(cfg_mu_);
  return cfg_;
}

// Made anew for each call, so a changed token or host applies from the next call with no cached
// client to invalidate.
giteego::Client AppService::NewClient(const std::string& token, const config::Config& cfg) const {
  return giteego::NewClient(token, cfg.go_api_host, cfg.v5_base, options_.client_options);
}

monitor::Snapshot AppService::GetSnapshot() { return mon_->Snapshot(); }

std::string AppService::GetVersion() const { return options_.version; }

Err AppService::OpenWebsite() {
  shell::Application* app = app_.load();
  if (app == nullptr) return ShellMissing();
  return app->OpenURL(options_.website_origin);
}

void AppService::Refresh() { mon_->Refresh(); }

void AppService::RefreshItem(std::string_view key) { mon_->RefreshItem(key); }

Result<std::vector<config::BuildInfo>> AppService::GetHistory(std::string_view key,
                                                              std::int64_t count) {
  // Passes the shared context itself, with no deadline added here; CancelCalls still ends the
  // request.
  return mon_->HistoryForKey(key, count, calls_.first);
}

Err AppService::OpenBuildPage(std::string_view key) {
  // Parsed first, so a malformed key fails before the token is read or a request is sent.
  auto parts = monitor::ParseItemKey(key);
  if (!parts.ok()) return parts.error();
  const std::shared_ptr<const config::Config> cfg = Config();

  // The fallback for every way the check can fail: no token, an unreadable one, a failed request
  // or a timeout. The page then opens on the branch form instead of returning an error.
  std::string_view code_type = kCodeTypeBranch;
  auto token = store_->LoadToken();
  if (token.ok() && !token->empty()) {
    const giteego::Client client = NewClient(*token, *cfg);
    const ScopedContext scope = Context::WithTimeout(calls_.first, options_.tag_check_timeout);
    auto is_tag = client.IsTagRef(scope.ctx(), parts->owner, parts->repo, parts->ref);
    if (is_tag.ok() && *is_tag) code_type = kCodeTypeTag;
  }

  const std::string url =
      giteego::PipelineURL(cfg->v5_base, parts->owner, parts->repo, code_type, parts->ref);
  shell::Application* app = app_.load();
  if (app == nullptr) return ShellMissing();
  return app->OpenURL(url);
}

Err AppService::OpenSettings() {
  shell::Application* app = app_.load();
  if (app == nullptr) return ShellMissing();
  shell::Window* window = app->GetWindow("settings");
  if (window == nullptr) return Error("设置窗口不存在");
  window->Show();
  window->Focus();
  return std::nullopt;
}

Err AppService::OpenPATPage() {
  shell::Application* app = app_.load();
  if (app == nullptr) return ShellMissing();
  return app->OpenURL(options_.web_origin + std::string(kPATPath));
}

Result<std::string> AppService::ValidateToken(std::string_view token) {
  // A token of nothing but blanks is refused here, without a request.
  const std::string trimmed(TrimSpace(token));
  if (trimmed.empty()) return Error("token 不能为空");
  const std::shared_ptr<const config::Config> cfg = Config();
  const giteego::Client client = NewClient(trimmed, *cfg);
  const ScopedContext scope = Context::WithTimeout(calls_.first, options_.validate_timeout);
  auto user = client.V5User(scope.ctx());
  if (!user.ok()) return Error::Wrap("校验失败: ", user.error());
  // The login is preferred and the display name is second choice. With both empty the token is
  // refused, so a success always carries a non-empty account name and SaveToken stores nothing for
  // such an account.
  if (!user->login.empty()) return user->login;
  if (!user->name.empty()) return user->name;
  return Error("校验失败: 返回了空账号");
}

Result<std::string> AppService::SaveToken(std::string_view token) {
  // Checked before write_mu_ is taken, so a slow request does not hold up other writes. A token
  // that fails leaves the stored one as it was.
  auto account = ValidateToken(token);
  if (!account.ok()) return account.error();
  {
    MutexLock lock(write_mu_);
    if (Err e = store_->SaveToken(token)) return Error::Wrap("保存 token: ", *e);
  }
  mon_->Refresh();
  return account;
}

Err AppService::Logout() {
  {
    MutexLock lock(write_mu_);
    if (Err e = store_->ClearToken()) return e;
  }
  // Reached only when the token was cleared; after a failed clear the monitor is not asked to
  // refresh.
  mon_->Refresh();
  return std::nullopt;
}

SettingsDTO AppService::GetSettings() {
  SettingsDTO dto;
  auto dir = config::Dir();
  // A failed lookup is not an error of this call: the field just stays unset.
  if (dir.ok()) dto.config_dir = *dir;
  const monitor::Snapshot snapshot = mon_->Snapshot();
  dto.token_set = snapshot.token_set;
  dto.account = snapshot.account;
  // One record supplies all the fields copied below. The snapshot above and GetMuted at the end
  // are separate reads, so a save in between can show in one and not in the other.
  const std::shared_ptr<const config::Config> cfg = Config();
  dto.go_api_host = cfg->go_api_host;
  dto.v5_base = cfg->v5_base;
  dto.intervals = cfg->intervals;
  dto.notifications = cfg->notifications;
  dto.pin_failed_days = cfg->pin_failed_days;
  dto.autostart = cfg->autostart;
  dto.repos = cfg->repos;
  dto.patterns = cfg->patterns;
  dto.muted = GetMuted();
  return dto;
}

Result<std::vector<PatternPreviewItem>> AppService::PreviewPatterns(
    const std::vector<config::Repo>& patterns) {
  auto token = store_->LoadToken();
  // Comes before the empty-list shortcut, so even an empty preview needs a stored token.
  if (!token.ok() || token->empty()) return Error("尚未登录，无法预览");
  if (Err e = monitor::ValidatePatterns(patterns)) return *e;
  if (patterns.empty()) return std::vector<PatternPreviewItem>();

  const std::shared_ptr<const config::Config> cfg = Config();
  const giteego::Client client = NewClient(*token, *cfg);
  // One deadline spans the account lookup, the expansion and all the rows; it does not start again
  // for each repository.
  const ScopedContext scope = Context::WithTimeout(calls_.first, options_.preview_timeout);
  // The account decides how its own namespace is listed (with its private repositories); when
  // it cannot be asked, the listings say why.
  auto user = client.V5User(scope.ctx());
  const std::string account = user.ok() ? user->login : std::string();
  const monitor::PatternExpansion expansion =
      monitor::ExpandPatterns(scope.ctx(), &client, account, cfg->repos, patterns);

  std::vector<PatternPreviewItem> rows;
  rows.reserve(expansion.errs.size() + expansion.matched.size());
  // Expansion errors come first in the result, ahead of the rows of matched repositories.
  for (const monitor::RepoError& err : expansion.errs) {
    PatternPreviewItem row;
    row.owner = err.owner;
    row.repo = err.repo;
    row.err = err.err;
    rows.push_back(std::move(row));
  }
  // One repository after the other: a preview never sends requests in parallel.
  for (const config::Repo& match : expansion.matched) {
    rows.push_back(PreviewRow(scope.ctx(), client, match));
  }
  return rows;
}

Err AppService::SaveSettings(const SettingsDTO& dto) {
  // Starting from the record in force keeps what the page does not send, such as the muted list.
  // The order below matters: validation precedes the run-at-login change, so refused input touches
  // neither the desktop nor the disk.
  config::Config next = *Config();
  next.go_api_host = std::string(TrimSpace(dto.go_api_host));
  next.v5_base = std::string(TrimSpace(dto.v5_base));
  next.intervals = dto.intervals;
  next.notifications = dto.notifications;
  next.pin_failed_days = dto.pin_failed_days;
  next.repos = dto.repos;
  next.patterns = dto.patterns;
  next.autostart = dto.autostart;
  // The muted list is not the page's to set; ended snoozes go with this save.
  next.muted = config::DropExpiredMutes(std::move(next.muted), options_.clock());

  // Every request carries the token to these two addresses.
  if (Err e = config::CheckAPIHost(next.go_api_host)) return Error::Wrap("流水线网关: ", *e);
  if (Err e = config::CheckAPIHost(next.v5_base)) return Error::Wrap("Gitee API v5: ", *e);
  if (Err e = monitor::ValidatePatterns(next.patterns)) return e;
  if (Err e = monitor::ValidateRefs(next.repos, next.patterns)) return e;
  if (Err e = ValidateIdleMinutes(next.intervals.idle_minutes)) return e;

  if (shell::Application* app = app_.load(); app != nullptr) {
    shell::Autostart& autostart = app->RunAtLogin();
    // When the status cannot be read, run at login is left alone and the settings are still saved.
    // Otherwise the entry is touched only if it differs from the wish: wanted and already
    // registered does nothing.
    if (auto registered = autostart.Status(); registered.ok()) {
      if (next.autostart && !*registered) {
        if (Err e = autostart.Enable()) {
          // Everything else still takes effect, with run at login off as it really is, unless
          // the settings cannot be written either: then both errors are told.
          next.autostart = false;
          Err saved;
          const std::uint64_t seq = SaveConfig(next, &saved);
          const Error refused = Error::Wrap("注册开机自启失败: ", *e);
          if (saved) {
            return Error(refused.message() + "；" + Error::Wrap("保存配置: ", *saved).message());
          }
          ApplyConfig(std::make_shared<const config::Config>(std::move(next)), seq);
          return refused;
        }
      } else if (!next.autostart && *registered) {
        // Unlike a refused Enable, this returns before the write, so none of the settings are
        // saved.
        if (Err e = autostart.Disable()) return Error::Wrap("注销开机自启失败: ", *e);
      }
    }
  }

  Err saved;
  const std::uint64_t seq = SaveConfig(next, &saved);
  if (saved) return Error::Wrap("保存配置: ", *saved);
  // next is moved only after SaveConfig has normalized it, so the record put in force matches what
  // was written.
  ApplyConfig(std::make_shared<const config::Config>(std::move(next)), seq);
  return std::nullopt;
}

Result<std::vector<config::Mute>> AppService::SetMute(std::string_view key, std::string_view how) {
  if (auto parts = monitor::ParseItemKey(key); !parts.ok()) return parts.error();
  const Time now = options_.clock();
  // Stays zero for "mute" and for "unmute"; the last argument of WithMute tells those two apart.
  // For "hour" at 14:20 it becomes 15:20.
  Time until;  // zero: muted until unmuted
  if (how == kMuteHour) {
    until = now.Add(std::chrono::hours(1));
  } else if (how == kMuteTomorrow) {
    auto morning = config::NextMorning(now);
    if (!morning.ok()) return morning.error();
    until = *morning;
  } else if (how != kMuteForever && how != kUnmute) {
    return Error("未知的静音方式: " + Quote(how));
  }
  config::Config next = *Config();
  next.muted = config::WithMute(config::DropExpiredMutes(std::move(next.muted), now), key, until,
                                how == kUnmute);
  Err saved;
  const std::uint64_t seq = SaveConfig(next, &saved);
  if (saved) return Error::Wrap("保存配置: ", *saved);
  // Copied before next is moved into the shared record, after which its list could no longer be
  // relied on.
  std::vector<config::Mute> muted = next.muted;
  ApplyConfig(std::make_shared<const config::Config>(std::move(next)), seq);
  return muted;
}

std::vector<config::Mute> AppService::GetMuted() {
  // A snooze that has ended may remain in the record and in the file until the next save;
  // filtering on read hides it at once.
  return config::DropExpiredMutes(Config()->muted, options_.clock());
}

void AppService::ShowCard(std::string key) {
  MutexLock lock(card_mu_);
  // There is one slot: a second click before the panel asks replaces the first key.
  shown_card_ = std::move(key);
}

std::string AppService::TakeShownCard() {
  MutexLock lock(card_mu_);
  // Read and cleared under one lock, so two callers cannot both receive the same key.
  return std::exchange(shown_card_, std::string());
}

std::uint64_t AppService::SaveConfig(config::Config& next, Err* err) {
  MutexLock lock(write_mu_);
  *err = store_->Save(next);  // normalizes next, also when the write fails
  // Counted under the same lock as the write, so number order is disk order. A failed write uses
  // up a number too; its caller does not apply it, and the gap does no harm.
  return ++write_seq_;
}

void AppService::ApplyConfig(std::shared_ptr<const config::Config> cfg, std::uint64_t seq) {
  {
    MutexLock lock(cfg_mu_);
    // Of two saves that overlap, the one that wrote config.yml last stays in force.
    if (seq > applied_seq_) {
      cfg_ = std::move(cfg);
      applied_seq_ = seq;
    }
  }
  // The monitor gets the configuration in force. When another save replaced it meanwhile, this
  // call may have handed on the older record after that save's own reload; then it goes again,
  // so the last reload always carries the record in force.
  for (;;) {
    const std::shared_ptr<const config::Config> current = Config();
    mon_->ReloadConfig(current);
    // Compares pointers, not contents. current keeps its record alive, so a new record cannot
    // reuse the address and pass for the same one.
    if (Config() == current) break;
  }
}

}  // namespace vantrel
