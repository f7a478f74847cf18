// The single-instance lock: an exclusive lock (flock) on a file of the user's own, so that each
// user of the machine runs one instance and nothing another user or process does can keep the
// program from starting. Holding the open file is holding the lock; the system releases it when
// the process ends, however it ends. The file is opened close-on-exec, so programs started later
// (a browser) never hold it.
#ifndef VANTREL_TRAY_INSTANCE_LOCK_H_
#define VANTREL_TRAY_INSTANCE_LOCK_H_

#include <memory>
#include <string>

#include "base/error.h"

namespace vantrel {

// The lock file: $XDG_RUNTIME_DIR/vantrel.lock when that variable holds an absolute path (the
// user's private runtime folder), else vantrel.lock in the configuration folder config_dir.
std::string InstanceLockPath(const std::string& config_dir);

class InstanceLock {
 public:
  // Creates the file (owner-only) when missing and locks it. Fails when another process holds
  // the lock, or the file cannot be opened.
  static Result<std::unique_ptr<InstanceLock>> Take(const std::string& path);

  // Releases the lock (the program holds it until it exits). The file stays.
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

 private:
  explicit InstanceLock(int fd) : fd_(fd) {}

  const int fd_;
};

}  // namespace vantrel

#endif  // VANTREL_TRAY_INSTANCE_LOCK_H_
