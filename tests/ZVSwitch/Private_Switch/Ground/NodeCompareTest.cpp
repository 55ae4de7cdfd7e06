#include <gtest/gtest.h>

#include "Private_Switch/Ground/NodeCompare.h"

namespace sw = P2P::Switch;

TEST(NodeCompare, CompareNodeRole) {
  struct Case {
    bool flag;
    const char *a, *b;
    int roleA, roleB;
    uint8_t result;
  } cases[] = {
      {false, "node-1", "node-1", 4, 4, 0}, {false, "node-1", "node-1", 4, 2, 1},
      {false, "node-1", "node-2", 4, 4, 2}, {false, "node-1", "node-2", 4, 2, 3},
      {true, "node-1", "node-2", 4, 2, 0},  {true, "node-1", "node-1", 4, 4, 0},
      {false, nullptr, "", 1, 1, 0},        {false, nullptr, "x", 1, 1, 2},
  };
  for (const Case& c : cases)
    EXPECT_EQ(sw::compareNodeRole(c.flag, c.a, c.b, c.roleA, c.roleB), c.result)
        << c.flag << " " << (c.a ? c.a : "null") << " " << c.b << " " << c.roleA << " " << c.roleB;
}

TEST(NodeCompare, GetPosDistance) {
  struct Case {
    uint8_t roleA;
    uint32_t step;
    uint64_t posA;
    uint8_t roleB;
    uint64_t posB;
    int result;
  } cases[] = {
      // Role A 4: either way round.
      {4, 100, 10000, 1, 5000, 5},
      {4, 100, 5000, 1, 10000, 5},
      {4, 100, 5000, 4, 5000, 0},
      {4, 100, 5999, 2, 5000, 0},
      {4, 1, 0, 1, 1000000, 255},
      {4, 1, 0, 1, 2559, 255},
      {4, 1, 0, 1, 2569, 255},
      {4, 1, 0, 1, 2549, 254},
      // Role A not 4, role B 4.
      {2, 100, 5000, 4, 5000, 255},
      {2, 100, 5000, 4, 9000, 255},
      {2, 100, 9000, 4, 5000, 4},
      // Neither 4.
      {2, 100, 9000, 3, 5000, -1},
      // No step to measure with.
      {4, 0, 9000, 3, 5000, 255},
  };
  for (const Case& c : cases)
    EXPECT_EQ(sw::getPosDistance(c.roleA, c.step, c.posA, c.roleB, c.posB), c.result)
        << int(c.roleA) << " " << c.step << " " << c.posA << " " << int(c.roleB) << " " << c.posB;
}
