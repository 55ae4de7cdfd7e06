#ifndef ZV_SWITCH_SENDERRULE_H
#define ZV_SWITCH_SENDERRULE_H

// Whether a request that names a node comes from that node. A peer may put
// any node uuid in a command; what it does to that node's records is done
// only when the request arrives over the command link the node has for the
// source, or from an ip recorded for the node: its outside address as the
// source's root servers see it, or its local address (a peer on the same
// network). So a public observed ip must equal the one recorded for the node.
//
// Thread safe: reads the registries under their own locks.

#include <ace/INET_Addr.h>

#include <string>
#include <vector>

#include "Private_Network/Proto_Addr.h"

namespace P2P {
namespace Network {
class NodeInformation;
class TransportLayer;
}  // namespace Network

namespace Switch {

// The ip a request arrived from: from when it holds one, else the peer
// address of the transport it came over; 0 when neither tells.
unsigned int observedIP(P2P::Network::TransportLayer* via, ACE_INET_Addr* from);

// True when the request came over via/from the named node (nodeUuid, whose
// record for the source src reached through rs is node; node may be null
// when the registry has none, and then only the command link counts).
bool sentByNode(const std::string& src, const std::string& nodeUuid, P2P::Network::NodeInformation* node,
                const std::vector<P2P::Network::Proto_Addr>& rs, P2P::Network::TransportLayer* via,
                ACE_INET_Addr* from);

}  // namespace Switch
}  // namespace P2P

#endif
