#ifndef ZV_SYSTEM_P2P_SINGLETON_H
#define ZV_SYSTEM_P2P_SINGLETON_H

#include <ace/Cleanup.h>
#include <ace/Guard_T.h>
#include <ace/Null_Mutex.h>
#include <ace/Object_Manager.h>
#include <ace/Recursive_Thread_Mutex.h>

#include <atomic>
#include <cerrno>
#include <new>

#include "Private_System/ZVSystem.h"

namespace P2P {
namespace System {

// The core's singleton: created on first use under ACE's singleton lock for
// LOCK (double-checked), registered with ZVSystem, destroyed by ZVSystem::fini
// newest first. LOCK is ACE_Recursive_Thread_Mutex or ACE_Null_Mutex; a
// recursive lock lets T's constructor create other singletons on the same thread.
template <class T, class LOCK>
class P2P_Singleton : public ACE_Cleanup {
 public:
  // The instance, created when absent; null when creation failed (errno ENOMEM).
  static T* getInstance();

  // Deletes the wrapper and its T; a later getInstance builds a fresh one.
  void cleanup(void* param = nullptr) override;

  virtual ~P2P_Singleton() {}

 protected:
  P2P_Singleton() : instance_() {}
  // Atomic so the unlocked first test of double-checked creation is well defined.
  static std::atomic<P2P_Singleton<T, LOCK>*>& instance_i();

  T instance_;
};

template <class T, class LOCK>
std::atomic<P2P_Singleton<T, LOCK>*>& P2P_Singleton<T, LOCK>::instance_i() {
  static std::atomic<P2P_Singleton<T, LOCK>*> singleton{nullptr};
  return singleton;
}

template <class T, class LOCK>
T* P2P_Singleton<T, LOCK>::getInstance() {
  std::atomic<P2P_Singleton<T, LOCK>*>& singleton = instance_i();
  P2P_Singleton<T, LOCK>* existing = singleton.load(std::memory_order_acquire);
  if (existing != nullptr) return &existing->instance_;

  if (ACE_Object_Manager::starting_up() || ACE_Object_Manager::shutting_down()) {
    // Too early or too late for ACE's locks: an unmanaged instance that lives until exit.
    P2P_Singleton<T, LOCK>* created = new (std::nothrow) P2P_Singleton<T, LOCK>();
    if (created == nullptr) {
      errno = ENOMEM;
      return nullptr;
    }
    singleton.store(created, std::memory_order_release);
    return &created->instance_;
  }

  static LOCK* lock = nullptr;
  if (ACE_Object_Manager::get_singleton_lock(lock) != 0) return nullptr;
  ACE_Guard<LOCK> guard(*lock);
  existing = singleton.load(std::memory_order_acquire);
  if (existing == nullptr) {
    existing = new (std::nothrow) P2P_Singleton<T, LOCK>();
    if (existing == nullptr) {
      errno = ENOMEM;
      return nullptr;
    }
    singleton.store(existing, std::memory_order_release);
    ZVSystem::callOnlyByP2PSingleton(existing);
  }
  return &existing->instance_;
}

template <class T, class LOCK>
void P2P_Singleton<T, LOCK>::cleanup(void*) {
  P2P_Singleton<T, LOCK>* self = this;
  instance_i().compare_exchange_strong(self, nullptr);
  delete this;
}

}  // namespace System
}  // namespace P2P

#endif
