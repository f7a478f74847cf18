/*
 * Tests the lock through real loopback sockets: a held port refuses a second taker, whether the
 * holder is another lock or a plain listening socket, and clients are disconnected without data.
 * Every port is chosen by the system, so the tests don't collide with a running program.
 */
#include "app/instance_lock.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vantrel {
namespace {

// Connects to 127.0.0.1:port; the socket, or -1.
int Connect(std::uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

TEST(InstanceLockTest, ASecondLockOnThePortFails) {
  auto first = InstanceLock::Take(0);
  ASSERT_TRUE(first.ok()) << first.error().message();
  const std::uint16_t port = (*first)->port();
  ASSERT_NE(port, 0);
  EXPECT_FALSE(InstanceLock::Take(port).ok());
  // The destructor joins the accept thread and closes the socket before reset returns, so the next
  // Take needs no waiting.
  first->reset();  // released: the port can be taken again
  auto again = InstanceLock::Take(port);
  EXPECT_TRUE(again.ok()) << again.error().message();
}

TEST(InstanceLockTest, ConnectionsAreAcceptedAndClosedWithoutAWord) {
  auto lock = InstanceLock::Take(0);
  ASSERT_TRUE(lock.ok());
  // Several rounds show that the accept loop carries on after its first connection.
  for (int i = 0; i < 3; ++i) {
    const int fd = Connect((*lock)->port());
    ASSERT_GE(fd, 0);
    char byte;
    // The peer closes: end of stream, no data.
    EXPECT_EQ(recv(fd, &byte, 1, 0), 0);
    close(fd);
  }
}

TEST(InstanceLockTest, APortInUseByAnythingElseFails) {
  const int other = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(other, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(other, 1), 0);
  // The bind left the port at 0; getsockname fills in the one the system picked.
  socklen_t len = sizeof addr;
  ASSERT_EQ(getsockname(other, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  EXPECT_FALSE(InstanceLock::Take(ntohs(addr.sin_port)).ok());
  close(other);
}

}  // namespace
}  // namespace vantrel
