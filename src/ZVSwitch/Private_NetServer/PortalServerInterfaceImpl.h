#ifndef ZV_NETSERVER_PORTALSERVERINTERFACEIMPL_H
#define ZV_NETSERVER_PORTALSERVERINTERFACEIMPL_H

// The RDC's portal manager for the switch: forwards to the RDC, or does
// nothing (-1 where a result is due) on a node without the role. Ownership
// and threads as NetServerInterfaceImpl.

#include "Private_NetServer/PortalServerInterface.h"

namespace P2P {
namespace NetServer {

class PortalServerInterfaceImpl : public PortalServerInterface {
 public:
  PortalServerInterfaceImpl();
  ~PortalServerInterfaceImpl() override;

  void getPortals(const char* uuid, const ACE_INET_Addr& requester,
                  std::vector<P2P::Network::NodeInformation*>& portals) override;
  int registerPortal(const char* uuid, P2P::Network::NodeInformation* portal, const char* tag,
                     std::vector<P2P::Network::Proto_Addr>& out) override;
  int unregisterPortal(const char* uuid, const char* portalUUID, const char* tag) override;
  void reportPortal(const char* uuid, const char* portalUUID, P2P::Network::TransportLayer* transport,
                    ACE_INET_Addr* from, uint64_t index, std::vector<P2P::Network::Proto_Addr>& out) override;

 private:
  PortalServerInterfaceImpl(const PortalServerInterfaceImpl&) = delete;
  PortalServerInterfaceImpl& operator=(const PortalServerInterfaceImpl&) = delete;
};

}  // namespace NetServer
}  // namespace P2P

#endif
