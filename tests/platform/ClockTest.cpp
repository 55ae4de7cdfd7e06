#include <gtest/gtest.h>

#include "platform/Clock.h"

namespace {
void countWake(void* arg) { ++*static_cast<int*>(arg); }
}  // namespace

TEST(Clock, AdvanceMovesEveryClockAndWakes) {
  int woken = 0;
  zv::platform::addClockWaker(countWake, &woken);
  uint64_t mono = zv::platform::monotonicMs();
  uint32_t tick = zv::platform::tickCount();
  ACE_Time_Value wall = zv::platform::wallClock();
  zv::platform::advanceClock(60000);
  EXPECT_GE(zv::platform::monotonicMs() - mono, 60000u);
  EXPECT_GE(static_cast<uint32_t>(zv::platform::tickCount() - tick), 60000u);
  EXPECT_GE((zv::platform::wallClock() - wall).msec(), 60000);
  EXPECT_EQ(woken, 1);
  zv::platform::removeClockWaker(countWake, &woken);
  zv::platform::advanceClock(1);
  EXPECT_EQ(woken, 1);
}
