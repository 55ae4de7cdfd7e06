#ifndef ZV_SYSTEM_ZVSYSTEM_H
#define ZV_SYSTEM_ZVSYSTEM_H

#include <ace/Cleanup.h>
#include <ace/Recursive_Thread_Mutex.h>

namespace P2P {
namespace System {

// Registry of the core's singletons for ordered destruction: fini destroys
// every registered singleton newest first. All static; thread safe.
class ZVSystem {
 public:
  // Creates the registry and its lock unless both exist.
  static void init();
  static bool isInited();
  // Registers an ACE_Cleanup for destruction at fini. -1 before init, after
  // fini, or when the object is registered already; 0 otherwise.
  static int callOnlyByP2PSingleton(void* object);
  // Runs every hook newest first, then drops the registry. A singleton that
  // registers while fini runs is refused and stays alive.
  static void fini();

  ZVSystem& operator=(const ZVSystem&) { return *this; }

  static ACE_OS_Exit_Info* _exit_info_;
  // Re-entrant: a destructor run by fini may create another singleton.
  static ACE_Recursive_Thread_Mutex* _lock_info;
};

}  // namespace System
}  // namespace P2P

#endif
