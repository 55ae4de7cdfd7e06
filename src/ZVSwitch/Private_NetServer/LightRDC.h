#ifndef ZV_NETSERVER_LIGHTRDC_H
#define ZV_NETSERVER_LIGHTRDC_H

// The regional role (RDC) as far as it is built: it starts and stops, and
// answers what a node without the role answers. Owned by ServNetworkController,
// which creates it on nodes with type bit 0x10. Start and stop run on the
// core's start-up and shut-down thread; the answers on any command thread.

#include <cstdint>
#include <vector>

#include "Private_Network/Proto_Addr.h"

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

 private:
  LightRDC(const LightRDC&) = delete;
  LightRDC& operator=(const LightRDC&) = delete;
};

}  // namespace NetServer
}  // namespace P2P

#endif
