// The memory stream: reads and writes at one position, the past-the-end rule.
#include "Private_Stream/MemStream.h"

#include <gtest/gtest.h>

#include <cstring>

using P2P::P2PStream::MemStream;

namespace {

// Exercises MemStream over a caller's array and over a buffer it allocates itself. Reads, writes
// and skips move one position, and a refused write leaves both the position and the bytes alone.
// Copies share the buffer but each keeps its own position.
TEST(MemStream, PastTheEndYieldsZerosAndOne) {
  char bytes[4] = {1, 2, 3, 4};
  MemStream s(bytes, 4);
  int32_t v = -1;
  EXPECT_EQ(4, s.readLong(v));
  // The lowest byte comes first: 1, 2, 3, 4 gives 0x04030201.
  EXPECT_EQ(0x04030201, v);
  EXPECT_TRUE(s.eof());
  EXPECT_EQ(1, s.readLong(v));
  EXPECT_EQ(0, v);
  EXPECT_EQ(4, s.getPos());
  s.reset();
  EXPECT_EQ(-1, s.write("abcde", 5));
  EXPECT_EQ(0, s.getPos());
  EXPECT_EQ(0, std::memcmp(bytes, "\x01\x02\x03\x04", 4));
  EXPECT_EQ(-1, s.read(bytes, -1, ACE_Time_Value(1)));
}

TEST(MemStream, WritesOverwriteWhereTheyStand) {
  char bytes[6] = {'a', 'b', 'c', 'd', 'e', 'f'};
  MemStream s(bytes, 6);
  char two[2];
  EXPECT_EQ(2, s.read(two, 2, ACE_Time_Value(1)));
  EXPECT_EQ(2, s.write("XY", 2));
  EXPECT_EQ(4, s.getPos());
  EXPECT_EQ(0, std::memcmp(bytes, "abXYef", 6));
  MemStream copy = s;  // copies share the buffer
  copy.reset();
  EXPECT_EQ(1, copy.write("Z", 1));
  EXPECT_EQ('Z', bytes[0]);
}

// A skip advances in steps of 4096, and a step that does not fit is passed over without failing
// the call. With 5000 bytes and position 4000, skipping 4196 drops the step of 4096 but takes the
// remaining 100, ending at 4100.
TEST(MemStream, SkipMovesAsReadingThroughWould) {
  struct Case {
    int size;
    int start;
    int n;
    int pos;
  };
  const Case cases[] = {
      {10000, 0, 10000, 10000},
      {10000, 0, 9000, 9000},
      {10000, 0, 10001, 8192},   // the last step does not fit
      {5000, 4000, 4196, 4100},  // the whole step does not fit, the rest does
      {100, 50, 0, 50},
  };
  for (const Case& c : cases) {
    MemStream s(c.size);
    std::memset(s.buffer(), 0, c.size);
    MemStream reader = s;
    EXPECT_EQ(0, reader.skip(c.start));
    EXPECT_EQ(0, reader.skip(c.n));
    EXPECT_EQ(c.pos, reader.getPos()) << c.size << " " << c.start << " " << c.n;
    s.release();
    EXPECT_EQ(nullptr, s.buffer());
  }
  MemStream empty;
  EXPECT_TRUE(empty.eof());
  EXPECT_EQ(-1, empty.skip(-4));
}

}  // namespace
