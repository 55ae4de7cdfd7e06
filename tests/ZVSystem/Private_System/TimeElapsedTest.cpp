/*
 * Pins down when a moment counts as elapsed, first against a fixed reading with isTimeElapsedAt,
 * then against the core's clock with isTimeElapsed.
 */
#include <gtest/gtest.h>

#include "Private_System/SystemTimer.h"
#include "Private_System/TimeElapsed.h"
#include "platform/Clock.h"

using P2P::System::isTimeElapsed;
using P2P::System::isTimeElapsedAt;

TEST(TimeElapsed, BoundariesAgainstAFixedReading) {
  // A fixed reading makes limits testable to the microsecond. The comparison is strict: 1 s
  // against 1000 ms is false, 1 s and 1 µs is true. The limit 4000000000 ms equals 4000000 s, more
  // than this reading's distance from zero, so that case is false and also catches 32-bit
  // overflow.
  const ACE_Time_Value now(1000000, 500000);
  struct Case {
    ACE_Time_Value since;
    unsigned int ms;
    bool elapsed;
  } cases[] = {
      {now, 0, false},
      {now, 1, false},
      {now, 60000, false},
      {now - ACE_Time_Value(1), 1000, false},  // exactly the limit is not yet passed
      {now - ACE_Time_Value(1), 999, true},
      {now - ACE_Time_Value(1, 1), 1000, true},
      {now - ACE_Time_Value(0, 1), 0, true},
      {now - ACE_Time_Value(0, 1500), 1, true},
      {now - ACE_Time_Value(0, 1000), 1, false},
      {now + ACE_Time_Value(0, 1), 0, true},  // later than the clock: always elapsed
      {now + ACE_Time_Value(100), 4000000000u, true},
      {ACE_Time_Value::zero, 4000000000u, false},
      {ACE_Time_Value::zero, 1000, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(isTimeElapsedAt(now, c.since, c.ms), c.elapsed) << c.since.sec() << "." << c.since.usec() << " " << c.ms;
}

TEST(TimeElapsed, ReadsTheCoreClock) {
  ACE_Time_Value mark = P2P::System::SystemTimer::gettimeofday();
  EXPECT_FALSE(isTimeElapsed(mark, 60000));
  // A mark 10 seconds ahead of the clock counts as elapsed despite the 60 second limit.
  EXPECT_TRUE(isTimeElapsed(mark + ACE_Time_Value(10), 60000));
  zv::platform::advanceClock(61000);
  EXPECT_TRUE(isTimeElapsed(mark, 60000));
  EXPECT_TRUE(isTimeElapsed(ACE_Time_Value::zero, 0));
}
