#ifndef ZV_SWITCH_DATAFLOWMANAGER_H
#define ZV_SWITCH_DATAFLOWMANAGER_H

#include <ace/Recursive_Thread_Mutex.h>

#include "Private_System/P2P_Singleton.h"

namespace P2P {
namespace Switch {

// Counts the bytes and speeds of sources, links and nodes. For now start
// and stop only; the switch controller's thread.
class DataFlowManager {
 public:
  DataFlowManager() {}
  virtual ~DataFlowManager() {}
  static DataFlowManager* instance();

  // 0.
  int init();
  void fini();

 private:
  DataFlowManager(const DataFlowManager&) = delete;
  DataFlowManager& operator=(const DataFlowManager&) = delete;
};

typedef P2P::System::P2P_Singleton<DataFlowManager, ACE_Recursive_Thread_Mutex> DataFlowManagerSingleton;

}  // namespace Switch
}  // namespace P2P

#endif
