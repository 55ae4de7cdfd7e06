// Per-address budgets: a burst, then the rate, each address on its own, and
// a table that stays bounded whatever number of addresses send.

#include <gtest/gtest.h>

#include "Private_Network/SourceRate.h"
#include "common/HeldClock.h"
#include "platform/Clock.h"

using P2P::Network::SourceRate;

namespace {

int takeAll(SourceRate& rate, uint32_t ip, int tries) {
  int n = 0;
  for (int i = 0; i < tries; ++i) n += rate.take(ip) ? 1 : 0;
  return n;
}

}  // namespace

TEST(SourceRate, ABurstThenTheRateForEachAddress) {
  zvtest::HeldClock held;
  SourceRate rate(4, 8);
  struct Step {
    uint64_t advanceMs;
    int taken;  // of 100 tries
  } steps[] = {{0, 8}, {0, 0}, {250, 1}, {1000, 4}, {60000, 8}};
  for (const Step& s : steps) {
    zv::platform::advanceClock(s.advanceMs);
    EXPECT_EQ(takeAll(rate, 0x7F000001, 100), s.taken) << s.advanceMs;
  }
  // Another address has its own budget.
  EXPECT_EQ(takeAll(rate, 0x7F000002, 100), 8);
  // 600 tries, 29 of them taken.
  EXPECT_EQ(rate.refused(), 600u - 29u);
}

TEST(SourceRate, ManyAddressesKeepTheTableBoundedAndABusyOneItsSpending) {
  zvtest::HeldClock held;
  SourceRate rate(1, 2);
  ASSERT_EQ(takeAll(rate, 1, 10), 2);
  // More addresses than the table holds, each spending a little.
  for (uint32_t ip = 100; ip < 100 + 3 * SourceRate::MAX_SOURCES; ++ip) EXPECT_TRUE(rate.take(ip)) << ip;
  // The table started over at some point: the busy address is at worst new
  // again, never given more than a new address.
  EXPECT_LE(takeAll(rate, 1, 10), 2);
}
