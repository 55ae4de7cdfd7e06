#ifndef ZV_SWITCH_DISTSEED_H
#define ZV_SWITCH_DISTSEED_H

#include <ace/Thread_Mutex.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Private_Switch/DistControl/TandemSet.h"
#include "Private_System/ErrorCode.h"

namespace P2P {
namespace Switch {

// The seeding side of the distribution engine. For now it serves nothing: it
// holds no whole source and takes every start request, recording it. The
// distribution controller owns it. Any thread; its own lock.
class DistSeed {
 public:
  DistSeed() : dynamicSeed_(false) {}
  virtual ~DistSeed() {}

  // Keeps the dynamic-seed flag; 1 (nothing to do) on a node without the CDS
  // bit and without the flag, else 0. Host thread.
  int init(bool dynamicSeed);
  void fini() {}

  // Records (uuid, kind); code 0 (taken).
  P2P::System::ErrorCode receiveStartRequest(const char* uuid, uint16_t kind);
  // Whole sources held: none yet.
  int getIntegratedSrcSize() { return 0; }

  // The task list removed the uuid's task: its seed source point stops.
  // For now it only records the uuid.
  void stopCalledByTaskManager(const char* uuid);

  // The start requests so far, oldest first.
  std::vector<std::pair<std::string, uint16_t> > startRequests();
  // The stopCalledByTaskManager uuids so far, oldest first.
  std::vector<std::string> stoppedByTaskManager();

  // The ranges of uuid held in slice files on disk: 0 with out replaced, -1
  // when none are known. Until slices are loaded from disk here, only
  // setZvSlicePIS fills them.
  int getZvSlicePIS(const std::string& uuid, TandemSet& out);
  void setZvSlicePIS(const std::string& uuid, const TandemSet& held);

 private:
  DistSeed(const DistSeed&) = delete;
  DistSeed& operator=(const DistSeed&) = delete;

  ACE_Thread_Mutex lock_;
  bool dynamicSeed_;
  std::vector<std::pair<std::string, uint16_t> > requests_;
  std::vector<std::string> stopped_;
  std::map<std::string, TandemSet> slicePIS_;
};

}  // namespace Switch
}  // namespace P2P

#endif
