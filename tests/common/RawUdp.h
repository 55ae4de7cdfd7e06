#ifndef ZV_TESTS_RAWUDP_H
#define ZV_TESTS_RAWUDP_H

// A plain UDP socket for tests that play the other side of the node's socket
// byte by byte.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include <ace/INET_Addr.h>

namespace zvtest {

class RawUdp {
 public:
  // Bound to ip and port (0: any free port).
  explicit RawUdp(const char* ip, unsigned short port = 0) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa = make(ip, port);
    ok_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
  }
  ~RawUdp() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawUdp(const RawUdp&) = delete;
  RawUdp& operator=(const RawUdp&) = delete;

  bool ok() const { return ok_; }
  ACE_INET_Addr address() const {
    sockaddr_in sa;
    socklen_t len = sizeof sa;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len);
    ACE_INET_Addr a;
    a.set(&sa, sizeof sa);
    return a;
  }
  bool sendTo(const std::string& bytes, const ACE_INET_Addr& to) {
    sockaddr_in sa = make(to);
    return ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&sa), sizeof sa) ==
           static_cast<ssize_t>(bytes.size());
  }
  // The next datagram within ms, with its sender; false when none came.
  bool receive(std::string& out, int ms = 2000, ACE_INET_Addr* from = nullptr) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return false;
    char buf[65536];
    sockaddr_in sa;
    socklen_t len = sizeof sa;
    ssize_t n = ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&sa), &len);
    if (n < 0) return false;
    out.assign(buf, static_cast<size_t>(n));
    if (from != nullptr) from->set(&sa, sizeof sa);
    return true;
  }

  // A 6-byte head and payload.
  static std::string datagram(unsigned char version, unsigned short src, unsigned short dest, unsigned char err,
                              const std::string& payload = std::string()) {
    std::string d;
    d += static_cast<char>(version);
    d += static_cast<char>(src >> 8);
    d += static_cast<char>(src & 0xFF);
    d += static_cast<char>(dest >> 8);
    d += static_cast<char>(dest & 0xFF);
    d += static_cast<char>(err);
    return d + payload;
  }

 private:
  static sockaddr_in make(const char* ip, unsigned short port) {
    sockaddr_in sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    ::inet_pton(AF_INET, ip, &sa.sin_addr);
    return sa;
  }
  static sockaddr_in make(const ACE_INET_Addr& a) {
    sockaddr_in sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_port = htons(a.get_port_number());
    sa.sin_addr.s_addr = htonl(a.get_ip_address());
    return sa;
  }

  int fd_ = -1;
  bool ok_ = false;
};

}  // namespace zvtest

#endif
