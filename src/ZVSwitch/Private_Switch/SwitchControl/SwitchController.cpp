#include "Private_Switch/SwitchControl/SwitchController.h"

#include <atomic>

#include "Private_Switch/DistControl/DistController.h"

namespace P2P {
namespace Switch {

namespace {
std::atomic<int> g_iniResult{0};
}

void testing::setSwitchIniResult(int result) { g_iniResult = result; }

SwitchController* SwitchController::instance() { return SwitchControllerSingleton::getInstance(); }

int SwitchController::ini() {
  if (g_iniResult.load() != 0) return g_iniResult.load();
  DistController* dist = DistController::instance();
  if (dist == nullptr) return -1;
  int result = dist->initParameter();
  if (result < 0) return result;
  return 0;
}

// The on-demand cache, the pools and the timer are stopped here once they exist.
int SwitchController::fini() { return 0; }

}  // namespace Switch
}  // namespace P2P
