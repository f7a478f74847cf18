// The application service: the one object whose methods the pages (panel, settings, about) call.
// Every action that starts in a page enters here: reading the state, refreshing, opening links,
// signing in and out, previewing patterns and saving settings. It owns no background work: it
// reads and replaces the configuration in force, talks to the monitor, makes short-lived API
// clients for one-off checks and asks the shell to show windows, open URLs and manage the
// run-at-login entry.
//
// Threads: the shell calls the methods on its own worker threads, several at a time and beside
// the monitor's loop. The configuration in force is a shared, never-modified record behind its
// own lock (`cfg_mu_`), held only to read or replace the pointer; the service's writes of the
// configuration folder are serialized by `write_mu_`, held only around the write. Neither is held
// while any other lock is taken or a request or shell call runs. Slow calls (token check, preview,
// tag check) block only the call that made them; a write waits for the one before it, and a token
// write, which seals the token with a key from the desktop's Secret Service, may wait for that
// service while it holds `write_mu_` (a settings save meanwhile waits with it).
#ifndef VANTREL_SERVICE_APP_SERVICE_H_
#define VANTREL_SERVICE_APP_SERVICE_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/mutex.h"
#include "base/thread_annotations.h"
#include "base/timepoint.h"
#include "config/config.h"
#include "config/store.h"
#include "giteego/client.h"
#include "monitor/monitor.h"
#include "monitor/snapshot.h"
#include "service/settings_dto.h"
#include "shell/shell.h"
#include "update/update_check.h"

namespace vantrel {

// Time limits of the one-off requests.
inline constexpr std::chrono::seconds kTagCheckTimeout{10};
inline constexpr std::chrono::seconds kValidateTokenTimeout{30};
inline constexpr std::chrono::minutes kPreviewTimeout{5};

// Knobs that tests turn; the defaults are the program's build-time values.
struct AppServiceOptions {
  std::string version = DefaultUpdateCheckOptions().version;  // GetVersion
  // The product website (OpenWebsite), the same origin the update check asks.
  std::string website_origin = DefaultUpdateCheckOptions().website_origin;
  // The service's web origin (OpenPATPage), whatever V5 base is configured.
  std::string web_origin = std::string(giteego::DefaultWebOrigin());
  // Passed to every API client the service makes.
  giteego::ClientOptions client_options;
  Clock::duration tag_check_timeout = kTagCheckTimeout;
  Clock::duration validate_timeout = kValidateTokenTimeout;
  Clock::duration preview_timeout = kPreviewTimeout;
  // The current time (local), for the ends of snoozes.
  std::function<Time()> clock = &Time::Now;
};

// How a card's menu silences its pipeline (SetMute's second argument).
inline constexpr std::string_view kMuteForever = "mute";       // "静音"
inline constexpr std::string_view kMuteHour = "hour";          // "暂停通知 1 小时"
inline constexpr std::string_view kMuteTomorrow = "tomorrow";  // "暂停通知到明天"
inline constexpr std::string_view kUnmute = "unmute";          // "取消静音"

class AppService {
 public:
  // A null configuration counts as the default one.
  AppService(std::shared_ptr<const config::Store> store, std::shared_ptr<const config::Config> cfg,
             std::shared_ptr<monitor::Monitor> mon, AppServiceOptions options = {});
  AppService(const AppService&) = delete;
  AppService& operator=(const AppService&) = delete;
  ~AppService();

  // The shell application (windows, browser, run-at-login), set right after it is made and
  // before any page can call; not owned. Without it, the links and the settings window fail
  // ("应用窗口尚未就绪") and SaveSettings leaves run at login alone.
  void SetApplication(shell::Application* app);

  // ---- Page methods ----

