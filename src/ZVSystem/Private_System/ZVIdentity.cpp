#include "Private_System/ZVIdentity.h"

namespace P2P {
namespace System {

ZVIdentity::ZVIdentity() : mutex_(), counter_(mutex_, 0u) {}

ZVIdentity::ZVIdentity(const ZVIdentity& other) : mutex_(), counter_(mutex_, other.counter_.value()) {}

ZVIdentity::~ZVIdentity() {}

ZVIdentity& ZVIdentity::operator=(const ZVIdentity& other) {
  counter_ = other.counter_.value();
  return *this;
}

ZVIdentity* ZVIdentity::instance() { return ZVIdentitySingleton::getInstance(); }

SysCoutLock* SysCoutLock::instance() {
  return P2P_Singleton<SysCoutLock, ACE_Recursive_Thread_Mutex>::getInstance();
}

}  // namespace System
}  // namespace P2P
