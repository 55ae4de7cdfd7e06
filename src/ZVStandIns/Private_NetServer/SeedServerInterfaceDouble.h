#ifndef ZV_STANDINS_SEEDSERVERINTERFACEDOUBLE_H
#define ZV_STANDINS_SEEDSERVERINTERFACEDOUBLE_H

#include "Private_NetServer/SeedServerInterface.h"

namespace P2P {
namespace NetServer {

// The seed index server before it exists: isSeedServer follows the node's
// SIS bit; nothing else is held. Any thread.
class SeedServerInterfaceDouble : public SeedServerInterface {
 public:
  bool isSeedServer() override;
  int getIndexServers(uint8_t wanted, std::vector<P2P::Network::Proto_Addr>& cds,
                      std::vector<P2P::Network::Proto_Addr>& sis) override {
    return -1;
  }
  void setIndexServers(std::vector<P2P::Network::Proto_Addr>& cds,
                       std::vector<P2P::Network::Proto_Addr>& sis) override {}
  void seedExit(const P2P::Network::Proto_Addr& node) override {}
  void seedReport(std::list<std::string>& uuids, uint8_t firewall, uint8_t natType, uint8_t op,
                  const P2P::Network::Proto_Addr& node) override {}
  P2P::NetServer::DistSeedIndexServer* resetReportTimer() override { return nullptr; }
};

}  // namespace NetServer
}  // namespace P2P

#endif
