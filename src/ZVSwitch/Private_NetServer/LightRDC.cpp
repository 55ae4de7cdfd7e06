#include "Private_NetServer/LightRDC.h"

#include "Private_NetServer/RoleShell.h"

namespace P2P {
namespace NetServer {

LightRDC::LightRDC() {}

LightRDC::~LightRDC() {}

int LightRDC::init() { return testing::roleShellStep("RDC", "init") < 0 ? -1 : 0; }

void LightRDC::stop() { testing::roleShellStep("RDC", "stop"); }

// A test's hook may make the shell hold a source (a positive answer).
bool LightRDC::isRDC(const char*) { return testing::roleShellStep("RDC", "isRDC") > 0; }

int LightRDC::allocateDC(const char*, const char*, uint8_t, uint8_t, const char*, const P2P::Network::Proto_Addr&,
                         const char*, uint32_t, uint8_t, uint8_t, uint8_t&, uint64_t&, uint64_t&, AddrList&,
                         AddrList&, AddrList&, AddrList&) {
  testing::roleShellStep("RDC", "allocateDC");
  return -3006;
}

void LightRDC::removeDC(const char*, const P2P::Network::Proto_Addr&, AddrList&) {
  testing::roleShellStep("RDC", "removeDC");
}

void LightRDC::setIndexServers(AddrList&, AddrList&) { testing::roleShellStep("RDC", "setIndexServers"); }

int LightRDC::reloadIPRanges() { return testing::roleShellStep("RDC", "reloadIPRanges"); }

int LightRDC::reloadPortalMac() { return testing::roleShellStep("RDC", "reloadPortalMac"); }

void LightRDC::getPortals(const char*, const ACE_INET_Addr&, std::vector<P2P::Network::NodeInformation*>&) {
  testing::roleShellStep("RDC", "getPortals");
}

int LightRDC::registerPortal(const char*, P2P::Network::NodeInformation*, const char*, AddrList&) {
  return testing::roleShellStep("RDC", "registerPortal");
}

int LightRDC::unregisterPortal(const char*, const char*, const char*) {
  testing::roleShellStep("RDC", "unregisterPortal");
  return 0;
}

void LightRDC::reportPortal(const char*, const char*, P2P::Network::TransportLayer*, ACE_INET_Addr*, uint64_t,
                            AddrList&) {
  testing::roleShellStep("RDC", "reportPortal");
}

}  // namespace NetServer
}  // namespace P2P
