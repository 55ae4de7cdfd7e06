#include "Private_Switch/Portal/PortalController.h"

#include <atomic>

namespace P2P {
namespace Switch {

namespace {
std::atomic<int> g_startResult{0};
std::atomic<int> g_startCalls{0};
std::atomic<int> g_stopCalls{0};
}  // namespace

void testing::setPortalStartResult(int result) { g_startResult = result; }
int testing::portalStartCalls() { return g_startCalls.load(); }
int testing::portalStopCalls() { return g_stopCalls.load(); }

PortalController* PortalController::instance() { return PortalControllerSingleton::getInstance(); }

int PortalController::start() {
  ++g_startCalls;
  return g_startResult.load();
}

void PortalController::stopAll() { ++g_stopCalls; }

}  // namespace Switch
}  // namespace P2P
