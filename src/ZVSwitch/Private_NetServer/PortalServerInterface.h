#ifndef ZV_NETSERVER_PORTALSERVERINTERFACE_H
#define ZV_NETSERVER_PORTALSERVERINTERFACE_H

#include <ace/INET_Addr.h>

#include <cstdint>
#include <vector>

#include "Private_Network/NodeInformation.h"
#include "Private_Network/Proto_Addr.h"
#include "Private_Network/Reference.h"
#include "ZVSwitchExport.h"
#include "Private_Network/TransportLayer.h"

// The RDC's portal manager as the switch sees it (8 slots, the four of
// Reference first). Created, held, handed over and released as
// NetServerInterface, and called from the same threads.
class ZVSWITCH_EXPORT PortalServerInterface : public P2P::Network::Reference {
 public:
  // The portals of the source; the nodes carry a reference each for the caller.
  virtual void getPortals(const char* uuid, const ACE_INET_Addr& requester,
                          std::vector<P2P::Network::NodeInformation*>& portals) = 0;
  // The role code answered; -1 without the RDC role.
  virtual int registerPortal(const char* uuid, P2P::Network::NodeInformation* portal, const char* tag,
                             std::vector<P2P::Network::Proto_Addr>& out) = 0;
  // -1 without the RDC role.
  virtual int unregisterPortal(const char* uuid, const char* portalUUID, const char* tag) = 0;
  virtual void reportPortal(const char* uuid, const char* portalUUID, P2P::Network::TransportLayer* transport,
                            ACE_INET_Addr* from, uint64_t index, std::vector<P2P::Network::Proto_Addr>& out) = 0;
};

#endif
