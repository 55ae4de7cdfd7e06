// The node's TCP listener under a burst of connects.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <string>
#include <vector>

#include "common/TcpNode.h"

namespace {

sockaddr_in ipv4At(const char* ip, unsigned short port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  ::inet_pton(AF_INET, ip, &a.sin_addr);
  return a;
}

int tcpState(int fd) {
  tcp_info info{};
  socklen_t size = sizeof info;
  if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0) return -1;
  return info.tcpi_state;
}

}  // namespace

// A short backlog makes the kernel drop the SYNs of a burst beyond it; each of those connects then
// waits for the first SYN retry, a second later. With the backlog the listener asks for, every
// connect of the burst completes its handshake at once: none is left in SYN_SENT.
TEST(TCPAcceptor, ABurstOfConnectsFindsRoomInTheBacklog) {
  zvtest::TcpNode node;
  ASSERT_TRUE(node.start("127.0.147.1", 7000));
  const sockaddr_in to = ipv4At("127.0.147.1", 7000);
  // From five addresses: one address may hold only so many connections that have not spoken yet.
  const int kConnects = 200;
  std::vector<int> fds;
  for (int i = 0; i < kConnects; ++i) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ASSERT_GE(fd, 0);
    fds.push_back(fd);
    const sockaddr_in from = ipv4At(("127.0.147." + std::to_string(2 + i % 5)).c_str(), 0);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from), 0);
    const int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    ASSERT_TRUE(rc == 0 || errno == EINPROGRESS) << errno;
  }
  // Well inside the first SYN retry (1 s): a dropped SYN is still unanswered by then.
  int waiting = kConnects;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
  while (waiting > 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    waiting = 0;
    for (int fd : fds)
      if (tcpState(fd) == TCP_SYN_SENT) ++waiting;
  }
  EXPECT_EQ(waiting, 0) << "connects still waiting for a SYN retry";
  for (int fd : fds) EXPECT_EQ(tcpState(fd), TCP_ESTABLISHED);
  for (int fd : fds) ::close(fd);
}
