// The UI thread: the thread that runs the GTK main loop. Work from other threads is posted to
// its main context.
#ifndef VANTREL_SHELL_GTK_UI_THREAD_H_
#define VANTREL_SHELL_GTK_UI_THREAD_H_

#include <functional>
#include <memory>
#include <thread>

#include "base/mutex.h"
#include "base/thread_annotations.h"

namespace vantrel::shell::gtk {

class UiThread {
 public:
  // The calling thread becomes the UI thread.
  UiThread();
  // On the UI thread. Work posted and not yet run is dropped (its source stays in the main
  // context, which a later loop may still run, and then does nothing).
  ~UiThread();
  UiThread(const UiThread&) = delete;
  UiThread& operator=(const UiThread&) = delete;

  bool IsCurrent() const { return std::this_thread::get_id() == id_; }

  // Runs fn on the UI thread later (soon, once the loop runs), never on the calling thread, and
  // not at all once this object is gone. Any thread.
  void Post(std::function<void()> fn) const;

  // Runs fn on the UI thread and waits for it; at once when called on the UI thread. Returns
  // false without running fn when the loop has stopped (or stops before fn's turn came).
  bool InvokeSync(const std::function<void()>& fn) EXCLUDES(mu_);

  // Marks the loop as stopped: waiting and later InvokeSync calls return false.
  void Stop() EXCLUDES(mu_);
  bool stopped() const EXCLUDES(mu_);

 private:
  const std::thread::id id_;
  mutable Mutex mu_;
  CondVar cv_;
  bool stopped_ GUARDED_BY(mu_) = false;
  // Whether this object still lives; read and cleared on the UI thread only.
  const std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vantrel::shell::gtk

#endif  // VANTREL_SHELL_GTK_UI_THREAD_H_
