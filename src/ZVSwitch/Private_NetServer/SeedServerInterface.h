#ifndef ZV_NETSERVER_SEEDSERVERINTERFACE_H
#define ZV_NETSERVER_SEEDSERVERINTERFACE_H

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "Private_Network/Proto_Addr.h"
#include "Private_Network/Reference.h"
#include "ZVSwitchExport.h"

namespace P2P {
namespace NetServer {
class DistSeedIndexServer;
}
}  // namespace P2P

// The seed index server and the index-server lists as the switch sees them
// (10 slots, the four of Reference first). Ownership and threads as
// NetServerInterface (created, held, handed over and released alike).
class ZVSWITCH_EXPORT SeedServerInterface : public P2P::Network::Reference {
 public:
  virtual bool isSeedServer() = 0;
  // 0 when either list got an entry, else -1 (also without the RS role).
  virtual int getIndexServers(uint8_t wanted, std::vector<P2P::Network::Proto_Addr>& cds,
                              std::vector<P2P::Network::Proto_Addr>& sis) = 0;
  virtual void setIndexServers(std::vector<P2P::Network::Proto_Addr>& cds,
                               std::vector<P2P::Network::Proto_Addr>& sis) = 0;
  virtual void seedExit(const P2P::Network::Proto_Addr& node) = 0;
  virtual void seedReport(std::list<std::string>& uuids, uint8_t firewall, uint8_t natType, uint8_t op,
                          const P2P::Network::Proto_Addr& node) = 0;
  // The seed index server whose report time was cleared, or null.
  virtual P2P::NetServer::DistSeedIndexServer* resetReportTimer() = 0;
};

#endif
