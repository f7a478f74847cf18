/*
 * Runs an update check on a worker thread, which fetches the latest tag, compares it with the
 * built-in version and shows the outcome in a dialog. An atomic flag turns away calls while a
 * check or its dialog is pending, and mu_ guards the thread handle and the closing mark. The
 * destructor cancels the shared context, which ends a running request, and joins the worker.
 */
#include "update/update_check.h"

#include <system_error>
#include <utility>

#include "update/update_semver.h"

namespace vantrel {
namespace {

constexpr char kCheckTitle[] = "检查更新";

}  // namespace

UpdateCheckOptions DefaultUpdateCheckOptions() {
  UpdateCheckOptions options;
  options.website_origin = VANTREL_WEBSITE_ORIGIN;
  options.version = VANTREL_VERSION;
  options.timeout = kLatestReleaseTimeout;
  return options;
}

void ShowUpdateDialog(shell::Application& app, shell::DialogKind kind, const std::string& title,
                      const std::string& message, std::vector<shell::DialogButton> buttons) {
  if (buttons.empty()) {
    shell::DialogButton ok;
    ok.label = "好";
    ok.is_default = true;
    ok.is_cancel = true;
    buttons.push_back(std::move(ok));
  }
  shell::MessageDialog dialog;
  dialog.kind = kind;
  dialog.title = title;
  dialog.message = message;
  dialog.buttons = std::move(buttons);
  app.ShowDialog(dialog);
}

namespace {
std::pair<Context, std::function<void()>> NewStopContext() {
  return Context::WithCancel(Context::Background());
}
}  // namespace

UpdateChecker::UpdateChecker(shell::Application& app, UpdateCheckOptions options)
    : UpdateChecker(app, std::move(options), NewStopContext()) {}

UpdateChecker::UpdateChecker(shell::Application& app, UpdateCheckOptions options,
                             std::pair<Context, std::function<void()>> stop)
    : app_(app),
      options_(std::move(options)),
      stop_ctx_(std::move(stop.first)),
      stop_(std::move(stop.second)) {}

UpdateChecker::~UpdateChecker() {
  std::thread worker;
  {
    MutexLock lock(mu_);
    // Set under the lock that CheckForUpdate holds while it starts a thread, so no worker can
    // start once the handle is taken here.
    closing_ = true;
    worker = std::move(worker_);
  }
  stop_();
  if (worker.joinable()) worker.join();
}

void UpdateChecker::CheckForUpdate() {
  if (options_.version == "dev") {
    ShowUpdateDialog(app_, shell::DialogKind::kInfo, kCheckTitle, "当前为开发版，跳过更新检查。");
    return;
  }
  // Of two simultaneous calls one gets false and goes on. Each path below that starts no worker
  // must clear the flag, or later checks would stay blocked.
  if (in_progress_.test_and_set()) return;

  MutexLock lock(mu_);
  if (closing_) {
    in_progress_.clear();
    return;
  }
  // A previous check has cleared the flag as its very last step, so this join is brief.
  if (worker_.joinable()) worker_.join();
  try {
    // Assigning to a std::thread that is still joinable ends the program, hence the join above
    // even for a finished worker.
    worker_ = std::thread([this] {
      CheckOnWorker();
      in_progress_.clear();
    });
  } catch (const std::system_error&) {
    in_progress_.clear();
  }
}

void UpdateChecker::Wait() {
  MutexLock lock(mu_);
  if (worker_.joinable()) worker_.join();
}

void UpdateChecker::CheckOnWorker() {
  auto tag = FetchLatestTag(stop_ctx_, options_.website_origin, options_.timeout);
  if (!tag.ok()) {
    // A timeout ends only the context derived in FetchLatestTag, so stop_ctx_ stays open and the
    // user still gets the error dialog.
    if (stop_ctx_.Done()) return;  // the program is closing; nobody waits for the answer
    ShowUpdateDialog(app_, shell::DialogKind::kError, kCheckTitle,
                     "检查失败：" + tag.error().message());
    return;
  }
  if (IsNewer(*tag, options_.version)) {
    shell::DialogButton download;
    download.label = "前往下载";
    download.is_default = true;
    download.action = [this] {
      // The browser starts on its own; a failure to start it is not reported.
      (void)app_.OpenURL(options_.website_origin + "/#download");
    };
    shell::DialogButton ignore;
    ignore.label = "忽略";
    ignore.is_cancel = true;
    ShowUpdateDialog(app_, shell::DialogKind::kInfo, "发现新版本",
                     "Vantrel " + *tag + " 已发布（当前 " + options_.version + "），是否前往下载？",
                     {std::move(download), std::move(ignore)});
    return;
  }
  ShowUpdateDialog(app_, shell::DialogKind::kInfo, kCheckTitle,
                   "当前已是最新版本 " + options_.version + "。");
}

}  // namespace vantrel
