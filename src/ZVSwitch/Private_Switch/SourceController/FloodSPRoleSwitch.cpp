#include "Private_Switch/SourceController/FloodSPRoleSwitch.h"

#include <ace/Guard_T.h>

namespace P2P {
namespace Switch {

typedef ACE_Guard<ACE_Thread_Mutex> Guard;

FloodSPRoleSwitch::FloodSPRoleSwitch(int roleCode, bool withStates, FloodSPRoleListener* listener)
    : withStates_(withStates), listener_(listener), role_(roleCode) {}

int FloodSPRoleSwitch::getRoleState() {
  if (!withStates_) return -1;
  Guard guard(lock_);
  return role_;
}

void FloodSPRoleSwitch::setRoleState(int state) { change(state); }

bool FloodSPRoleSwitch::isDownloadRole() {
  const int state = getRoleState();
  return state == 2 || state == 4;
}

bool FloodSPRoleSwitch::isPortalRole() {
  const int code = getRoleCode();
  return code == 1 || code == 3;
}

int FloodSPRoleSwitch::getRoleCode() {
  Guard guard(lock_);
  return role_;
}

void FloodSPRoleSwitch::setRoleCode(int roleCode, const P2P::Network::Proto_Addr& from) {
  {
    Guard guard(lock_);
    from_ = from;
  }
  change(roleCode);
}

P2P::Network::Proto_Addr FloodSPRoleSwitch::getRoleAddr() {
  Guard guard(lock_);
  return from_;
}

void FloodSPRoleSwitch::change(int value) {
  int old;
  {
    Guard guard(lock_);
    old = role_;
    role_ = value;
  }
  // The listener runs parts that may take their own locks: ours is a leaf.
  if (old != value && listener_ != nullptr) listener_->onRoleChanged(old, value);
}

}  // namespace Switch
}  // namespace P2P
