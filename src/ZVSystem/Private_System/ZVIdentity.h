#ifndef ZV_SYSTEM_ZVIDENTITY_H
#define ZV_SYSTEM_ZVIDENTITY_H

#include <ace/Atomic_Op.h>
#include <ace/Thread_Mutex.h>

#include "Private_System/P2P_Singleton.h"

namespace P2P {
namespace System {

// Process-wide counter that numbers pool tasks and transport objects. Users take
// an id by pre-increment (++counter_), so the first id after seeding is seed + 1.
// Layout (mutex, then counter) is relied on by inline users in other libraries.
class ZVIdentity {
 public:
  ZVIdentity();
  ZVIdentity(const ZVIdentity& other);
  ~ZVIdentity();
  ZVIdentity& operator=(const ZVIdentity& other);

  static ZVIdentity* instance();

  // Draws the next id. Thread safe.
  unsigned int next() { return ++counter_; }
  // Sets the counter; the application object seeds it once at start.
  void seed(unsigned int value) { counter_ = value; }
  unsigned int value() const { return counter_.value(); }

  ACE_Thread_Mutex mutex_;
  ACE_Atomic_Op_Ex<ACE_Thread_Mutex, unsigned int> counter_;
};

typedef P2P_Singleton<ZVIdentity, ACE_Recursive_Thread_Mutex> ZVIdentitySingleton;

// Orders whole console lines between threads: hand instance() to an ACE_Guard.
// Re-entrant, as the Windows critical section it stands for.
class SysCoutLock : public ACE_Recursive_Thread_Mutex {
 public:
  SysCoutLock() {}
  ~SysCoutLock() {}
  static SysCoutLock* instance();
};

}  // namespace System
}  // namespace P2P

#endif
