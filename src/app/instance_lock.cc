#include "app/instance_lock.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace vantrel {

namespace {

Error SocketError(const std::string& what) {
  return Error("listen tcp 127.0.0.1: " + what + ": " + std::strerror(errno));
}

}  // namespace

Result<std::unique_ptr<InstanceLock>> InstanceLock::Take(std::uint16_t port) {
  // Close-on-exec: a browser or web process started later must not keep the lock alive.
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return SocketError("socket");
  // As usual for servers: a port left in TIME_WAIT by an instance that just ended can be taken,
  // while one that is listening cannot.
  const int on = 1;
  (void)setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(fd, SOMAXCONN) != 0) {
    Error err = SocketError("bind");
    close(fd);
    return err;
  }
  socklen_t len = sizeof addr;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    Error err = SocketError("getsockname");
    close(fd);
    return err;
  }
  return std::unique_ptr<InstanceLock>(new InstanceLock(fd, ntohs(addr.sin_port)));  // NOLINT
}

InstanceLock::InstanceLock(int fd, std::uint16_t port) : fd_(fd), port_(port) {
  acceptor_ = std::thread([this] { AcceptAndClose(); });
}

InstanceLock::~InstanceLock() {
  shutdown(fd_, SHUT_RDWR);  // makes the pending accept fail
  acceptor_.join();
  close(fd_);
}

void InstanceLock::AcceptAndClose() const {
  for (;;) {
    const int conn = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn >= 0) {
      close(conn);
      continue;
    }
    // A connection that was reset before it was taken, or a signal, is no failure of the socket.
    if (errno == EINTR || errno == ECONNABORTED) continue;
    return;
  }
}

}  // namespace vantrel
