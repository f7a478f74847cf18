// netns_run PROGRAM [ARGS...]: runs a program in a network namespace of its own, whose loopback
// interface is up and empty. A test that must use a fixed port on 127.0.0.1 (the program's
// single-instance lock) then neither meets a real instance of the program nor the same test
// running beside it.
//
// As root the namespace is made directly; otherwise inside a user namespace that maps the
// caller's own user and group to themselves, so files and sockets keep their owner. When the
// system allows neither, it says why and ends with status 77, which CTest reports as skipped.
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int kSkipped = 77;

bool WriteFile(const char* path, const std::string& text) {
  const int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return ok;
}

// A network namespace of our own, in a user namespace when we are not privileged.
bool EnterNetworkNamespace() {
  if (unshare(CLONE_NEWNET) == 0) return true;
  const uid_t uid = getuid();
  const gid_t gid = getgid();
  if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return false;
  return WriteFile("/proc/self/setgroups", "deny") &&
         WriteFile("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") &&
         WriteFile("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1");
}

bool LoopbackUp() {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool ok = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  if (ok) {
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
    ok = ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  }
  close(fd);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: netns_run PROGRAM [ARGS...]\n");
    return 2;
  }
  if (!EnterNetworkNamespace()) {
    std::fprintf(stderr, "netns_run: no network namespace of our own: %s\n", std::strerror(errno));
    return kSkipped;
  }
  if (!LoopbackUp()) {
    std::fprintf(stderr, "netns_run: loopback interface: %s\n", std::strerror(errno));
    return kSkipped;
  }
  execvp(argv[1], argv + 1);
  std::fprintf(stderr, "netns_run: %s: %s\n", argv[1], std::strerror(errno));
  return 127;
}
