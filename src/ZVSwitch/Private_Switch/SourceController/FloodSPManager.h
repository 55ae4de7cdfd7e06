#ifndef ZV_SWITCH_FLOODSPMANAGER_H
#define ZV_SWITCH_FLOODSPMANAGER_H

#include <ace/Recursive_Thread_Mutex.h>
#include <ace/Thread_Mutex.h>
#include <ace/Time_Value.h>

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Private_Network/Source.h"
#include "Private_System/P2P_Singleton.h"

class MetaData;
class SourceStream;

namespace P2P {
namespace Switch {

class FloodSPSmartPt;
class FloodSourcePoint;
struct FloodSPParts;

// What a source point is built from.
struct FloodSPConfig {
  std::string uuid;
  // The play part's active flag.
  int playValue = 0;
  // 0 file, 1 live, 2 and 3 on demand.
  int bufferKind = 0;
  // Role code, which for file sources is also the role state.
  int roleCode = 4;
  uint32_t step = 0;
  P2P::Network::Source source;
  // A seed's data: its file, package folder or slice folder.
  std::wstring fullName;
  // The play part's stream (the builder adds its own reference); null: a
  // new stream over source.
  SourceStream* stream = nullptr;
};

// Builds the parts of a source point for its buffer kind and role: 0, or
// negative when that kind is not built. sp is the source point being built.
typedef int (*FloodSPPartsBuilder)(FloodSourcePoint* sp, const FloodSPConfig& config, FloodSPParts& out);

// The source points of the node by uuid. Each entry keeps a use count (1
// when registered; releaseSP drops one, never below zero) and one reference
// on its source point; an entry leaves the table only when its count is 0
// and the source point reached state 5. One mutex guards the table, held
// only for map work, never while a source point is called. Any thread.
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
  // Drops one use of uuid's source point (none below zero); at 0 a stopped
  // source point leaves the table and the table's reference goes (handles
  // still held keep it alive).
  void releaseSP(const char* uuid, bool byHandle);
  // Builds, registers and starts a source point; the source is looked up
  // without waiting. Negative on failure, 1 when one exists, 0 created and
  // started. The last two values are unused (0, 0).
  int createSP(const char* uuid, int playValue, int bufferKind, int roleCode, uint32_t step,
               std::vector<MetaData>& metas, int unused1, int unused2);
  // Builds and registers a source point of config in state 1, not started,
  // into handle. 0 created, 1 it exists (handle holds that one), -1 failed.
  int createSPInternal(const FloodSPConfig& config, FloodSPSmartPt& handle);
  bool isSPExisted(const char* uuid);
  unsigned int getSPCount();
  void getAllSPUUID(std::list<std::string>& out);
  // The play part's stream of every source point by uuid, each with a
  // reference taken under the lock that the caller releases.
  void getAllSourceStream(std::map<std::string, SourceStream*>& out);
  // Appends (uuid, time of its last upload) for every source point in a
  // seed role (5 or 6) that has an upload part.
  void getSeedUploadTime(std::list<std::pair<std::string, ACE_Time_Value> >& out);

  // The parts builder (null: the default one).
  static void setPartsBuilder(FloodSPPartsBuilder builder);
  // The default builder: for buffer kind 0 the file buffer (DistFileBuffer),
  // the index download (DistIndexDownload), the state handler
  // (DistStateHandler), the upload (DistUpload), the connection part
  // (DistConnection) and the other file parts; -1 for the other kinds, not
  // built here, and for a piece step whose data message does not fit one
  // data frame (logged).
  static int buildDefaultParts(FloodSourcePoint* sp, const FloodSPConfig& config, FloodSPParts& out);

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
