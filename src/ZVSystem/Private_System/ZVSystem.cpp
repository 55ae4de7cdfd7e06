#include "Private_System/ZVSystem.h"

#include <ace/Guard_T.h>

#include <mutex>

namespace P2P {
namespace System {

ACE_OS_Exit_Info* ZVSystem::_exit_info_ = nullptr;
ACE_Recursive_Thread_Mutex* ZVSystem::_lock_info = nullptr;

namespace {

// Guards the two pointers themselves.
std::mutex& bootLock() {
  static std::mutex m;
  return m;
}

// Never destroyed, so a registration racing fini never touches a freed lock.
ACE_Recursive_Thread_Mutex& registryLock() {
  static ACE_Recursive_Thread_Mutex* m = new ACE_Recursive_Thread_Mutex();
  return *m;
}

extern "C" void zvCleanupHook(void* object, void*) {
  static_cast<ACE_Cleanup*>(object)->cleanup(nullptr);
}

}  // namespace

void ZVSystem::init() {
  std::lock_guard<std::mutex> g(bootLock());
  if (_exit_info_ == nullptr && _lock_info == nullptr) {
    _lock_info = &registryLock();
    _exit_info_ = new ACE_OS_Exit_Info();
  }
}

bool ZVSystem::isInited() {
  std::lock_guard<std::mutex> g(bootLock());
  return _lock_info != nullptr;
}

int ZVSystem::callOnlyByP2PSingleton(void* object) {
  ACE_Recursive_Thread_Mutex* lock;
  {
    std::lock_guard<std::mutex> g(bootLock());
    lock = _lock_info;
  }
  if (lock == nullptr || object == nullptr) return -1;
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(*lock);
  if (_exit_info_ == nullptr) return -1;
  if (_exit_info_->find(object)) return -1;
  return _exit_info_->at_exit_i(object, zvCleanupHook, nullptr, "P2P_Singleton") == 0 ? 0 : -1;
}

void ZVSystem::fini() {
  ACE_Recursive_Thread_Mutex* lock;
  {
    std::lock_guard<std::mutex> g(bootLock());
    lock = _lock_info;
  }
  if (lock == nullptr) return;
  ACE_OS_Exit_Info* info;
  {
    ACE_Guard<ACE_Recursive_Thread_Mutex> guard(*lock);
    info = _exit_info_;
    // Detached first: registrations from the hooks below are refused.
    _exit_info_ = nullptr;
  }
  // Outside the registry lock: a hook takes its singleton's lock, and a
  // singleton holding its lock may reach the registry to create another.
  if (info != nullptr) info->call_hooks();
  delete info;
  std::lock_guard<std::mutex> g(bootLock());
  _lock_info = nullptr;
}

}  // namespace System
}  // namespace P2P
