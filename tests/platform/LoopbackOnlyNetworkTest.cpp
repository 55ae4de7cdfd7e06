// ./test.sh runs the tests in a network namespace with only loopback. These
// cases show that the guard holds: nothing outside 127.0.0.0/8 is reachable
// and a name lookup fails at once. They send a packet only after checking
// that they are in such a namespace, and skip everywhere else.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

long msSince(Clock::time_point start) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// Why this process is not in a loopback-only namespace, or empty when it is:
// lo is the only interface with an address, and every route (IPv4 and IPv6)
// goes through lo.
std::string notLoopbackOnly() {
  struct ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return std::string("getifaddrs: ") + std::strerror(errno);
  std::string why;
  for (struct ifaddrs* a = list; a != nullptr && why.empty(); a = a->ifa_next) {
    if (a->ifa_addr == nullptr) continue;
    const int family = a->ifa_addr->sa_family;
    if (family != AF_INET && family != AF_INET6) continue;
    if (std::strcmp(a->ifa_name, "lo") != 0 || (a->ifa_flags & IFF_LOOPBACK) == 0)
      why = std::string("interface ") + a->ifa_name + " has an address";
  }
  ::freeifaddrs(list);
  if (!why.empty()) return why;

  // The device is the first column of /proc/net/route (after a header line)
  // and the last column of /proc/net/ipv6_route.
  struct Table {
    const char* path;
    bool header;
    bool deviceFirst;
  } tables[] = {{"/proc/net/route", true, true}, {"/proc/net/ipv6_route", false, false}};
  for (const auto& t : tables) {
    std::ifstream in(t.path);
    if (!in) return std::string("cannot read ") + t.path;
    std::string line;
    if (t.header) std::getline(in, line);
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string field, device;
      while (fields >> field) {
        device = field;
        if (t.deviceFirst) break;
      }
      if (!device.empty() && device != "lo")
        return std::string("a route in ") + t.path + " goes through " + device;
    }
  }
  return "";
}

#define SKIP_UNLESS_LOOPBACK_ONLY()                                        \
  do {                                                                     \
    const std::string why = notLoopbackOnly();                             \
    if (!why.empty()) GTEST_SKIP() << "not a loopback-only namespace: " << why; \
  } while (0)

}  // namespace

TEST(LoopbackOnlyNetwork, ConnectOutsideLoopbackIsUnreachableAtOnce) {
  SKIP_UNLESS_LOOPBACK_ONLY();
  // A benchmark-range address: no route to it inside the namespace.
  struct sockaddr_in to {};
  to.sin_family = AF_INET;
  to.sin_port = htons(9);
  ASSERT_EQ(::inet_pton(AF_INET, "198.18.0.1", &to.sin_addr), 1);

  struct Case {
    const char* name;
    int type;
  } cases[] = {{"tcp", SOCK_STREAM}, {"udp", SOCK_DGRAM}};
  for (const auto& c : cases) {
    const int fd = ::socket(AF_INET, c.type, 0);
    ASSERT_GE(fd, 0) << c.name;
    const auto start = Clock::now();
    const int rc = ::connect(fd, reinterpret_cast<const struct sockaddr*>(&to), sizeof to);
    const int err = errno;
    const long ms = msSince(start);
    ::close(fd);
    EXPECT_EQ(rc, -1) << c.name;
    EXPECT_EQ(err, ENETUNREACH) << c.name << ": " << std::strerror(err);
    EXPECT_LT(ms, 500) << c.name;
  }
}

TEST(LoopbackOnlyNetwork, LoopbackStillConnects) {
  SKIP_UNLESS_LOOPBACK_ONLY();
  // lo must be up, or every test on 127.0.0.x would fail for the wrong reason.
  const int server = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(server, 0);
  struct sockaddr_in at {};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(server, reinterpret_cast<const struct sockaddr*>(&at), sizeof at), 0);
  ASSERT_EQ(::listen(server, 1), 0);
  socklen_t len = sizeof at;
  ASSERT_EQ(::getsockname(server, reinterpret_cast<struct sockaddr*>(&at), &len), 0);

  const int client = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(client, 0);
  EXPECT_EQ(::connect(client, reinterpret_cast<const struct sockaddr*>(&at), sizeof at), 0)
      << std::strerror(errno);
  ::close(client);
  ::close(server);
}

TEST(LoopbackOnlyNetwork, NameLookupFailsWithinASecond) {
  SKIP_UNLESS_LOOPBACK_ONLY();
  struct addrinfo hints {};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;

  // Not in /etc/hosts, so the lookup goes to the resolver, which has no route.
  struct addrinfo* found = nullptr;
  auto start = Clock::now();
  int rc = ::getaddrinfo("zv-no-such-host.test", "80", &hints, &found);
  long ms = msSince(start);
  if (rc == 0) ::freeaddrinfo(found);
  EXPECT_NE(rc, 0);
  EXPECT_LT(ms, 1000) << gai_strerror(rc);

  // /etc/hosts still answers.
  found = nullptr;
  rc = ::getaddrinfo("localhost", "80", &hints, &found);
  ASSERT_EQ(rc, 0) << gai_strerror(rc);
  const auto* addr = reinterpret_cast<const struct sockaddr_in*>(found->ai_addr);
  EXPECT_EQ(ntohl(addr->sin_addr.s_addr), INADDR_LOOPBACK);
  ::freeaddrinfo(found);
}
