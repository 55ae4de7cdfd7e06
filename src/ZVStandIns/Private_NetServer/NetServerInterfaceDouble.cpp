#include "Private_NetServer/NetServerInterfaceDouble.h"

#include <ace/Log_Msg.h>

namespace P2P {
namespace NetServer {

namespace {
bool hasBit(unsigned char bit) {
  P2P::Network::NodeInformation* node = P2P::Network::NodeInformation::instance();
  return node != nullptr && (node->getType() & bit) != 0;
}
}  // namespace

int NetServerInterfaceDouble::allocateDC(const char* uuid, const char* nodeUUID, uint8_t dcMode, uint8_t role,
                                         const char* tag, const P2P::Network::Proto_Addr& node, const char* mtnBy,
                                         uint32_t region, uint8_t firewall, uint8_t natType, uint8_t& answerRole,
                                         uint32_t& pieceIndex, uint32_t& indexBase, AddrList& dcs,
                                         AddrList& udpRelays, AddrList& tcpRelays, AddrList& otherRDC) {
  ACE_ERROR((LM_ERROR, "not rdc,uuid:%C", uuid != nullptr ? uuid : ""));
  return -3006;
}

bool NetServerInterfaceDouble::isRS() { return hasBit(P2P::Network::NodeInformation::TYPE_RS); }

bool NetServerInterfaceDouble::isRDC(const char* uuid) {
  return uuid == nullptr && hasBit(P2P::Network::NodeInformation::TYPE_RDC);
}

}  // namespace NetServer
}  // namespace P2P
