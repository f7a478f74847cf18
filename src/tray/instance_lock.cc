#include "tray/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "base/xdg_dirs.h"

namespace vantrel {

namespace {

constexpr char kLockName[] = "vantrel.lock";

}  // namespace

std::string InstanceLockPath(const std::string& config_dir) {
  if (const std::optional<std::string> runtime = XdgRuntimeDir()) return *runtime + "/" + kLockName;
  return config_dir + "/" + kLockName;
}

Result<std::unique_ptr<InstanceLock>> InstanceLock::Take(const std::string& path) {
  // No link followed: the lock is a file of the user's own folder, never what a link points to.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return Error("open " + path + ": " + std::strerror(errno));
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    Error err("lock " + path + ": " + std::strerror(errno));
    close(fd);
    return err;
  }
  return std::unique_ptr<InstanceLock>(new InstanceLock(fd));  // NOLINT: private constructor
}

InstanceLock::~InstanceLock() { close(fd_); }

}  // namespace vantrel
