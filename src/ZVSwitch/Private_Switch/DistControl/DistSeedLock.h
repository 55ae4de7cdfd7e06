#ifndef ZV_SWITCH_DISTSEEDLOCK_H
#define ZV_SWITCH_DISTSEEDLOCK_H

#include <ace/Recursive_Thread_Mutex.h>
#include <ace/os_include/os_fcntl.h>

#include "Private_System/P2P_Singleton.h"

namespace P2P {
namespace Switch {

// Seed-file locks shared between the local processes of one machine. For now
// it prepares no folder and holds no handle: every node gets the answer that
// lets it go on without a lock. Any thread.
class DistSeedLock {
 public:
  DistSeedLock() {}
  virtual ~DistSeedLock() {}
  static DistSeedLock* instance();

  // 0 (or the test answer).
  int init();
  void fini();

  // 1 (no lock needed); handle (may be null) is left as it is.
  int checkSeedReadLock(const char* uuid, bool lock, ACE_HANDLE* handle);
  // 1 (no lock needed); handle is left as it is.
  int checkSeedWriteLock(const char* uuid, bool lock, ACE_HANDLE& handle);

 private:
  DistSeedLock(const DistSeedLock&) = delete;
  DistSeedLock& operator=(const DistSeedLock&) = delete;
};

typedef P2P::System::P2P_Singleton<DistSeedLock, ACE_Recursive_Thread_Mutex> DistSeedLockSingleton;

namespace testing {
// What init answers from now on (0 at first).
void setSeedLockInitResult(int result);
}  // namespace testing

}  // namespace Switch
}  // namespace P2P

#endif
