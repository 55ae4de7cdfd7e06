#ifndef ZV_TESTS_PLAINSOCKET_H
#define ZV_TESTS_PLAINSOCKET_H

// Plain IPv4 TCP sockets for the far side of a connection in tests: no ACE,
// no framing of ours, so what the core writes is seen as bytes on the wire.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

namespace zvtest {

inline sockaddr_in ipv4(const char* ip, unsigned short port) {
  sockaddr_in a;
  std::memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  inet_pton(AF_INET, ip, &a.sin_addr);
  return a;
}

// A listening socket on ip:port, or -1.
inline int listenOn(const char* ip, unsigned short port, int backlog = 64) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a = ipv4(ip, port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, backlog) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The local port fd is bound to, 0 when it is not.
inline unsigned short localPort(int fd) {
  sockaddr_in a;
  socklen_t len = sizeof a;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
  return ntohs(a.sin_port);
}

// A listening socket on ip, on a port the kernel chooses, closed when it goes.
struct ListeningSocket {
  int fd;
  unsigned short port;
  explicit ListeningSocket(const char* ip, int backlog = 8) : fd(listenOn(ip, 0, backlog)), port(localPort(fd)) {}
  ~ListeningSocket() {
    if (fd >= 0) ::close(fd);
  }
  ListeningSocket(const ListeningSocket&) = delete;
  ListeningSocket& operator=(const ListeningSocket&) = delete;
};

// A socket connected to ip:port (bound to `from` when given), or -1.
// rcvbuf > 0 sets SO_RCVBUF before the connect.
inline int connectTo(const char* ip, unsigned short port, const char* from = nullptr, int rcvbuf = 0) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (rcvbuf > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
  if (from != nullptr) {
    sockaddr_in local = ipv4(from, 0);
    ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
  }
  sockaddr_in a = ipv4(ip, port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Accepts one connection within ms, or -1.
inline int acceptOne(int listener, int ms = 10000, int rcvbuf = 0) {
  pollfd p = {listener, POLLIN, 0};
  if (::poll(&p, 1, ms) != 1) return -1;
  int fd = ::accept(listener, nullptr, nullptr);
  if (fd >= 0 && rcvbuf > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
  return fd;
}

inline bool writeAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Reads exactly n bytes, waiting at most ms for each piece. False on the end
// of the stream, an error or a time-out; out holds what came.
inline bool readExactly(int fd, size_t n, std::string& out, int ms = 10000) {
  out.clear();
  char buf[65536];
  while (out.size() < n) {
    pollfd p = {fd, POLLIN, 0};
    if (::poll(&p, 1, ms) != 1) return false;
    size_t want = std::min(sizeof buf, n - out.size());
    ssize_t got = ::recv(fd, buf, want, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    out.append(buf, static_cast<size_t>(got));
  }
  return true;
}

// True when the peer closed the stream (end of stream or reset) within ms.
inline bool peerClosed(int fd, int ms = 10000) {
  char c;
  pollfd p = {fd, POLLIN, 0};
  if (::poll(&p, 1, ms) != 1) return false;
  ssize_t n = ::recv(fd, &c, 1, MSG_PEEK);
  return n <= 0;
}

// One frame as the core writes it: type, then the body. False when the
// stream ends or the head is not one of ours.
inline bool readFrame(int fd, unsigned char& type, std::string& body, int ms = 10000) {
  std::string head;
  if (!readExactly(fd, 7, head, ms)) return false;
  if (static_cast<unsigned char>(head[0]) != 0x6E || static_cast<unsigned char>(head[2]) != 0x64) return false;
  type = static_cast<unsigned char>(head[1]);
  uint32_t length = 0;
  for (int i = 0; i < 4; ++i) length |= static_cast<uint32_t>(static_cast<unsigned char>(head[3 + i])) << (8 * i);
  return readExactly(fd, length, body, ms);
}

}  // namespace zvtest

#endif
