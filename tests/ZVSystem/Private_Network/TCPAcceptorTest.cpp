// The node's TCP listener: at the descriptor limit, and under a burst of connects.

#include "Private_Network/TCPAcceptor.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/PlainSocket.h"
#include "common/TcpNode.h"

namespace {

const char kNodeIp[] = "127.0.93.1";
const unsigned short kNodePort = 9301;
const int kClients = 20;

long cpuMs() {
  rusage u;
  ::getrusage(RUSAGE_SELF, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000L + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000L;
}

// Descriptors open now, and how many of them are sockets.
int openDescriptors(int* sockets) {
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  int n = 0;
  int s = 0;
  while (dirent* e = ::readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    ++n;
    char link[64];
    const std::string path = std::string("/proc/self/fd/") + e->d_name;
    const ssize_t len = ::readlink(path.c_str(), link, sizeof link - 1);
    if (len > 0 && std::strncmp(link, "socket:", 7) == 0) ++s;
  }
  ::closedir(dir);
  if (sockets != nullptr) *sockets = s;
  return n - 1;  // the directory's own
}

bool waitReadable(int fd, int ms) {
  pollfd p = {fd, POLLIN, 0};
  return ::poll(&p, 1, ms) == 1;
}

// The node's side, in a child of its own: the descriptor limit is the
// process's. Answers "cpu=<ms over 1 s> accepted=<connections>".
std::string runNode(int toParent, int fromParent) {
  zvtest::TcpNode node;
  if (!node.start(kNodeIp, kNodePort)) return "node did not start";
  // Descriptors held back, to be given free later: the hard limit cannot
  // be raised again without privileges.
  std::vector<int> spare;
  for (int i = 0; i < kClients + 10; ++i) spare.push_back(::open("/dev/null", O_RDONLY));
  int socketsBefore = 0;
  const int used = openDescriptors(&socketsBefore);
  // The hard limit too: the reactors raise the soft one as far as it lets them.
  rlimit low;
  low.rlim_cur = low.rlim_max = static_cast<rlim_t>(used + 2);
  if (used < 0 || ::setrlimit(RLIMIT_NOFILE, &low) != 0) return "no limit";
  char c = 'r';
  if (::write(toParent, &c, 1) != 1 || !waitReadable(fromParent, 20000) || ::read(fromParent, &c, 1) != 1) {
    return "no go";
  }
  // The clients wait in the backlog; the listener has no descriptor for them.
  ::usleep(200000);
  const long before = cpuMs();
  ::usleep(1000000);
  const long spent = cpuMs() - before;
  for (int fd : spare) ::close(fd);
  int accepted = 0;
  for (int i = 0; i < 200; ++i) {
    int sockets = 0;
    openDescriptors(&sockets);
    accepted = sockets - socketsBefore;
    if (accepted >= kClients) break;
    ::usleep(50000);
  }
  node.stop();
  return "cpu=" + std::to_string(spent) + " accepted=" + std::to_string(accepted);
}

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

// A node at its descriptor limit with connections waiting: the listener
// pauses instead of spinning its reactor thread, and takes the connections
// once descriptors are free again.
TEST(TCPAcceptorTest, AtTheDescriptorLimitTheListenerPausesAndRecovers) {
#if defined(__SANITIZE_ADDRESS__)
  // UBSan's vptr check probes memory through a pipe; at the descriptor limit
  // it gets none and reports sound objects as bad. Runs in the other builds.
  GTEST_SKIP() << "UBSan needs descriptors at the limit";
#endif
  int up[2];
  int down[2];
  ASSERT_EQ(::pipe(up), 0);
  ASSERT_EQ(::pipe(down), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(up[0]);
    ::close(down[1]);
    const std::string result = runNode(up[1], down[0]) + "\n";
    ssize_t ignored = ::write(up[1], result.data(), result.size());
    (void)ignored;
    ::_exit(0);
  }
  ::close(up[1]);
  ::close(down[0]);
  char c = 0;
  ASSERT_TRUE(waitReadable(up[0], 20000));
  ASSERT_EQ(::read(up[0], &c, 1), 1);
  ASSERT_EQ(c, 'r');
  std::vector<int> clients;
  for (int i = 0; i < kClients; ++i) {
    const int fd = zvtest::connectTo(kNodeIp, kNodePort, "127.0.93.2");
    EXPECT_GE(fd, 0) << i;
    if (fd >= 0) clients.push_back(fd);
  }
  ASSERT_EQ(::write(down[1], "g", 1), 1);
  std::string result;
  while (result.find('\n') == std::string::npos && waitReadable(up[0], 30000)) {
    char buf[128];
    const ssize_t n = ::read(up[0], buf, sizeof buf);
    if (n <= 0) break;
    result.append(buf, static_cast<size_t>(n));
  }
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  for (int fd : clients) ::close(fd);
  ::close(up[0]);
  ::close(down[1]);
  long cpu = -1;
  int accepted = -1;
  ASSERT_EQ(std::sscanf(result.c_str(), "cpu=%ld accepted=%d", &cpu, &accepted), 2) << result;
  // A spinning reactor thread takes a whole core: about 1000 ms.
  EXPECT_LT(cpu, 200) << result;
  EXPECT_GE(accepted, kClients) << result;
}


// A short backlog makes the kernel drop the SYNs of a burst beyond it; each of those connects then
// waits for the first SYN retry, a second later. With the backlog the listener asks for, every
// connect of the burst completes its handshake at once: none is left in SYN_SENT.
TEST(TCPAcceptorTest, ABurstOfConnectsFindsRoomInTheBacklog) {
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
