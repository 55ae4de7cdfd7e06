/*
 * Formats an address as dotted text by shifting the host-order IPv4 value apart.
 */
#include "Private_Network/AddrText.h"

#include <cstdint>
#include <cstdio>

namespace P2P {
namespace Network {

std::string addrText(const ACE_INET_Addr& addr) {
  char text[32];
  const uint32_t ip = addr.get_ip_address();
  std::snprintf(text, sizeof text, "%u.%u.%u.%u:%u", ip >> 24, (ip >> 16) & 0xFFu, (ip >> 8) & 0xFFu, ip & 0xFFu,
                static_cast<unsigned>(addr.get_port_number()));
  return text;
}

}  // namespace Network
}  // namespace P2P
