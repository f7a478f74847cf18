// The update check behind the tray menu's "检查更新": asks the product website for its latest
// release, compares it with this build's version and tells the result in a message dialog,
// offering the website's download section when a newer release exists.
#ifndef VANTREL_UPDATE_UPDATE_CHECK_H_
#define VANTREL_UPDATE_UPDATE_CHECK_H_

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/mutex.h"
#include "base/thread_annotations.h"
#include "shell/shell.h"
#include "update/update_fetch.h"

namespace vantrel {

struct UpdateCheckOptions {
  std::string website_origin;  // scheme and host, e.g. "https://vantrel.dev"
  std::string version;         // this build's version; "dev" skips the check
  Clock::duration timeout = kLatestReleaseTimeout;
};

// The values fixed when the program was built, with the 15-second limit.
UpdateCheckOptions DefaultUpdateCheckOptions();

// Shows a message dialog without owner, above other windows, and returns when the user closed
// it (after the chosen button's action ran). Without buttons it shows one "好" that is both the
// default and the cancel button. Must not be called on the UI thread.
void ShowUpdateDialog(shell::Application& app, shell::DialogKind kind, const std::string& title,
                      const std::string& message, std::vector<shell::DialogButton> buttons = {});

// At most one check runs at a time: from the moment CheckForUpdate starts it until its result
// dialog is closed, further calls do nothing.
class UpdateChecker {
 public:
  explicit UpdateChecker(shell::Application& app,
                         UpdateCheckOptions options = DefaultUpdateCheckOptions());
  // Abandons a running request (no dialog follows it) and waits until the check has ended;
  // a result dialog that is open is waited for.
  ~UpdateChecker();
  UpdateChecker(const UpdateChecker&) = delete;
  UpdateChecker& operator=(const UpdateChecker&) = delete;

  // Called on the menu action's task. A development build says so in a dialog (and returns when
  // it is closed); otherwise the check starts on a thread of its own and this returns at once.
  void CheckForUpdate();

 private:
  friend struct UpdateCheckerPeer;  // update/testing/update_checker_peer.h

  // Waits until a check that runs now, including its dialog, has ended.
  void Wait();

  UpdateChecker(shell::Application& app, UpdateCheckOptions options,
                std::pair<Context, std::function<void()>> stop);
  // The check itself, on the worker thread: the latest tag, then the dialog that says it.
  void CheckOnWorker();

  shell::Application& app_;
  const UpdateCheckOptions options_;
  const Context stop_ctx_;
  const std::function<void()> stop_;
  std::atomic_flag in_progress_;  // set from the start of a check until its dialog closed

  Mutex mu_;
  std::thread worker_ GUARDED_BY(mu_);
  bool closing_ GUARDED_BY(mu_) = false;
};

}  // namespace vantrel

#endif  // VANTREL_UPDATE_UPDATE_CHECK_H_
