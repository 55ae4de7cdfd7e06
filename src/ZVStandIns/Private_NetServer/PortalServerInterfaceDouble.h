#ifndef ZV_STANDINS_PORTALSERVERINTERFACEDOUBLE_H
#define ZV_STANDINS_PORTALSERVERINTERFACEDOUBLE_H

#include "Private_NetServer/PortalServerInterface.h"

namespace P2P {
namespace NetServer {

// The portal manager before the RDC role exists: nothing is done. Any thread.
class PortalServerInterfaceDouble : public PortalServerInterface {
 public:
  void getPortals(const char* uuid, const ACE_INET_Addr& requester,
                  std::vector<P2P::Network::NodeInformation*>& portals) override {}
  int registerPortal(const char* uuid, P2P::Network::NodeInformation* portal, const char* tag,
                     std::vector<P2P::Network::Proto_Addr>& out) override {
    return -1;
  }
  int unregisterPortal(const char* uuid, const char* portalUUID, const char* tag) override { return -1; }
  void reportPortal(const char* uuid, const char* portalUUID, P2P::Network::TransportLayer* transport,
                    ACE_INET_Addr* from, uint64_t index, std::vector<P2P::Network::Proto_Addr>& out) override {}
};

}  // namespace NetServer
}  // namespace P2P

#endif
