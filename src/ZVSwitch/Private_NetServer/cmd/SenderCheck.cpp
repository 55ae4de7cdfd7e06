/*
 * Decides whether the address a command was seen from fits the sender it names. Both overloads
 * reduce that address to an IPv4 number, let a match or a private address through, and otherwise
 * end in one helper that logs the refusal and returns false.
 */
#include "Private_NetServer/cmd/SenderCheck.h"

#include <ace/Log_Msg.h>

#include "Private_Network/AddrText.h"
#include "Private_Network/NetworkUtil.h"

namespace P2P {
namespace NetServer {
namespace SenderCheck {

namespace {

// Another address family yields 0, so an IPv6 address is not read as IPv4.
uint32_t ipOf(const ACE_INET_Addr& a) { return a.get_type() == AF_INET ? a.get_ip_address() : 0; }

bool refuse(uint16_t cmdId, const ACE_INET_Addr& observed) {
  ACE_ERROR((LM_WARNING, "[SenderCheck::accepts]Refused command 4/%d from %C: not the sender it names\n",
             static_cast<int>(cmdId), P2P::Network::addrText(observed).c_str()));
  return false;
}

}  // namespace

bool accepts(uint16_t cmdId, const ACE_INET_Addr& observed, uint32_t claimedIP) {
  const uint32_t ip = ipOf(observed);
  if (ip == claimedIP || P2P::Network::isPrivateAddress(ip)) return true;
  return refuse(cmdId, observed);
}

bool accepts(uint16_t cmdId, const ACE_INET_Addr& observed, const std::vector<P2P::Network::Proto_Addr>& allowed) {
  const uint32_t ip = ipOf(observed);
  if (P2P::Network::isPrivateAddress(ip)) return true;
  // Ports are ignored; with an empty list only private addresses are accepted.
  for (const P2P::Network::Proto_Addr& a : allowed) {
    if (a.getIntIP() == ip) return true;
  }
  return refuse(cmdId, observed);
}

}  // namespace SenderCheck
}  // namespace NetServer
}  // namespace P2P
