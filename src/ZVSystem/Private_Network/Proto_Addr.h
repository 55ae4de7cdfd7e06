#ifndef ZV_NETWORK_PROTO_ADDR_H
#define ZV_NETWORK_PROTO_ADDR_H

#include <ace/INET_Addr.h>
#include <ace/Log_Priority.h>

#include <cstdint>
#include <string>
#include <vector>

namespace P2P {
namespace Network {

// One node address: an IPv4 address in host order (first octet in the top
// byte) with a TCP and a UDP port, and its text "a.b.c.d:tcp:udp", rebuilt on
// every change. A plain value without a lock: one thread at a time.
class Proto_Addr {
 public:
  // ip 0, ports 0, text "0.0.0.0:0:0".
  Proto_Addr();
  Proto_Addr(const Proto_Addr& other);
  Proto_Addr& operator=(const Proto_Addr& other);
  virtual ~Proto_Addr() {}

  // ip and both ports 0.
  void clear();

  void setIP(unsigned int ip);
  // The address's IPv4 ip; the ports stay.
  void setIP(const ACE_INET_Addr& addr);
  // A dotted IPv4 text. Null, a text with ':' or one that gives ip 0 answers
  // -1 and leaves the address as it was; 0 on success. Host names are looked
  // up (blocking) only when resolveNames is true: texts from the wire or from
  // peers keep the default and are read as numbers alone.
  int setIP(const char* text, bool resolveNames = false);

  // ip and TCP (UDP) port from the address.
  void setTCPAddr(const ACE_INET_Addr& addr);
  void setUDPAddr(const ACE_INET_Addr& addr);
  void setTCPPort(unsigned short port);
  void setUDPPort(unsigned short port);

  // "ip" (both ports become 80) or "ip:tcpport:udpport"; 0, or -1 for a text
  // of 99 characters or more, a bare ip that leaves ip 0, or a missing port
  // field. With ports, an ip part that does not parse keeps the old ip, and a
  // port read before a -1 stays set. resolveNames as for setIP.
  int setAddr(const char* text, bool resolveNames = false);

  unsigned int getIntIP() const { return ip_; }
  unsigned short getTCPPort() const { return tcpPort_; }
  unsigned short getUDPPort() const { return udpPort_; }
  // AF_INET addresses of ip with the TCP (UDP) port.
  ACE_INET_Addr getTCPAddr() const;
  ACE_INET_Addr getUDPAddr() const;
  // The cached text; valid until the next change of this object.
  const char* getAddrStr() const { return text_; }

  // ip, UDP port and TCP port all equal.
  bool operator==(const Proto_Addr& other) const;
  bool operator!=(const Proto_Addr& other) const { return !(*this == other); }
  // By ip, then UDP port, then TCP port.
  bool operator<(const Proto_Addr& other) const;

  // ip + UDP port + TCP port, wrapping at 32 bits.
  virtual uint32_t hash() const;

  void dump(const char* prefix, const char* suffix, ACE_Log_Priority priority) const {}

 private:
  void rebuildText();

  uint32_t ip_;
  uint16_t udpPort_;
  uint16_t tcpPort_;
  char text_[40];
};

// The key of an RS list: the address texts sorted as byte strings, duplicates
// removed, joined with "&"; the empty text for an empty list. Lists with the
// same servers in any order share one key.
std::string rsVecToKey(const std::vector<Proto_Addr>& rs);

// The wire text of an RS list: the address texts joined by ';'.
std::string rsVecToText(const std::vector<Proto_Addr>& rs);
// Appends the addresses of an RS-list text from a peer: tokens split at ';'
// and ' ', each read as "ip:tcp:udp" by numbers only; a token that does not
// parse or names ip 0 is skipped. Null adds nothing. True when any was added.
bool rsTextToVec(const char* text, std::vector<Proto_Addr>& out);

}  // namespace Network
}  // namespace P2P

#endif
