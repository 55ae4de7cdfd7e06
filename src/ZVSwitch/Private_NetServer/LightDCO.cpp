/*
 * Passes each call as a named step under "DCO" to testing::roleShellStep; only init uses the
 * result, and isDCO ignores its arguments.
 */
#include "Private_NetServer/LightDCO.h"

#include "Private_NetServer/RoleShell.h"

namespace P2P {
namespace NetServer {

LightDCO::LightDCO() {}

LightDCO::~LightDCO() {}

int LightDCO::init() { return testing::roleShellStep("DCO", "init") < 0 ? -1 : 0; }

void LightDCO::stop() { testing::roleShellStep("DCO", "stop"); }

bool LightDCO::isDCO(const char*, bool) {
  testing::roleShellStep("DCO", "isDCO");
  return false;
}

}  // namespace NetServer
}  // namespace P2P
