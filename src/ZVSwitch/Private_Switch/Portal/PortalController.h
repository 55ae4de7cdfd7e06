#ifndef ZV_SWITCH_PORTALCONTROLLER_H
#define ZV_SWITCH_PORTALCONTROLLER_H

#include <ace/Recursive_Thread_Mutex.h>

#include "Private_System/P2P_Singleton.h"

namespace P2P {
namespace Switch {

// The portal side's controller. For now start and stop, and a console that
// returns at once; start and stop on the host thread, the console on the
// console thread.
class PortalController {
 public:
  PortalController() {}
  virtual ~PortalController() {}
  static PortalController* instance();

  // 0 (or the test answer).
  int start();
  void stopAll();
  // The "portal>" console; returns at once for now.
  void runConsole();

 private:
  PortalController(const PortalController&) = delete;
  PortalController& operator=(const PortalController&) = delete;
};

typedef P2P::System::P2P_Singleton<PortalController, ACE_Recursive_Thread_Mutex> PortalControllerSingleton;

namespace testing {
void setPortalStartResult(int result);
int portalStartCalls();
int portalStopCalls();
// Console runs so far, and the console mode the last one saw.
int portalConsoleRuns();
bool portalConsoleMode();
}  // namespace testing

}  // namespace Switch
}  // namespace P2P

#endif
