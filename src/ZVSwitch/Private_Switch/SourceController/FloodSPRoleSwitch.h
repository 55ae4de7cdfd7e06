#ifndef ZV_SWITCH_FLOODSPROLESWITCH_H
#define ZV_SWITCH_FLOODSPROLESWITCH_H

#include <ace/Thread_Mutex.h>

#include "Private_Network/Proto_Addr.h"

namespace P2P {
namespace Switch {

// Told when a role part's value changes; the source point runs its parts.
class FloodSPRoleListener {
 public:
  virtual ~FloodSPRoleListener() {}
  // Called with no lock of the role part held, on the setter's thread.
  virtual void onRoleChanged(int oldRole, int newRole) = 0;
};

// The role part of a source point. For file, on-demand and live-relay
// source points the role code and the role state are one value (4 the
// ordinary peer and relay, 2 and 4 downloading, 5 and 6 seeds); the portal
// role keeps its codes 1 and 3. A part built without states answers -1 for
// the state. The source point owns the part. Any thread; its own leaf lock.
class FloodSPRoleSwitch {
 public:
  // withStates false: getRoleState answers -1. The listener is not owned
  // and outlives the part (the source point).
  FloodSPRoleSwitch(int roleCode, bool withStates, FloodSPRoleListener* listener);
  virtual ~FloodSPRoleSwitch() {}

  virtual int getRoleState();
  // Sets the value; 0 on a portal node ends a portal role (the listener
  // stops the source point). The listener hears every change.
  virtual void setRoleState(int state);
  // Role states 2 and 4.
  bool isDownloadRole();
  // Role codes 1 and 3.
  bool isPortalRole();
  int getRoleCode();
  // The role code a server answered and the address that answered it.
  void setRoleCode(int roleCode, const P2P::Network::Proto_Addr& from);
  P2P::Network::Proto_Addr getRoleAddr();

 private:
  FloodSPRoleSwitch(const FloodSPRoleSwitch&) = delete;
  FloodSPRoleSwitch& operator=(const FloodSPRoleSwitch&) = delete;

  void change(int value);

  const bool withStates_;
  FloodSPRoleListener* const listener_;
  ACE_Thread_Mutex lock_;
  int role_;
  P2P::Network::Proto_Addr from_;
};

}  // namespace Switch
}  // namespace P2P

#endif
