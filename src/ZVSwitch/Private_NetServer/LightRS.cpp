#include "Private_NetServer/LightRS.h"

#include "Private_NetServer/RoleShell.h"

namespace P2P {
namespace NetServer {

LightRS::LightRS() {}

LightRS::~LightRS() {}

bool LightRS::init() { return testing::roleShellStep("RS", "init") >= 0; }

void LightRS::stop() { testing::roleShellStep("RS", "stop"); }

int LightRS::getRDC(const char*, AddrList&) { return -1; }

bool LightRS::isDomainAllowed(const std::wstring&) { return false; }

int LightRS::getIPInfo(uint32_t, uint32_t&, std::string&) { return -1; }

int LightRS::getIndexServers(uint8_t, AddrList&, AddrList&) { return -1; }

}  // namespace NetServer
}  // namespace P2P
