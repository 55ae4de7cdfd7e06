#include "Private_Switch/Portal/PortalController.h"

#include <atomic>

#include "Private_Util/ZVApp.h"

namespace P2P {
namespace Switch {

namespace {
std::atomic<int> g_startResult{0};
std::atomic<int> g_startCalls{0};
std::atomic<int> g_stopCalls{0};
std::atomic<int> g_consoleRuns{0};
std::atomic<bool> g_consoleMode{false};
}  // namespace

void testing::setPortalStartResult(int result) { g_startResult = result; }
int testing::portalStartCalls() { return g_startCalls.load(); }
int testing::portalStopCalls() { return g_stopCalls.load(); }
int testing::portalConsoleRuns() { return g_consoleRuns.load(); }
bool testing::portalConsoleMode() { return g_consoleMode.load(); }

PortalController* PortalController::instance() { return PortalControllerSingleton::getInstance(); }

int PortalController::start() {
  ++g_startCalls;
  return g_startResult.load();
}

void PortalController::stopAll() { ++g_stopCalls; }

void PortalController::runConsole() {
  g_consoleMode = P2P::Util::ZVApp::getConsole();
  ++g_consoleRuns;
}

}  // namespace Switch
}  // namespace P2P
