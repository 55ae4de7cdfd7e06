#ifndef ZV_PLATFORM_CLOCK_H
#define ZV_PLATFORM_CLOCK_H

// The one clock seam of the process. Every time-out, retry and probe of the
// core reads time here, so a test can move time forward instead of sleeping
// for the design's real seconds. Thread safe.

#include <ace/Time_Value.h>

#include <cstdint>

namespace zv {
namespace platform {

// Wall clock (gettimeofday) plus the test offset.
ACE_Time_Value wallClock();

// GetTickCount stand-in: milliseconds of a monotonic clock plus the test offset,
// truncated to 32 bits, so it wraps like the Windows counter.
uint32_t tickCount();

// Monotonic milliseconds plus the test offset, 64-bit.
uint64_t monotonicMs();

// Test seam: moves both clocks forward by ms (never backward) for the rest of
// the process, and tells every registered waker so sleepers re-check their deadlines.
void advanceClock(uint64_t ms);
uint64_t clockOffsetMs();

// Test seam: while held, the clocks stand where they were at the hold and move
// only by advanceClock, so a test's figures do not depend on how long a busy
// machine takes between two readings. Releasing lets them run on from real
// time again (never backward). For tests whose waits all go through the seam.
void holdClock();
void releaseClock();

// Sleeps until ms have passed on monotonicMs; an advanceClock wakes the
// sleeper to look again, so a test moves a sleep forward instead of waiting.
// Any thread.
void sleepMs(uint64_t ms);

// A waker is called (from the advancing thread) after every advanceClock.
typedef void (*ClockWaker)(void* arg);
void addClockWaker(ClockWaker fn, void* arg);
void removeClockWaker(ClockWaker fn, void* arg);

}  // namespace platform
}  // namespace zv

#endif
