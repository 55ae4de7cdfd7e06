/*
 * Passes each call as a named step under "SIS" to testing::roleShellStep and keeps no state of its
 * own. Only init uses the step's result, turning a negative one into -1 and the rest into 0; the
 * other calls drop it.
 */
#include "Private_NetServer/DistSeedIndexServer.h"

#include "Private_NetServer/RoleShell.h"

namespace P2P {
namespace NetServer {

DistSeedIndexServer::DistSeedIndexServer() {}

DistSeedIndexServer::~DistSeedIndexServer() {}

int DistSeedIndexServer::init() { return testing::roleShellStep("SIS", "init") < 0 ? -1 : 0; }

void DistSeedIndexServer::stop() { testing::roleShellStep("SIS", "stop"); }

void DistSeedIndexServer::seedExit(const P2P::Network::Proto_Addr&) { testing::roleShellStep("SIS", "seedExit"); }

void DistSeedIndexServer::seedReport(std::list<std::string>&, uint8_t, uint8_t, uint8_t,
                                     const P2P::Network::Proto_Addr&) {
  testing::roleShellStep("SIS", "seedReport");
}

void DistSeedIndexServer::resetReportTimer() { testing::roleShellStep("SIS", "resetReportTimer"); }

}  // namespace NetServer
}  // namespace P2P
