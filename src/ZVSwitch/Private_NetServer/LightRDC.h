#ifndef ZV_NETSERVER_LIGHTRDC_H
#define ZV_NETSERVER_LIGHTRDC_H

// The regional role (RDC) as far as it is built: it starts and stops, and
// answers what a node without the role answers. Owned by ServNetworkController,
// which creates it on nodes with type bit 0x10. Start and stop run on the
// core's start-up and shut-down thread; the answers on any command thread.

#include <ace/INET_Addr.h>

#include <cstdint>
#include <vector>

#include "Private_Network/Proto_Addr.h"

namespace P2P {
namespace Network {
class NodeInformation;
class TransportLayer;
}  // namespace Network
}  // namespace P2P

namespace P2P {
namespace NetServer {

class LightRDC {
 public:
  typedef std::vector<P2P::Network::Proto_Addr> AddrList;

  LightRDC();
  ~LightRDC();

  // 0 when the role started, -1 when not.
  int init();
  void stop();

  // uuid may be null. False: the RDC holds no source.
  bool isRDC(const char* uuid);
  // -3006: no DC to allocate. The outputs stay as they are.
  int allocateDC(const char* uuid, const char* nodeUUID, uint8_t dcMode, uint8_t role, const char* tag,
                 const P2P::Network::Proto_Addr& node, const char* mtnBy, uint32_t region, uint8_t firewall,
                 uint8_t natType, uint8_t& answerRole, uint64_t& pieceIndex, uint64_t& indexBase, AddrList& dcs,
                 AddrList& udpRelays, AddrList& tcpRelays, AddrList& otherRDC);
  // Nothing: no source domain to remove the DC from.
  void removeDC(const char* uuid, const P2P::Network::Proto_Addr& failed, AddrList& dcs);
  // Nothing is stored.
  void setIndexServers(AddrList& cds, AddrList& sis);

  // Reconfiguration: the IP ranges and the portal MAC table read again. 0;
  // a negative MAC result is an error.
  int reloadIPRanges();
  int reloadPortalMac();

  // The portal manager: no portal is kept yet. The nodes handed out carry a
  // reference each for the caller.
  void getPortals(const char* uuid, const ACE_INET_Addr& requester,
                  std::vector<P2P::Network::NodeInformation*>& portals);
  int registerPortal(const char* uuid, P2P::Network::NodeInformation* portal, const char* tag, AddrList& out);
  int unregisterPortal(const char* uuid, const char* portalUUID, const char* tag);
  void reportPortal(const char* uuid, const char* portalUUID, P2P::Network::TransportLayer* transport,
                    ACE_INET_Addr* from, uint64_t index, AddrList& out);

 private:
  LightRDC(const LightRDC&) = delete;
  LightRDC& operator=(const LightRDC&) = delete;
};

}  // namespace NetServer
}  // namespace P2P

#endif
