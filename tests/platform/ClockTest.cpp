#include <gtest/gtest.h>

#include "platform/Clock.h"

#include <time.h>

namespace {
void countWake(void* arg) { ++*static_cast<int*>(arg); }
uint64_t realMonotonicMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}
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

TEST(Clock, AHeldClockMovesOnlyByAdvanceAndRunsOnOnceReleased) {
  zv::platform::holdClock();
  const uint64_t mono = zv::platform::monotonicMs();
  const uint32_t tick = zv::platform::tickCount();
  const ACE_Time_Value wall = zv::platform::wallClock();
  // Real time passes; the held clocks do not.
  const uint64_t until = realMonotonicMs() + 30;
  while (realMonotonicMs() < until) {
  }
  EXPECT_EQ(zv::platform::monotonicMs(), mono);
  EXPECT_EQ(zv::platform::tickCount(), tick);
  EXPECT_EQ(zv::platform::wallClock(), wall);
  zv::platform::advanceClock(250);
  EXPECT_EQ(zv::platform::monotonicMs(), mono + 250);
  EXPECT_EQ(static_cast<uint32_t>(zv::platform::tickCount() - tick), 250u);
  EXPECT_EQ((zv::platform::wallClock() - wall).msec(), 250);
  zv::platform::releaseClock();
  EXPECT_GE(zv::platform::monotonicMs(), mono + 250 + 30) << "runs on from real time, never back";
}
