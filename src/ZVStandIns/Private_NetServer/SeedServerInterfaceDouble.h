#ifndef ZV_STANDINS_SEEDSERVERINTERFACEDOUBLE_H
#define ZV_STANDINS_SEEDSERVERINTERFACEDOUBLE_H

#include <map>
#include <mutex>
#include <vector>

#include "Private_NetServer/SeedServerInterface.h"

namespace P2P {
namespace NetServer {

// The seed index server before it exists: isSeedServer follows the node's
// SIS bit; the index-server lists given to setIndexServers are what an RS
// answers; the seed reports and exits are recorded per reporting node's
// address for a test to read. Any thread (one mutex, never held while
// calling out).
class SeedServerInterfaceDouble : public SeedServerInterface {
 public:
  // One seedReport as it came.
  struct Report {
    uint8_t op;
    uint8_t firewall;
    uint8_t natType;
    std::vector<std::string> uuids;
  };

  bool isSeedServer() override;
  // On a node with the RS bit: copies of the stored lists; 0 when either
  // holds an entry. -1 and empty lists otherwise.
  int getIndexServers(uint8_t wanted, std::vector<P2P::Network::Proto_Addr>& cds,
                      std::vector<P2P::Network::Proto_Addr>& sis) override;
  void setIndexServers(std::vector<P2P::Network::Proto_Addr>& cds,
                       std::vector<P2P::Network::Proto_Addr>& sis) override;
  void seedExit(const P2P::Network::Proto_Addr& node) override;
  void seedReport(std::list<std::string>& uuids, uint8_t firewall, uint8_t natType, uint8_t op,
                  const P2P::Network::Proto_Addr& node) override;
  P2P::NetServer::DistSeedIndexServer* resetReportTimer() override { return nullptr; }

  // What the nodes sent, in the order it came.
  std::vector<Report> getReports(const P2P::Network::Proto_Addr& node);
  int getExitCount(const P2P::Network::Proto_Addr& node);
  // Every address that reported or left.
  std::vector<P2P::Network::Proto_Addr> getReporters();

 private:
  std::mutex lock_;
  std::vector<P2P::Network::Proto_Addr> cds_;
  std::vector<P2P::Network::Proto_Addr> sis_;
  std::map<P2P::Network::Proto_Addr, std::vector<Report> > reports_;
  std::map<P2P::Network::Proto_Addr, int> exits_;
};

}  // namespace NetServer
}  // namespace P2P

#endif
