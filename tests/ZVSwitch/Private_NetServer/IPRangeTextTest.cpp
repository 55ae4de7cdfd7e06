/*
 * Feeds table text straight to parseIPRangeText, without files or a database, and checks the map
 * it fills, where a range stands under its first address as a number. A result of 0 means the text
 * was read to its end, even when some lines were counted as bad; -1 means a line was too long and
 * reading stopped there. Single lines, a repeated first address and the length limit are tested
 * apart, with a new map for each text.
 */
#include <gtest/gtest.h>

#include <string>

#include "Private_NetServer/IPRangeText.h"

using P2P::NetServer::IPRangeMap;
using P2P::NetServer::parseIPRangeText;

namespace {

const uint32_t k1000 = 0x01000000;  // 1.0.0.0
const uint32_t k10FF = 0x010000FF;  // 1.0.0.255

// When entry is false, region and mtnBy are not compared. A line with fewer than two fields is
// passed over with bad at 0, while a line whose addresses or region cannot be read counts 1.
struct LineCase {
  const char* name;
  std::string line;
  bool entry;  // the line makes the entry below
  uint32_t region;
  std::string mtnBy;
  size_t bad;  // lines counted as holding no valid range
};

}  // namespace

// One line each; the entry, when made, is the range 1.0.0.0 to 1.0.0.255.
TEST(IPRangeTextTest, LinesGiveTheirEntry) {
  const LineCase cases[] = {
      {"five fields", "1.0.0.0 1.0.0.255 86 x ABCD", true, 86, "ABC", 0},
      {"maintainer of two", "1.0.0.0 1.0.0.255 86 x AB", true, 86, "AB", 0},
      {"two fields", "1.0.0.0 1.0.0.255", true, 0, "", 0},
      {"four fields", "1.0.0.0 1.0.0.255 7 x", true, 7, "", 0},
      {"runs of blanks", "  1.0.0.0    1.0.0.255  86   x  ABCD   more fields  ", true, 86, "ABC", 0},
      {"tab inside the maintainer", "1.0.0.0 1.0.0.255 86 x A\tBCD", true, 86, "A\tB", 0},
      {"tab between addresses", "1.0.0.0\t1.0.0.255 86 x ABCD", false, 0, "", 1},
      {"Windows line end", "1.0.0.0 1.0.0.255 86 x AB\r", true, 86, "AB", 0},
      {"one field", "1.0.0.0", false, 0, "", 0},
      {"blank line", "   ", false, 0, "", 0},
      {"octet above 255", "1.0.0.256 1.0.0.255 86 x ABC", false, 0, "", 1},
      {"three parts", "1.0.0 1.0.0.255 86 x ABC", false, 0, "", 1},
      {"leading zero (octal on Windows)", "1.0.0.0 1.0.0.0255 86 x ABC", false, 0, "", 1},
      {"region not decimal", "1.0.0.0 1.0.0.255 8x6 x ABC", false, 0, "", 1},
      {"region above 32 bits", "1.0.0.0 1.0.0.255 4294967296 x ABC", false, 0, "", 1},
      {"largest region", "1.0.0.0 1.0.0.255 4294967295 x ABC", true, 4294967295u, "ABC", 0},
      // Cutting at three bytes would leave half a character.
      {"UTF-8 maintainer of three bytes", "1.0.0.0 1.0.0.255 86 x \xE4\xB8\xAD\xE5\x9B\xBD", true, 86,
       "\xE4\xB8\xAD", 0},
      {"UTF-8 cut backs off", "1.0.0.0 1.0.0.255 86 x A\xE4\xB8\xAD", true, 86, "A", 0},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    IPRangeMap map;
    // One line can never count 99, so this start value shows that the parser writes bad even when
    // the count is 0.
    size_t bad = 99;
    ASSERT_EQ(parseIPRangeText(c.line.data(), c.line.size(), map, &bad), 0);
    EXPECT_EQ(bad, c.bad);
    if (!c.entry) {
      EXPECT_TRUE(map.empty());
      continue;
    }
    ASSERT_EQ(map.size(), 1u);
    const auto& e = map.begin()->second;
    EXPECT_EQ(map.begin()->first, k1000);
    EXPECT_EQ(e.first, k1000);
    EXPECT_EQ(e.last, k10FF);
    EXPECT_EQ(e.region, c.region);
    EXPECT_EQ(e.mtnBy, c.mtnBy);
  }
}

TEST(IPRangeTextTest, FirstLineOfAFirstAddressWins) {
  const std::string text =
      "1.0.0.0 1.0.0.255 86 x ABC\n"
      "2.0.0.0 2.0.0.9 5 x DEF\r\n"
      "1.0.0.0 1.0.0.9 99 x ZZZ\n"
      "2.0.0.10 2.0.0.20 6 x GHI";
  IPRangeMap map;
  ASSERT_EQ(parseIPRangeText(text.data(), text.size(), map, nullptr), 0);
  ASSERT_EQ(map.size(), 3u);
  EXPECT_EQ(map[k1000].region, 86u);
  EXPECT_EQ(map[k1000].last, k10FF);
  EXPECT_EQ(map[0x02000000].mtnBy, "DEF");
  EXPECT_EQ(map[0x0200000A].last, 0x02000014u);
}

// Lines hold at most 999 characters, the line end not counted; a longer line
// fails the text, keeping what the lines before it gave.
TEST(IPRangeTextTest, LineLengthLimit) {
  const std::string head = "1.0.0.0 1.0.0.255 86 x ABC ";
  // head has 27 characters, so 972 more bring the line to exactly 999, the longest accepted
  // length.
  const std::string line999 = head + std::string(999 - head.size(), 'y');
  const std::string line1000 = line999 + "y";
  struct {
    const char* name;
    std::string text;
    int result;
  } cases[] = {
      {"999 then LF", line999 + "\n", 0},
      {"999 then CRLF", line999 + "\r\n", 0},
      {"999 at the end", line999, 0},
      {"1000", line1000 + "\n", -1},
      {"1000 at the end", line1000, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IPRangeMap map;
    EXPECT_EQ(parseIPRangeText(c.text.data(), c.text.size(), map, nullptr), c.result);
    EXPECT_EQ(map.size(), c.result == 0 ? 1u : 0u);
  }
  const std::string text = "2.0.0.0 2.0.0.9 5 x DEF\n" + line1000 + "\n3.0.0.0 3.0.0.9 5 x GHI\n";
  IPRangeMap map;
  EXPECT_EQ(parseIPRangeText(text.data(), text.size(), map, nullptr), -1);
  ASSERT_EQ(map.size(), 1u);
  EXPECT_EQ(map.begin()->first, 0x02000000u);
}
