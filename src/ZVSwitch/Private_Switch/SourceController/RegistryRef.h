#ifndef ZV_SWITCH_REGISTRYREF_H
#define ZV_SWITCH_REGISTRYREF_H

// How the node and link registries keep their per-source objects.

#include <ace/Guard_T.h>
#include <ace/Thread_Mutex.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace P2P {
namespace Switch {

// Holds one reference of a per-source registry object that a lookup handed
// out, and gives it back when the call ends. T has release(). One thread.
template <class T>
class RegistryRef {
 public:
  explicit RegistryRef(T* held) : held_(held) {}
  ~RegistryRef() {
    if (held_ != nullptr) held_->release();
  }
  T* operator->() const { return held_; }
  explicit operator bool() const { return held_ != nullptr; }

 private:
  RegistryRef(const RegistryRef&) = delete;
  RegistryRef& operator=(const RegistryRef&) = delete;
  T* held_;
};

// The process-wide map from source uuid to a per-source object T (made
// with T(uuid) and one reference, which the map owns). The mutex is held
// only while the map is read or changed, never while T is called. Any thread.
template <class T>
class RegistryMap {
 public:
  RegistryMap() {}
  // Releases the map's reference of every object.
  ~RegistryMap() {
    for (auto& e : map_) e.second->release();
  }

  // The object of uuid with one reference for the caller, or null; create
  // makes a missing one.
  T* find(const std::string& uuid, bool create) {
    ACE_GUARD_RETURN(ACE_Thread_Mutex, guard, lock_, nullptr);
    auto it = map_.find(uuid);
    if (it != map_.end()) {
      it->second->addref();
      return it->second;
    }
    if (!create) return nullptr;
    T* made = new T(uuid);
    map_[uuid] = made;
    made->addref();
    return made;
  }

  // Every object, one reference each for the caller.
  void all(std::vector<T*>& out) {
    ACE_GUARD(ACE_Thread_Mutex, guard, lock_);
    for (auto& e : map_) {
      e.second->addref();
      out.push_back(e.second);
    }
  }

  // Unbinds uuid and drops the map's reference; callers inside keep theirs.
  void remove(const std::string& uuid) {
    T* gone = nullptr;
    {
      ACE_GUARD(ACE_Thread_Mutex, guard, lock_);
      auto it = map_.find(uuid);
      if (it == map_.end()) return;
      gone = it->second;
      map_.erase(it);
    }
    gone->release();
  }

  // For state kept beside the map under the same mutex.
  ACE_Thread_Mutex& mutex() { return lock_; }

 private:
  RegistryMap(const RegistryMap&) = delete;
  RegistryMap& operator=(const RegistryMap&) = delete;

  std::unordered_map<std::string, T*> map_;  // one reference each
  ACE_Thread_Mutex lock_;
};

}  // namespace Switch
}  // namespace P2P

#endif
