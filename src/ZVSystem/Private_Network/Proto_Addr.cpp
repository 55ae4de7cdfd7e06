#include "Private_Network/Proto_Addr.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace P2P {
namespace Network {

namespace {

// atol's reading of a port field, without its undefined overflow: strtol
// saturates, and the value is cut to 16 bits as the field is.
uint16_t parsePort(const std::string& field) {
  long value = std::strtol(field.c_str(), nullptr, 10);
  return static_cast<uint16_t>(static_cast<unsigned long>(value));
}

// Dotted IPv4 text to a host-order ip: strictly numeric, or through the
// blocking resolver when names are allowed. 0 when it does not parse.
uint32_t textToIP(const char* text, bool resolveNames) {
  in_addr numeric;
  if (inet_pton(AF_INET, text, &numeric) == 1) return ntohl(numeric.s_addr);
  if (!resolveNames || *text == '\0') return 0;
  ACE_INET_Addr resolved;
  if (resolved.set(static_cast<u_short>(80), text, 1, AF_INET) != 0) return 0;
  return resolved.get_ip_address();
}

}  // namespace

Proto_Addr::Proto_Addr() : ip_(0), udpPort_(0), tcpPort_(0) { rebuildText(); }

Proto_Addr::Proto_Addr(const Proto_Addr& other)
    : ip_(other.ip_), udpPort_(other.udpPort_), tcpPort_(other.tcpPort_) {
  rebuildText();
}

Proto_Addr& Proto_Addr::operator=(const Proto_Addr& other) {
  ip_ = other.ip_;
  udpPort_ = other.udpPort_;
  tcpPort_ = other.tcpPort_;
  rebuildText();
  return *this;
}

void Proto_Addr::clear() {
  ip_ = 0;
  udpPort_ = 0;
  tcpPort_ = 0;
  rebuildText();
}

void Proto_Addr::setIP(unsigned int ip) {
  ip_ = ip;
  rebuildText();
}

void Proto_Addr::setIP(const ACE_INET_Addr& addr) { setIP(addr.get_ip_address()); }

int Proto_Addr::setIP(const char* text, bool resolveNames) {
  if (text == nullptr || std::strchr(text, ':') != nullptr) return -1;
  uint32_t ip = textToIP(text, resolveNames);
  if (ip == 0) return -1;
  setIP(ip);
  return 0;
}

void Proto_Addr::setTCPAddr(const ACE_INET_Addr& addr) {
  ip_ = addr.get_ip_address();
  tcpPort_ = addr.get_port_number();
  rebuildText();
}

void Proto_Addr::setUDPAddr(const ACE_INET_Addr& addr) {
  ip_ = addr.get_ip_address();
  udpPort_ = addr.get_port_number();
  rebuildText();
}

void Proto_Addr::setTCPPort(unsigned short port) {
  tcpPort_ = port;
  rebuildText();
}

void Proto_Addr::setUDPPort(unsigned short port) {
  udpPort_ = port;
  rebuildText();
}

int Proto_Addr::setAddr(const char* text, bool resolveNames) {
  if (text == nullptr || ::strnlen(text, 99) >= 99) return -1;
  const std::string whole(text);
  const std::string::size_type firstColon = whole.find(':');
  if (firstColon == std::string::npos) {
    setIP(whole.c_str(), resolveNames);
    tcpPort_ = 80;
    udpPort_ = 80;
    rebuildText();
    return ip_ == 0 ? -1 : 0;
  }

  // A bad ip part fails the whole text: keeping the old ip (0 when fresh) would
  // hand callers an address nobody named.
  if (setIP(whole.substr(0, firstColon).c_str(), resolveNames) != 0) return -1;
  const std::string rest = whole.substr(firstColon + 1);
  if (rest.empty()) return -1;
  const std::string::size_type secondColon = rest.find(':');
  if (secondColon == std::string::npos) return -1;
  setTCPPort(parsePort(rest.substr(0, secondColon)));
  const std::string udpField = rest.substr(secondColon + 1);
  if (udpField.empty()) return -1;
  setUDPPort(parsePort(udpField));
  return 0;
}

ACE_INET_Addr Proto_Addr::getTCPAddr() const {
  ACE_INET_Addr addr;
  addr.set(static_cast<u_short>(tcpPort_), static_cast<ACE_UINT32>(ip_), 1, 0);
  return addr;
}

ACE_INET_Addr Proto_Addr::getUDPAddr() const {
  ACE_INET_Addr addr;
  addr.set(static_cast<u_short>(udpPort_), static_cast<ACE_UINT32>(ip_), 1, 0);
  return addr;
}

bool Proto_Addr::operator==(const Proto_Addr& other) const {
  return ip_ == other.ip_ && udpPort_ == other.udpPort_ && tcpPort_ == other.tcpPort_;
}

bool Proto_Addr::operator<(const Proto_Addr& other) const {
  if (ip_ != other.ip_) return ip_ < other.ip_;
  if (udpPort_ != other.udpPort_) return udpPort_ < other.udpPort_;
  return tcpPort_ < other.tcpPort_;
}

uint32_t Proto_Addr::hash() const {
  return ip_ + static_cast<uint32_t>(udpPort_) + static_cast<uint32_t>(tcpPort_);
}

void Proto_Addr::rebuildText() {
  std::snprintf(text_, sizeof text_, "%d.%d.%d.%d:%d:%d", static_cast<int>(ip_ >> 24),
                static_cast<int>((ip_ >> 16) & 0xFF), static_cast<int>((ip_ >> 8) & 0xFF),
                static_cast<int>(ip_ & 0xFF), static_cast<int>(tcpPort_), static_cast<int>(udpPort_));
}

std::string rsVecToKey(const std::vector<Proto_Addr>& rs) {
  std::vector<std::string> texts;
  texts.reserve(rs.size());
  for (const Proto_Addr& addr : rs) texts.emplace_back(addr.getAddrStr());
  std::sort(texts.begin(), texts.end());
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
  std::string key;
  for (const std::string& text : texts) {
    if (!key.empty()) key += '&';
    key += text;
  }
  return key;
}

std::string rsVecToText(const std::vector<Proto_Addr>& rs) {
  std::string text;
  for (size_t i = 0; i < rs.size(); ++i) {
    if (i > 0) text += ';';
    text += rs[i].getAddrStr();
  }
  return text;
}

bool rsTextToVec(const char* text, std::vector<Proto_Addr>& out) {
  if (text == nullptr) return false;
  const std::string all(text);
  bool appended = false;
  size_t start = 0;
  while (start <= all.size()) {
    size_t end = all.find_first_of("; ", start);
    if (end == std::string::npos) end = all.size();
    if (end > start) {
      Proto_Addr addr;
      // A token that does not parse, or names no host, is no server.
      if (addr.setAddr(all.substr(start, end - start).c_str()) == 0 && addr.getIntIP() != 0) {
        out.push_back(addr);
        appended = true;
      }
    }
    start = end + 1;
  }
  return appended;
}

}  // namespace Network
}  // namespace P2P
