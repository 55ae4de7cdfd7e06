#ifndef ZV_SWITCH_DISTTASKMANAGER_H
#define ZV_SWITCH_DISTTASKMANAGER_H

#include <ace/Recursive_Thread_Mutex.h>

#include "Private_System/P2P_Singleton.h"

namespace P2P {
namespace Switch {

// The task list of the distribution engine. For now start and stop only;
// the switch controller's thread.
class DistTaskManager {
 public:
  DistTaskManager() {}
  virtual ~DistTaskManager() {}
  static DistTaskManager* instance();

  // 0.
  int init();
  void fini();

 private:
  DistTaskManager(const DistTaskManager&) = delete;
  DistTaskManager& operator=(const DistTaskManager&) = delete;
};

typedef P2P::System::P2P_Singleton<DistTaskManager, ACE_Recursive_Thread_Mutex> DistTaskManagerSingleton;

}  // namespace Switch
}  // namespace P2P

#endif
