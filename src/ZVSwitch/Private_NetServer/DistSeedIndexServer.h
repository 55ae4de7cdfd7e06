#ifndef ZV_NETSERVER_DISTSEEDINDEXSERVER_H
#define ZV_NETSERVER_DISTSEEDINDEXSERVER_H

// The seed index server as far as it is built: it starts and stops, and keeps
// no seeds. Owned by ServNetworkController, which creates it on nodes with
// type bit 0x40 or 0x80. Start and stop run on the core's start-up and
// shut-down thread; the others on any command thread.

#include <cstdint>
#include <list>
#include <string>

#include "Private_Network/Proto_Addr.h"

namespace P2P {
namespace NetServer {

class DistSeedIndexServer {
 public:
  DistSeedIndexServer();
  ~DistSeedIndexServer();

  // 0 when the role started, -1 when not.
  int init();
  void stop();

  // Nothing is recorded.
  void seedExit(const P2P::Network::Proto_Addr& node);
  void seedReport(std::list<std::string>& uuids, uint8_t firewall, uint8_t natType, uint8_t op,
                  const P2P::Network::Proto_Addr& node);
  // The next pass reports this server's state to the RSs.
  void resetReportTimer();

 private:
  DistSeedIndexServer(const DistSeedIndexServer&) = delete;
  DistSeedIndexServer& operator=(const DistSeedIndexServer&) = delete;
};

}  // namespace NetServer
}  // namespace P2P

#endif
