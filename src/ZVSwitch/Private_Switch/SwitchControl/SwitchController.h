#ifndef ZV_SWITCH_SWITCHCONTROLLER_H
#define ZV_SWITCH_SWITCHCONTROLLER_H

#include <ace/Recursive_Thread_Mutex.h>

#include "Private_System/P2P_Singleton.h"

namespace P2P {
namespace Switch {

// The switch's centre. For now it only reads the distribution parameters
// (which give the node its CDS and SIS bits); timer, pool and registries
// come later. ini and fini run on the host's thread.
class SwitchController {
 public:
  SwitchController() {}
  virtual ~SwitchController() {}
  static SwitchController* instance();

  // 0; the distribution parameters' negative result when they cannot be read.
  virtual int ini();
  // 0.
  virtual int fini();

 private:
  SwitchController(const SwitchController&) = delete;
  SwitchController& operator=(const SwitchController&) = delete;
};

typedef P2P::System::P2P_Singleton<SwitchController, ACE_Recursive_Thread_Mutex> SwitchControllerSingleton;

namespace testing {
// Makes ini answer result (0: its own answer again).
void setSwitchIniResult(int result);
}  // namespace testing

}  // namespace Switch
}  // namespace P2P

#endif
