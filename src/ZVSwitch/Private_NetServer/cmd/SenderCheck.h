#ifndef ZV_NETSERVER_SENDERCHECK_H
#define ZV_NETSERVER_SENDERCHECK_H

// Whether a server-role command comes from the node it claims to come from.
// A command may name its sender's own address, or the receiver may know which
// nodes may send it; a peer can write any address there. The rule is the one
// the node already applies to its own outside address (updateNodeRemoteIP):
// a public address the command was seen from must equal the claimed or a
// listed address; a private or loopback one says nothing about the sender's
// outside address and does not contradict it (one NAT, hairpin NAT, one
// server room).
//
// Thread safe: no state; any command thread.

#include <ace/INET_Addr.h>

#include <cstdint>
#include <vector>

#include "Private_Network/Proto_Addr.h"

namespace P2P {
namespace NetServer {
namespace SenderCheck {

// observed: where the command came from (SwitchCmdField::requesterOf);
// claimedIP: the IPv4 address (host order) the command gives for its sender.
// True when accepted; a refusal writes one log line with cmdId and observed.
bool accepts(uint16_t cmdId, const ACE_INET_Addr& observed, uint32_t claimedIP);
// The same against the addresses that may send the command.
bool accepts(uint16_t cmdId, const ACE_INET_Addr& observed, const std::vector<P2P::Network::Proto_Addr>& allowed);

}  // namespace SenderCheck
}  // namespace NetServer
}  // namespace P2P

#endif
