// A line per period instead of a line per event: the first at once, then the
// count with the first event after the period, per key.

#include <gtest/gtest.h>

#include "Private_Network/LogTally.h"
#include "common/HeldClock.h"
#include "platform/Clock.h"

using P2P::Network::LogTally;

TEST(LogTally, FirstAtOnceThenOneCountPerPeriodPerKey) {
  zvtest::HeldClock held;
  LogTally tally(10000);
  struct Step {
    uint32_t key;
    uint64_t advanceMs;
    bool write;
    uint32_t covered;
    uint64_t sinceMs;
    bool quietAfter;
  } steps[] = {
      {1, 0, true, 1, 0, true},            // first of key 1
      {1, 0, false, 0, 0, true},           // counted
      {1, 9999, false, 0, 0, true},        // still within the period
      {2, 0, true, 1, 0, true},            // key 2 is its own
      {1, 1, true, 3, 10000, true},        // the two counted and this one
      {1, 20000, true, 1, 20000, true},    // after a quiet time: this one alone
  };
  for (const Step& s : steps) {
    zv::platform::advanceClock(s.advanceMs);
    uint32_t covered = 0;
    uint64_t since = 0;
    EXPECT_EQ(tally.note(s.key, &covered, &since), s.write) << s.key << " +" << s.advanceMs;
    if (s.write) {
      EXPECT_EQ(covered, s.covered) << s.key << " +" << s.advanceMs;
      EXPECT_EQ(since, s.sinceMs) << s.key << " +" << s.advanceMs;
    }
    EXPECT_EQ(tally.quiet(s.key), s.quietAfter);
  }
  EXPECT_FALSE(tally.quiet(3));
  zv::platform::advanceClock(10000);
  EXPECT_FALSE(tally.quiet(1));
}
