#ifndef ZV_SWITCH_PROCESSSTATE_H
#define ZV_SWITCH_PROCESSSTATE_H

#include <ace/Thread_Mutex.h>

#include <cstdint>

#include "ZVSwitchExport.h"

// The progress object a host hands to the distribution controller's long
// digest work. The host implements and owns it (the switch only calls it,
// from the thread doing the work, and never deletes it); nothing in this
// library implements it. Not reference counted.
class ZVSWITCH_EXPORT ProcessState {
 public:
  ProcessState();
  // Not virtual: the host that made the object deletes it as what it is.
  ~ProcessState();

  // percent done, 0 to 100; negative stops the work.
  virtual int reportPercent(int percent) = 0;
  // Not called within the system.
  virtual int reportStep() = 0;
  // wanted false when the work is no longer wanted; negative on failure.
  virtual int isWanted(bool& wanted) = 0;
  // Not called within the system.
  virtual int reportDone() = 0;

 protected:
  ACE_Thread_Mutex lock1_;
  ACE_Thread_Mutex lock2_;
  uint32_t value1_;
  uint32_t value2_;
};

#endif
