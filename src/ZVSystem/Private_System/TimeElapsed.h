#ifndef ZV_SYSTEM_TIMEELAPSED_H
#define ZV_SYSTEM_TIMEELAPSED_H

#include <ace/Time_Value.h>

namespace P2P {
namespace System {

// True when strictly more than milliseconds have passed since `since` by the
// core's clock (SystemTimer::gettimeofday), and true when `since` lies after the
// clock's reading (the clock was set back). Exactly the limit is not yet passed,
// so a zero mark always tests true. Any thread.
bool isTimeElapsed(const ACE_Time_Value& since, unsigned int milliseconds);

// The same test against a given clock reading.
bool isTimeElapsedAt(const ACE_Time_Value& now, const ACE_Time_Value& since, unsigned int milliseconds);

}  // namespace System
}  // namespace P2P

#endif
