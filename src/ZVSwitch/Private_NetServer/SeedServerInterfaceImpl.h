#ifndef ZV_NETSERVER_SEEDSERVERINTERFACEIMPL_H
#define ZV_NETSERVER_SEEDSERVERINTERFACEIMPL_H

// The seed index server and the index-server lists for the switch: forwards
// to the seed index server, the RS or the RDC, or answers what a node
// without that role answers. Ownership and threads as NetServerInterfaceImpl.

#include "Private_NetServer/SeedServerInterface.h"

namespace P2P {
namespace NetServer {

class SeedServerInterfaceImpl : public SeedServerInterface {
 public:
  SeedServerInterfaceImpl();
  ~SeedServerInterfaceImpl() override;

  bool isSeedServer() override;
  int getIndexServers(uint8_t wanted, std::vector<P2P::Network::Proto_Addr>& cds,
                      std::vector<P2P::Network::Proto_Addr>& sis) override;
  void setIndexServers(std::vector<P2P::Network::Proto_Addr>& cds,
                       std::vector<P2P::Network::Proto_Addr>& sis) override;
  void seedExit(const P2P::Network::Proto_Addr& node) override;
  void seedReport(std::list<std::string>& uuids, uint8_t firewall, uint8_t natType, uint8_t op,
                  const P2P::Network::Proto_Addr& node) override;
  DistSeedIndexServer* resetReportTimer() override;

 private:
  SeedServerInterfaceImpl(const SeedServerInterfaceImpl&) = delete;
  SeedServerInterfaceImpl& operator=(const SeedServerInterfaceImpl&) = delete;
};

}  // namespace NetServer
}  // namespace P2P

#endif
