#ifndef ZV_SWITCH_FLOODSPMANAGER_H
#define ZV_SWITCH_FLOODSPMANAGER_H

#include <ace/Recursive_Thread_Mutex.h>

#include <list>
#include <map>
#include <string>

#include "Private_System/P2P_Singleton.h"

class SourceStream;

namespace P2P {
namespace Switch {

class FloodSPSmartPt;

// The source points of the node by uuid. For now its table is empty: no
// source point is ever created. Any thread.
class FloodSPManager {
 public:
  FloodSPManager() {}
  virtual ~FloodSPManager() {}
  static FloodSPManager* instance();

  // -1 with handle left empty.
  int getSP(const char* uuid, FloodSPSmartPt& handle);
  // Nothing to release.
  void releaseSP(const char* uuid, bool byHandle);
  bool isSPExisted(const char* uuid);
  // 0.
  unsigned int getSPCount();
  // Appends nothing.
  void getAllSPUUID(std::list<std::string>& out);
  // The play part's stream of every source point by uuid, each with a
  // reference the caller releases. Adds nothing while no source point exists.
  void getAllSourceStream(std::map<std::string, SourceStream*>& out);

 private:
  FloodSPManager(const FloodSPManager&) = delete;
  FloodSPManager& operator=(const FloodSPManager&) = delete;
};

typedef P2P::System::P2P_Singleton<FloodSPManager, ACE_Recursive_Thread_Mutex> FloodSPManagerSingleton;

namespace testing {
// A source point that never stops: while set (not null), the table lists
// uuid and releaseSP leaves it there. releaseSP calls are counted.
void holdSourcePoint(const char* uuid);
int releaseSPCalls();
}  // namespace testing

}  // namespace Switch
}  // namespace P2P

#endif
