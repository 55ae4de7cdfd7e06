#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Private_Switch/Ground/PackedIndex.h"
#include "common/LogCapture.h"

namespace sw = P2P::Switch;

namespace {

std::string bytesOf(const ACE_Message_Block& block) { return std::string(block.rd_ptr(), block.length()); }

}  // namespace

TEST(PackedIndex, WidthsAtTheirLimits) {
  const uint64_t KiB = 1024;
  struct Case {
    uint64_t value, base;
    uint32_t stepKB;
    uint8_t width;
  } cases[] = {
      {0, 0, 0, 0},
      {0, 0, 2, 0},
      {255, 0, 0, 1},
      {256, 0, 0, 2},
      {65535, 0, 0, 2},
      {65536, 0, 0, 4},
      {0xFFFFFFFFull, 0, 0, 4},
      {0x100000000ull, 0, 0, 8},
      {1000 + 300, 1000, 0, 2},
      // 1-based piece starts against base 0 with a step of 2 KiB.
      {1, 0, 2, 1},
      {1 + 255 * 2 * KiB, 0, 2, 1},
      {1 + 256 * 2 * KiB, 0, 2, 2},
      {1 + 65535 * 2 * KiB, 0, 2, 2},
      {1 + 65536 * 2 * KiB, 0, 2, 4},
      {1 + 0xFFFFFFFFull * 2 * KiB, 0, 2, 4},
      {1 + 0x100000000ull * 2 * KiB, 0, 2, 8},
  };
  for (const Case& c : cases)
    EXPECT_EQ(sw::getPackedIndexWidth(c.value, c.base, c.stepKB), c.width) << c.value << " base " << c.base;
}

TEST(PackedIndex, RoundTripsAtTheWidthLimits) {
  const uint64_t KiB = 1024;
  struct Case {
    uint64_t value, base;
    uint32_t stepKB;
  } cases[] = {
      {255, 0, 0},
      {256, 0, 0},
      {65535, 0, 0},
      {65536, 0, 0},
      {0xFFFFFFFFull, 0, 0},
      {0x100000000ull, 0, 0},
      {0xFFFFFFFFFFFFFFFFull, 0, 0},
      {77 + 65536, 77, 0},
      {1, 0, 2},
      {1 + 255 * 2 * KiB, 0, 2},
      {1 + 256 * 2 * KiB, 0, 2},
      {1 + 65535 * 2 * KiB, 0, 2},
      {1 + 65536 * 2 * KiB, 0, 2},
      {1 + 0xFFFFFFFFull * 2 * KiB, 0, 2},
      {1 + 0x100000000ull * 2 * KiB, 0, 2},
      // A delta from one piece start to another.
      {1 + 70000 * 64 * KiB, 1 + 5 * 64 * KiB, 64},
  };
  for (const Case& c : cases) {
    ACE_Message_Block block(1);
    const uint8_t width = sw::getPackedIndexWidth(c.value, c.base, c.stepKB);
    ASSERT_EQ(sw::writePackedIndex(c.value, c.base, c.stepKB, width, block), 0);
    EXPECT_EQ(block.length(), width);
    uint64_t back = 0;
    ASSERT_EQ(sw::readPackedIndex(c.stepKB, width, c.base, block, back), 0);
    EXPECT_EQ(back, c.value) << "base " << c.base << " step " << c.stepKB;
    EXPECT_EQ(block.length(), 0u);
  }
}

