#ifndef ZV_SWITCH_DISTCONTROLLER_H
#define ZV_SWITCH_DISTCONTROLLER_H

#include <ace/Recursive_Thread_Mutex.h>

#include "Private_System/P2P_Singleton.h"

namespace P2P {
namespace Switch {

class DistSeed;

// The distribution engine's hub. For now: the node-type bits of section
// "Dist" and the start and stop the entry points call. Host thread.
class DistController {
 public:
  DistController();
  virtual ~DistController() {}
  static DistController* instance();

  // Started on the transports' arrival; 0 (or the test answer).
  virtual int ini(bool flag);
  virtual int fini();
  // Adds the CDS (0x80) or SIS (0x40) bit from "Dist"/"ISCDS" and
  // "Dist"/"ISSIS"; -1 when such a node knows no root server, else 0.
  virtual int initParameter();
  // "Dist"/"MAXCONNNODE" as initParameter last read it: 0 or missing gives
  // 300, below 50 gives 50. Any thread.
  unsigned int getMaxConnNode() const;

  bool isVodCacheInited() const { return false; }

  // The seeding side; null while there is none (no start makes one yet).
  DistSeed* getDistSeed() const { return distSeed_; }
  // Held, not owned: whoever sets seed keeps it alive and sets null before
  // deleting it. Host thread, before the callers run.
  void setDistSeed(DistSeed* seed) { distSeed_ = seed; }

 private:
  DistController(const DistController&) = delete;
  DistController& operator=(const DistController&) = delete;

  DistSeed* distSeed_;
};

typedef P2P::System::P2P_Singleton<DistController, ACE_Recursive_Thread_Mutex> DistControllerSingleton;

namespace testing {
// What ini answers from now on (0 at first); the flag of its last call; calls so far.
void setDistIniResult(int result);
bool lastDistIniFlag();
int distIniCalls();
int distFiniCalls();
}  // namespace testing

}  // namespace Switch
}  // namespace P2P

#endif
