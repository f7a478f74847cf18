// The single-instance lock: a TCP listening socket on the loopback address. Holding the port is
// holding the lock; connections to it are accepted and closed at once, nothing is exchanged.
#ifndef VANTREL_APP_INSTANCE_LOCK_H_
#define VANTREL_APP_INSTANCE_LOCK_H_

#include <cstdint>
#include <memory>
#include <thread>

#include "base/error.h"

namespace vantrel {

// The port of the lock on 127.0.0.1; other instances of every version look for it there.
inline constexpr std::uint16_t kInstanceLockPort = 42771;

class InstanceLock {
 public:
  // Listens on 127.0.0.1:port (0: a free port) and starts the task that accepts and closes
  // connections. Fails when the port is taken, by another instance or anything else.
  static Result<std::unique_ptr<InstanceLock>> Take(std::uint16_t port);

  // Releases the port and ends the accept task (the program holds the lock until it exits).
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  std::uint16_t port() const { return port_; }

 private:
  InstanceLock(int fd, std::uint16_t port);
  void AcceptAndClose() const;

  const int fd_;
  const std::uint16_t port_;
  std::thread acceptor_;
};

}  // namespace vantrel

#endif  // VANTREL_APP_INSTANCE_LOCK_H_
