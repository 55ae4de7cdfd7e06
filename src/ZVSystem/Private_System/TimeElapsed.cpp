#include "Private_System/TimeElapsed.h"

#include "Private_System/SystemTimer.h"

namespace P2P {
namespace System {

bool isTimeElapsedAt(const ACE_Time_Value& now, const ACE_Time_Value& since, unsigned int milliseconds) {
  if (since > now) return true;
  ACE_Time_Value limit(static_cast<time_t>(milliseconds / 1000), static_cast<suseconds_t>((milliseconds % 1000) * 1000));
  ACE_Time_Value elapsed = now - since;
  return elapsed > limit;
}

bool isTimeElapsed(const ACE_Time_Value& since, unsigned int milliseconds) {
  return isTimeElapsedAt(SystemTimer::gettimeofday(), since, milliseconds);
}

}  // namespace System
}  // namespace P2P
