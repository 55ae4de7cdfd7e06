#include <gtest/gtest.h>

#include <cstdint>
#include <set>

#include "Private_Network/IndexTandem.h"

using P2P::Network::IndexTandem;

TEST(IndexTandem, Distance) {
  struct Case {
    uint64_t first, second, distance;
  } cases[] = {
      {5, 3, 0}, {3, 5, 2}, {7, 7, 0}, {0, UINT64_MAX, UINT64_MAX}, {UINT64_MAX, 0, 0},
      {1ull << 32, (1ull << 32) + 9, 9},
  };
  for (const auto& c : cases) EXPECT_EQ(IndexTandem(c.first, c.second).getDistance(), c.distance) << c.first << "," << c.second;
  EXPECT_EQ(IndexTandem().getDistance(), 0u);
}

TEST(IndexTandem, Order) {
  struct Case {
    IndexTandem lower, higher;
  } cases[] = {
      {{3, 5}, {3, 6}}, {{2, 9}, {3, 5}}, {{0, 0}, {0, 1}},
      {{1, 0}, {1ull << 63, 0}},  // unsigned
      {{1, 1}, {1, 1ull << 63}},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(c.lower < c.higher) << c.lower.first << "," << c.lower.second;
    EXPECT_FALSE(c.higher < c.lower) << c.lower.first << "," << c.lower.second;
    EXPECT_TRUE(c.lower != c.higher);
  }
  EXPECT_TRUE(IndexTandem(3, 5) == IndexTandem(3, 5));
  EXPECT_FALSE(IndexTandem(3, 5) < IndexTandem(3, 5));

  std::set<IndexTandem> ranges{{3, 6}, {2, 9}, {3, 5}, {3, 5}};
  ASSERT_EQ(ranges.size(), 3u);
  EXPECT_TRUE(*ranges.begin() == IndexTandem(2, 9));
}

TEST(IndexTandem, HashUsesTheLow32Bits) {
  EXPECT_EQ(IndexTandem(0x100000005ull, 0x200000003ull).hash(), 5u ^ 3u);
  EXPECT_EQ(IndexTandem(7, 7).hash(), 0u);
  IndexTandem copy;
  copy = IndexTandem(1, 2);
  EXPECT_EQ(copy.first, 1u);
  EXPECT_EQ(copy.second, 2u);
}
