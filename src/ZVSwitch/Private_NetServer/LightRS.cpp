#include "Private_NetServer/LightRS.h"

#include "Private_NetServer/RoleShell.h"

namespace P2P {
namespace NetServer {

LightRS::LightRS() {}

LightRS::~LightRS() {}

bool LightRS::init() { return testing::roleShellStep("RS", "init") >= 0; }

void LightRS::stop() { testing::roleShellStep("RS", "stop"); }

int LightRS::getRDC(const char*, AddrList&) {
  testing::roleShellStep("RS", "getRDC");
  return -1;
}

bool LightRS::isDomainAllowed(const std::wstring&) { return false; }

int LightRS::getIPInfo(uint32_t ip, uint32_t& region, std::string& mtnBy) {
  return testing::rsLookup(ip, region, mtnBy);
}

int LightRS::getIndexServers(uint8_t, AddrList&, AddrList&) {
  testing::roleShellStep("RS", "getIndexServers");
  return -1;
}

int LightRS::reloadMac() { return testing::roleShellStep("RS", "reloadMac"); }

int LightRS::reloadWebSetting() { return testing::roleShellStep("RS", "reloadWebSetting"); }

int LightRS::reloadIPInfo() { return testing::roleShellStep("RS", "reloadIPInfo"); }

}  // namespace NetServer
}  // namespace P2P
