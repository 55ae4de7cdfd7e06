/*
 * Decides whether a request came from the node it names, first by comparing the link it arrived on
 * with the node's registered command link, then, if that does not match, by comparing the ip from
 * observedIP with the node's two recorded ones.
 */
#include "Private_Switch/Cmd/SenderRule.h"

#include "Private_Network/NodeInformation.h"
#include "Private_Network/P2PLink.h"
#include "Private_Network/TransportLayer.h"
#include "Private_Switch/SourceController/ConnLinkManager.h"

namespace P2P {
namespace Switch {

unsigned int observedIP(P2P::Network::TransportLayer* via, ACE_INET_Addr* from) {
  // An ip of 0 means not known, so a place that yields 0 is passed over for the next one.
  if (from != nullptr && from->get_ip_address() != 0) return from->get_ip_address();
  if (via == nullptr) return 0;
  if (P2P::Network::P2PLink* link = dynamic_cast<P2P::Network::P2PLink*>(via)) {
    const unsigned int ip = link->getPeerAddress().get_ip_address();
    if (ip != 0) return ip;
  }
  ACE_INET_Addr peer;
  if (via->getRemoteAddress_tl(peer) < 0) return 0;
  return peer.get_ip_address();
}

bool sentByNode(const std::string& src, const std::string& nodeUuid, P2P::Network::NodeInformation* node,
                const std::vector<P2P::Network::Proto_Addr>& rs, P2P::Network::TransportLayer* via,
                ACE_INET_Addr* from) {
  if (P2P::Network::P2PLink* link = dynamic_cast<P2P::Network::P2PLink*>(via)) {
    uint32_t own = 0;
    ConnLinkManager* links = ConnLinkManager::instance();
    if (links != nullptr && links->getCmdLinkByNodeUUID(src.c_str(), nodeUuid.c_str(), own) >= 0 &&
        own == link->getIdentity())
      return true;
  }
  if (node == nullptr) return false;
  const unsigned int ip = observedIP(via, from);
  // Needed before the comparison: an unknown ip of 0 would otherwise equal a recorded ip that is 0
  // as well, and the request would pass as the node's.
  if (ip == 0) return false;
  return ip == node->getRemoteIntIP(rs) || ip == node->getLocalIntIP();
}

}  // namespace Switch
}  // namespace P2P
