#ifndef ZV_TESTS_HELDCLOCK_H
#define ZV_TESTS_HELDCLOCK_H

// Holds the clock seam for a scope: the clocks move only by advanceClock, so
// figures computed over a window do not take in the real time a loaded
// machine spends between two readings. Only for code whose every wait and age
// goes through the seam (a seam sleep would wait until the next advance).

#include "platform/Clock.h"

namespace zvtest {

class HeldClock {
 public:
  HeldClock() { zv::platform::holdClock(); }
  ~HeldClock() { zv::platform::releaseClock(); }
  HeldClock(const HeldClock&) = delete;
  HeldClock& operator=(const HeldClock&) = delete;
};

}  // namespace zvtest

#endif
