#include <gtest/gtest.h>

#include <ace/Message_Block.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Private_Util/ByteReader.h"

using P2P::Util::ByteReader;

namespace {

const unsigned char kInput[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09};
const uint64_t kUntouched = 0xA5A5A5A5A5A5A5A5ull;

// One kind of read: how many bytes it takes, and what it answers over kInput.
struct Read {
  const char* name;
  size_t width;
  uint64_t expected;
  // Reads into value, which stays as it was on failure.
  std::function<bool(ByteReader&, uint64_t&)> run;
};

template <class T, bool (ByteReader::*Get)(T&)>
bool number(ByteReader& r, uint64_t& value) {
  T v = static_cast<T>(kUntouched);
  const bool ok = (r.*Get)(v);
  if (ok) value = v;
  else if (v != static_cast<T>(kUntouched)) value = 0;  // a failed read wrote its output
  return ok;
}

// The first three bytes as one number, so that bytes and view are checked like the rest.
bool copied(ByteReader& r, uint64_t& value) {
  unsigned char out[3] = {0xA5, 0xA5, 0xA5};
  const bool ok = r.bytes(out, 3);
  if (ok) value = static_cast<uint64_t>(out[0]) << 16 | out[1] << 8 | out[2];
  else if (out[0] != 0xA5 || out[1] != 0xA5 || out[2] != 0xA5) value = 0;
  return ok;
}

bool viewed(ByteReader& r, uint64_t& value) {
  const unsigned char* at = nullptr;
  const bool ok = r.view(at, 3);
  if (ok) value = static_cast<uint64_t>(at[0]) << 16 | at[1] << 8 | at[2];
  else if (at != nullptr) value = 0;
  return ok;
}

const std::vector<Read>& reads() {
  static const std::vector<Read> table = {
      {"u8", 1, 0x01, number<uint8_t, &ByteReader::u8>},
      {"be16", 2, 0x0102, number<uint16_t, &ByteReader::be16>},
      {"be32", 4, 0x01020304, number<uint32_t, &ByteReader::be32>},
      {"be64", 8, 0x0102030405060708ull, number<uint64_t, &ByteReader::be64>},
      {"le16", 2, 0x0201, number<uint16_t, &ByteReader::le16>},
      {"le32", 4, 0x04030201, number<uint32_t, &ByteReader::le32>},
      {"le64", 8, 0x0807060504030201ull, number<uint64_t, &ByteReader::le64>},
      {"bytes", 3, 0x010203, copied},
      {"view", 3, 0x010203, viewed},
      {"skip", 3, kUntouched, [](ByteReader& r, uint64_t&) { return r.skip(3); }},
  };
  return table;
}

}  // namespace

// Every read over every input length from none to one past its width: it
// takes all its bytes or none, and never looks past the end.
TEST(ByteReader, EachReadTakesAllItsBytesOrNone) {
  for (const Read& read : reads()) {
    for (size_t size = 0; size <= read.width + 1; ++size) {
      // A copy of exactly size bytes, so that a read past it is seen by the sanitizer.
      std::vector<unsigned char> input(kInput, kInput + size);
      ByteReader r(input.data(), input.size());
      uint64_t value = kUntouched;
      const bool fits = size >= read.width;
      EXPECT_EQ(read.run(r, value), fits) << read.name << " over " << size;
      EXPECT_EQ(value, fits ? read.expected : kUntouched) << read.name << " over " << size;
      EXPECT_EQ(r.remaining(), fits ? size - read.width : size) << read.name << " over " << size;
    }
  }
}

TEST(ByteReader, ReadsFollowOneAnotherToTheEnd) {
  ByteReader r(kInput, sizeof kInput);
  uint8_t a = 0;
  uint16_t b = 0;
  uint32_t c = 0;
  EXPECT_TRUE(r.u8(a) && r.be16(b) && r.le32(c));
  EXPECT_EQ(a, 0x01);
  EXPECT_EQ(b, 0x0203);
  EXPECT_EQ(c, 0x07060504u);
  EXPECT_EQ(r.remaining(), 2u);
  uint32_t d = 7;
  EXPECT_FALSE(r.be32(d));
  EXPECT_EQ(d, 7u);
  EXPECT_TRUE(r.skip(2));
  EXPECT_EQ(r.remaining(), 0u);
  EXPECT_TRUE(r.skip(0));
  EXPECT_FALSE(r.u8(a));
}

TEST(ByteReader, EmptyInputAnswersOnlyEmptyReads) {
  ByteReader r(nullptr, 0);
  const unsigned char* at = nullptr;
  uint8_t v = 3;
  EXPECT_TRUE(r.skip(0));
  EXPECT_TRUE(r.bytes(nullptr, 0));
  EXPECT_TRUE(r.view(at, 0));
  EXPECT_FALSE(r.u8(v));
  EXPECT_EQ(v, 3);
  EXPECT_EQ(r.remaining(), 0u);
}

TEST(ByteReader, CopyIsAPositionToGoBackTo) {
  ByteReader r(kInput, sizeof kInput);
  r.skip(2);
  const ByteReader mark = r;
  uint32_t v = 0;
  r.be32(v);
  EXPECT_EQ(r.remaining(), 3u);
  r = mark;
  EXPECT_EQ(r.remaining(), 7u);
  EXPECT_TRUE(r.be32(v));
  EXPECT_EQ(v, 0x03040506u);
}

// Over a block: only [rd_ptr, wr_ptr) of that block is read, rd_ptr moves
// with each read, and a move by other code between reads is followed.
TEST(ByteReader, OverABlockReadsItsUnreadBytesAndMovesItsReadPosition) {
  ACE_Message_Block block(64);
  std::memset(block.base(), 0xEE, 64);
  block.copy(reinterpret_cast<const char*>(kInput), 5);
  ACE_Message_Block tail(8);
  tail.copy("\x10\x11\x12\x13", 4);
  block.cont(&tail);
  block.rd_ptr(1);

  ByteReader r(block);
  EXPECT_EQ(r.remaining(), 4u);
  uint16_t v = 0;
  EXPECT_TRUE(r.be16(v));
  EXPECT_EQ(v, 0x0203);
  EXPECT_EQ(block.length(), 2u);
  block.rd_ptr(1);  // another reader took a byte
  uint8_t b = 0;
  EXPECT_TRUE(r.u8(b));
  EXPECT_EQ(b, 0x05);
  // The free space behind wr_ptr and the continuation are not input.
  uint32_t beyond = 9;
  EXPECT_FALSE(r.be32(beyond));
  EXPECT_FALSE(r.u8(b));
  EXPECT_EQ(beyond, 9u);
  EXPECT_EQ(block.rd_ptr(), block.wr_ptr());
  block.cont(nullptr);
}