TEST(PackedIndex, BigEndianBytesAndWidthEightAsHighThenLowWord) {
  ACE_Message_Block block(16);
  ASSERT_EQ(sw::writePackedIndex(0x0102030405060708ull, 0, 0, 8, block), 0);
  ASSERT_EQ(sw::writePackedIndex(0x0A0B, 0, 0, 2, block), 0);
  ASSERT_EQ(sw::writePackedIndex(5, 0, 0, 0, block), 0);
  EXPECT_EQ(bytesOf(block), std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x0A\x0B", 10));
  EXPECT_EQ(sw::writePackedIndex(5, 0, 0, 3, block), -1);
}

TEST(PackedIndex, ReadRefusesShortBlocksAndBadWidths) {
  ACE_Message_Block block(8);
  block.copy("\x01\x02\x03", 3);
  uint64_t value = 99;
  EXPECT_LT(sw::readPackedIndex(0, 4, 0, block, value), 0);
  EXPECT_LT(sw::readPackedIndex(0, 3, 0, block, value), 0);
  EXPECT_EQ(value, 99u);
  EXPECT_EQ(block.length(), 3u);
  ASSERT_EQ(sw::readPackedIndex(0, 0, 500, block, value), 0);
  EXPECT_EQ(value, 0u);
  ASSERT_EQ(sw::readPackedIndex(0, 2, 0, block, value), 0);
  EXPECT_EQ(value, 0x0102u);
}

TEST(PackedIndexList, RoundTripsOneTwoAndTwoHundredFiftyFiveIndexes) {
  const uint32_t stepKB = 2;
  const uint64_t S = stepKB * 1024;
  std::vector<std::vector<uint64_t> > lists = {{1}, {1 + 3 * S, 1 + 70000 * S}, {}};
  for (uint64_t k = 0; k < 255; ++k) lists[2].push_back(1 + (k * k + k) * S);
  for (const auto& list : lists) {
    ACE_Message_Block block(1);
    ASSERT_EQ(sw::wrapPackedIndexList(stepKB, 0xDEADBEEF, list, block), 0);
    EXPECT_EQ(static_cast<unsigned char>(block.rd_ptr()[0]), stepKB);
    EXPECT_EQ(static_cast<unsigned char>(block.rd_ptr()[5]), list.size());
    std::vector<uint64_t> back;
    EXPECT_EQ(sw::unpackIndexList(block, back), 0xDEADBEEFll);
    EXPECT_EQ(back, list);
  }
}

TEST(PackedIndexList, OneWidthForAllAndTheHeaderLayout) {
  ACE_Message_Block block(1);
  ASSERT_EQ(sw::wrapPackedIndexList(1, 0x01020304, {1, 1 + 1024, 1 + 1024 + 300 * 1024}, block), 0);
  // step, value, count, width 2 (300 needs it), then 0, 1, 300.
  EXPECT_EQ(bytesOf(block), std::string("\x01\x01\x02\x03\x04\x03\x02\x00\x00\x00\x01\x01\x2C", 13));
}

TEST(PackedIndexList, RefusedLists) {
  zvtest::LogCapture log;
  std::vector<uint64_t> tooMany;
  for (uint64_t k = 0; k < 256; ++k) tooMany.push_back(1 + k * 2048);
  const std::vector<std::vector<uint64_t> > refused = {tooMany, {1 + 4096, 1}, {1, 1 + 2048, 1 + 2048}};
  for (const auto& list : refused) {
    ACE_Message_Block block(1);
    EXPECT_EQ(sw::wrapPackedIndexList(2, 7, list, block), -1);
    EXPECT_EQ(block.length(), 0u);
  }
  EXPECT_NE(log.text().find("[PackedIndex::wrapPackedIndexList]"), std::string::npos);
}

TEST(PackedIndexList, RefusesTruncatedAndOverLongBlocks) {
  ACE_Message_Block whole(1);
  ASSERT_EQ(sw::wrapPackedIndexList(2, 9, {1, 1 + 2048 * 300, 1 + 2048 * 301}, whole), 0);
  const std::string bytes = bytesOf(whole);
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    ACE_Message_Block block(bytes.size() + 1);
    block.copy(bytes.data(), cut);
    std::vector<uint64_t> out = {42};
    EXPECT_LT(sw::unpackIndexList(block, out), 0) << "cut at " << cut;
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(block.length(), cut);
  }
  ACE_Message_Block longer(bytes.size() + 1);
  longer.copy(bytes.data(), bytes.size());
  longer.copy("\x00", 1);
  std::vector<uint64_t> out;
  EXPECT_LT(sw::unpackIndexList(longer, out), 0);
  // A width that no writer uses.
  std::string badWidth = bytes;
  badWidth[6] = 3;
  ACE_Message_Block bad(bytes.size());
  bad.copy(badWidth.data(), badWidth.size());
  EXPECT_LT(sw::unpackIndexList(bad, out), 0);
}
