#include "Private_NetServer/LightRDC.h"

#include "Private_NetServer/RoleShell.h"

namespace P2P {
namespace NetServer {

LightRDC::LightRDC() {}

LightRDC::~LightRDC() {}

int LightRDC::init() { return testing::roleShellStep("RDC", "init") < 0 ? -1 : 0; }

void LightRDC::stop() { testing::roleShellStep("RDC", "stop"); }

bool LightRDC::isRDC(const char*) { return false; }

int LightRDC::allocateDC(const char*, const char*, uint8_t, uint8_t, const char*, const P2P::Network::Proto_Addr&,
                         const char*, uint32_t, uint8_t, uint8_t, uint8_t&, uint64_t&, uint64_t&, AddrList&,
                         AddrList&, AddrList&, AddrList&) {
  return -3006;
}

void LightRDC::removeDC(const char*, const P2P::Network::Proto_Addr&, AddrList&) {}

void LightRDC::setIndexServers(AddrList&, AddrList&) {}

}  // namespace NetServer
}  // namespace P2P
