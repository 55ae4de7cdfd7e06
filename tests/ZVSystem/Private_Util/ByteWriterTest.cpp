/*
 * Runs one table of ByteWriter calls, paired with the exact bytes they must produce, against two
 * kinds of target: a std::string that grows and an ACE_Message_Block with limited room. The string
 * accepts the writes behind its existing text, while the block takes a write whole or refuses it.
 * The last test mixes the writer with direct copies into the same block.
 */
#include <gtest/gtest.h>

#include <ace/Message_Block.h>

#include <functional>
#include <string>
#include <vector>

#include "Private_Util/ByteWriter.h"

using P2P::Util::ByteWriter;

namespace {

struct Write {
  const char* name;
  std::function<bool(ByteWriter&)> run;
  std::string expected;
};

const std::vector<Write>& writes() {
  static const std::vector<Write> table = {
      {"u8", [](ByteWriter& w) { return w.u8(0xAB); }, std::string("\xAB", 1)},
      {"be16", [](ByteWriter& w) { return w.be16(0x0102); }, std::string("\x01\x02", 2)},
      {"be32", [](ByteWriter& w) { return w.be32(0x01020304); }, std::string("\x01\x02\x03\x04", 4)},
      {"be64", [](ByteWriter& w) { return w.be64(0x0102030405060708ull); },
       std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8)},
      {"le16", [](ByteWriter& w) { return w.le16(0x0102); }, std::string("\x02\x01", 2)},
      {"le32", [](ByteWriter& w) { return w.le32(0x01020304); }, std::string("\x04\x03\x02\x01", 4)},
      {"le64", [](ByteWriter& w) { return w.le64(0x0102030405060708ull); },
       std::string("\x08\x07\x06\x05\x04\x03\x02\x01", 8)},
      {"bytes", [](ByteWriter& w) { return w.bytes("x\0y", 3); }, std::string("x\0y", 3)},
      {"no bytes", [](ByteWriter& w) { return w.bytes(nullptr, 0); }, std::string()},
  };
  return table;
}

}  // namespace

TEST(ByteWriter, AppendsToAString) {
  for (const Write& write : writes()) {
    std::string out = "head";
    ByteWriter w(out);
    EXPECT_TRUE(write.run(w)) << write.name;
    EXPECT_EQ(out, "head" + write.expected) << write.name;
  }
}

// Into a block with room for exactly the write, and with one byte less:
// the short block gets nothing and keeps its write position.
TEST(ByteWriter, IntoABlockWritesWhatFitsAndNothingElse) {
  for (const Write& write : writes()) {
    const size_t need = write.expected.size();
    // For be32 need is 4, so room runs over 3, 4 and 5: refused, an exact fit, one byte spare. The
    // empty write starts at 0, because need - 1 would wrap around in size_t.
    for (size_t room = need == 0 ? 0 : need - 1; room <= need + 1; ++room) {
      ACE_Message_Block block(2 + room);
      block.copy("hd", 2);
      ByteWriter w(block);
      const bool fits = room >= need;
      EXPECT_EQ(write.run(w), fits) << write.name << " into " << room;
      EXPECT_EQ(std::string(block.rd_ptr(), block.length()), fits ? "hd" + write.expected : "hd")
          << write.name << " into " << room;
    }
  }
}

TEST(ByteWriter, IntoABlockFollowsWritesByOthers) {
  ACE_Message_Block block(8);
  ByteWriter w(block);
  EXPECT_TRUE(w.u8(1));
  block.copy("\x02", 1);
  EXPECT_TRUE(w.be16(0x0304));
  EXPECT_EQ(std::string(block.rd_ptr(), block.length()), std::string("\x01\x02\x03\x04", 4));
  // Four of the eight bytes are used, so eight more are refused. The be32 after it still fills the
  // block exactly, which shows that the refusal used up no space.
  EXPECT_FALSE(w.be64(5));
  EXPECT_TRUE(w.be32(0x05060708));
  EXPECT_EQ(block.space(), 0u);
}
