/*
 * Finds one TCP connection of this process by its port pair, trying each numeric entry of
 * /proc/self/fd, and shuts it down.
 */
#include "drop_connection.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <vector>

namespace vantrel::testing {

void DropConnection(int local_port, int remote_port) {
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return;
  // Collected first, so the directory's own descriptor is closed before any socket is queried.
  std::vector<int> fds;
  while (dirent* entry = readdir(dir)) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    if (end != entry->d_name && *end == '\0') fds.push_back(static_cast<int>(fd));
  }
  closedir(dir);
  for (const int fd : fds) {
    sockaddr_storage local{}, peer{};
    socklen_t local_len = sizeof local, peer_len = sizeof peer;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_len) != 0 ||
        getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_len) != 0 ||
        local.ss_family != AF_INET || peer.ss_family != AF_INET) {
      continue;
    }
    const auto* l = reinterpret_cast<const sockaddr_in*>(&local);
    const auto* p = reinterpret_cast<const sockaddr_in*>(&peer);
    if (ntohs(l->sin_port) == local_port && ntohs(p->sin_port) == remote_port) {
      // shutdown ends both directions but leaves the descriptor open, so the server that owns it
      // can still close it itself.
      shutdown(fd, SHUT_RDWR);
      return;
    }
  }
}

}  // namespace vantrel::testing
