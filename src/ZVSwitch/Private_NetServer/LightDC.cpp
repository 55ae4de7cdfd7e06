/*
 * Passes each call as a named step under "DC" to testing::roleShellStep and keeps no state of its
 * own. Only init and registerDC let the step's result through, as 0 or -1. The other calls drop it
 * and leave their output arguments untouched, so callers must go by the return value.
 */
#include "Private_NetServer/LightDC.h"

#include <string>

#include "Private_NetServer/RoleShell.h"

namespace P2P {
namespace NetServer {

LightDC::LightDC() {}

LightDC::~LightDC() {}

int LightDC::init() { return testing::roleShellStep("DC", "init") < 0 ? -1 : 0; }

void LightDC::stop() { testing::roleShellStep("DC", "stop"); }

int LightDC::registerDC(uint8_t kind, const char*, AddrList&, AddrList&, const P2P::Network::Proto_Addr&,
                        uint32_t) {
  // The kind shows in the step, so a test sees which kind the caller chose.
  const std::string step = "registerDC " + std::to_string(kind);
  // to_string formats kind as a number, so kind 2 gives "registerDC 2".
  return testing::roleShellStep("DC", step.c_str()) < 0 ? -1 : 0;
}

bool LightDC::isDC(const char*, bool) {
  testing::roleShellStep("DC", "isDC");
  return false;
}

int LightDC::getSourceRSAddr(const char*, P2P::Network::Proto_Addr&) {
  testing::roleShellStep("DC", "getSourceRSAddr");
  // The output address is not written, so it holds whatever the caller put there.
  return -1;
}

void LightDC::getRSList(const char*, AddrList&) { testing::roleShellStep("DC", "getRSList"); }

int LightDC::addRelay(const char*, P2P::Network::NodeInformation*, uint8_t, uint8_t, uint8_t, uint64_t) {
  testing::roleShellStep("DC", "addRelay");
  return -3005;
}

int LightDC::relayReport(const char*, const char*, P2P::Network::TransportLayer*, ACE_INET_Addr*, uint8_t, uint8_t,
                         uint8_t, uint64_t, P2P::Network::Proto_Addr&, AddrList&, AddrList&, std::vector<uint8_t>&,
                         std::vector<uint64_t>&, std::vector<P2P::Network::NodeInformation*>&,
                         std::vector<std::string>&, std::vector<ACE_INET_Addr>&, bool&) {
  testing::roleShellStep("DC", "relayReport");
  // This includes chosen: a caller that did not set it beforehand must not read it after this
  // result.
  return -3005;
}

void LightDC::addOCRequest(const char*, P2P::Network::NodeInformation*, uint8_t, uint8_t, uint64_t,
                           std::list<uint32_t>&, bool, uint32_t, P2P::Network::TransportLayer*, ACE_INET_Addr*) {
  // The list of excluded ids is taken by reference but not changed.
  testing::roleShellStep("DC", "addOCRequest");
}

void LightDC::relayExit(const char*, const char*) { testing::roleShellStep("DC", "relayExit"); }

void LightDC::resetReportTimers() { testing::roleShellStep("DC", "resetReportTimers"); }

}  // namespace NetServer
}  // namespace P2P