  monitor::Snapshot GetSnapshot();
  std::string GetVersion() const;
  Err OpenWebsite();
  // A full refresh: a signal on the monitor's wake queue, dropped when one is pending.
  void Refresh();
  void RefreshItem(std::string_view key);
  Result<std::vector<config::BuildInfo>> GetHistory(std::string_view key, std::int64_t count);
  // Opens the pipelines page of the item's repository on the item's ref, as a tag when the
  // stored token can tell within kTagCheckTimeout that the ref is a tag, else as a branch.
  // Errors: "非法的监控项键: %q", "非法的仓库键: %q", the shell's browser error.
  Err OpenBuildPage(std::string_view key);
  // Shows and focuses the window "settings"; "设置窗口不存在" when there is none.
  Err OpenSettings();
  // The web origin + "/profile/personal_access_tokens".
  Err OpenPATPage();
  // The account name of a token. Errors: "token 不能为空", "校验失败: %w",
  // "校验失败: 返回了空账号".
  Result<std::string> ValidateToken(std::string_view token);
  // ValidateToken, then the token stored ("保存 token: %w") and a full refresh asked for.
  Result<std::string> SaveToken(std::string_view token);
  // The stored token deleted (the store's error as it is), then a full refresh asked for.
  Err Logout();
  SettingsDTO GetSettings();
  // What the given patterns would watch, nothing saved. Errors: "尚未登录，无法预览", the
  // pattern validation error; problems of single repositories are rows.
  Result<std::vector<PatternPreviewItem>> PreviewPatterns(
      const std::vector<config::Repo>& patterns);
  // Validates, registers or unregisters run at login, saves and applies the settings. Errors:
  // the validation errors (patterns, refs, "空闲检查间隔须为 0（关闭）或 2–120 分钟"),
  // "注册开机自启失败: %w" (everything else saved and applied with Autostart off; when that
  // write fails too, "；保存配置: %w" follows and nothing is applied), "注销开机自启失败: %w",
  // "保存配置: %w".
  Err SaveSettings(const SettingsDTO& dto);
  // Mutes, snoozes (for an hour, or to 09:00 of the next day: config::NextMorning) or unmutes
  // the pipeline of this item key, saved and in force at once; snoozes that have ended are
  // dropped on the way. The key need not belong to a watched pipeline. Returns the muted list
  // now in force. Errors: "非法的监控项键: %q", "非法的仓库键: %q", "未知的静音方式: %q",
  // "保存配置: %w".
  Result<std::vector<config::Mute>> SetMute(std::string_view key, std::string_view how);
  // The pipelines muted or snoozed now (the settings record's muted list, alone).
  std::vector<config::Mute> GetMuted();

  // The item whose card the panel is to show (a click on a notification's body), kept until the
  // panel takes it: the panel may still be loading when it is asked.
  void ShowCard(std::string key);
  // The key ShowCard kept, which is then forgotten; "" when there is none.
  std::string TakeShownCard();

  // ---- For the start-up and the tests ----

  // Ends the page calls under way and those still to come: every request a page call makes
  // (token check, preview, tag check, history) runs under one context that this cancels, so the
  // program quits without waiting for them. Called once the event loop has returned.
  void CancelCalls();

  // The configuration in force.
  std::shared_ptr<const config::Config> Config() const;

 private:
  // Writes config.yml (normalizing next) under write_mu_; the number of this write, counted
  // over every write of the service, with the write's error in *err.
  std::uint64_t SaveConfig(config::Config& next, Err* err);
  // Makes cfg, written as write number seq, the configuration in force (unless a later write is
  // in force already) and hands the configuration in force to the monitor.
  void ApplyConfig(std::shared_ptr<const config::Config> cfg, std::uint64_t seq);
  // A client with this token and the configured hosts.
  giteego::Client NewClient(const std::string& token, const config::Config& cfg) const;

  const std::shared_ptr<const config::Store> store_;
  const std::shared_ptr<monitor::Monitor> mon_;
  const AppServiceOptions options_;
  // The context every page call's requests derive from, and its cancel (CancelCalls).
  const std::pair<Context, std::function<void()>> calls_;
  std::atomic<shell::Application*> app_{nullptr};

  // Serializes the service's writes of config.yml and credentials.yml: two writes of one file
  // at once would share its temporary file. Held only around the write itself.
  Mutex write_mu_;
  std::uint64_t write_seq_ GUARDED_BY(write_mu_) = 0;

  mutable Mutex cfg_mu_;  // held only to read or replace the two fields below
  std::shared_ptr<const config::Config> cfg_ GUARDED_BY(cfg_mu_);  // never null
  std::uint64_t applied_seq_ GUARDED_BY(cfg_mu_) = 0;              // the write cfg_ came from

  Mutex card_mu_;  // held only to set or take the key below
  std::string shown_card_ GUARDED_BY(card_mu_);
};

// Registers every page method of the service with the shell under its name. Arguments are
// decoded strictly: a wrong count or type is the call's error, before the service is reached.
void BindAppService(std::shared_ptr<AppService> service, shell::Application& app);

}  // namespace vantrel

#endif  // VANTREL_SERVICE_APP_SERVICE_H_
