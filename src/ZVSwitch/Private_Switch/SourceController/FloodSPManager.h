#ifndef ZV_SWITCH_FLOODSPMANAGER_H
#define ZV_SWITCH_FLOODSPMANAGER_H

#include <ace/Recursive_Thread_Mutex.h>
#include <ace/Thread_Mutex.h>
#include <ace/Time_Value.h>

#include <list>
#include <map>
#include <string>
#include <unordered_map>

#include "Private_System/P2P_Singleton.h"

class SourceStream;

namespace P2P {
namespace Switch {

class FloodSPSmartPt;
class FloodSourcePoint;

// The source points of the node by uuid. Nothing creates them here yet:
// insertSP registers one that its builder made (so far only tests do). Each
// entry keeps a use count (1 at registration; releaseSP drops one) and one
// reference on its source point. One mutex guards the table, held only while
// the table is read or changed. Any thread.
class FloodSPManager {
 public:
  FloodSPManager() {}
  // Gives back the reference of every source point still registered.
  virtual ~FloodSPManager();
  static FloodSPManager* instance();

  // Registers sp under its uuid with use count 1, taking over the caller's
  // reference. 0; -1 (the caller keeps its reference) for null or a uuid
  // registered already.
  int insertSP(FloodSourcePoint* sp);
  // Takes a reference on uuid's source point into handle: 0, or -1 with
  // handle left empty when there is none.
  int getSP(const char* uuid, FloodSPSmartPt& handle);
  // Drops one use of uuid's source point; at 0 it leaves the table and the
  // table's reference goes (handles still held keep it alive). Counted for
  // the tests.
  void releaseSP(const char* uuid, bool byHandle);
  bool isSPExisted(const char* uuid);
  unsigned int getSPCount();
  void getAllSPUUID(std::list<std::string>& out);
  // The play part's stream of every source point by uuid, each with a
  // reference the caller releases. Adds nothing while no source point has a
  // play part.
  void getAllSourceStream(std::map<std::string, SourceStream*>& out);
  // Appends (uuid, time of its last upload) for every source point in a
  // seed role (5 or 6) that has an upload part. None has a role state yet,
  // so nothing is added unless a test stands in.
  void getSeedUploadTime(std::list<std::pair<std::string, ACE_Time_Value> >& out);

 private:
  FloodSPManager(const FloodSPManager&) = delete;
  FloodSPManager& operator=(const FloodSPManager&) = delete;

  struct Entry {
    FloodSourcePoint* sp;  // one reference
    unsigned int uses;
  };
  std::unordered_map<std::string, Entry> table_;
  ACE_Thread_Mutex lock_;
};

typedef P2P::System::P2P_Singleton<FloodSPManager, ACE_Recursive_Thread_Mutex> FloodSPManagerSingleton;

namespace testing {
// A source point that never stops: while set (not null), the table lists
// uuid and releaseSP leaves it there. It has no object: getSP finds nothing.
// releaseSP calls are counted.
void holdSourcePoint(const char* uuid);
int releaseSPCalls();
// Stands in for getSeedUploadTime's table (null: the manager's own answer).
typedef void (*SeedUploadTimeSource)(std::list<std::pair<std::string, ACE_Time_Value> >& out);
void setSeedUploadTimeSource(SeedUploadTimeSource source);
}  // namespace testing

}  // namespace Switch
}  // namespace P2P

#endif
