/*
 * Checks the writers and readers of the messages exchanged over data links: piece requests,
 * pieces, metadata parts and pushed blocks. Valid messages are built by the writers, decoded into
 * a node list and read back field by field. Malformed ones are assembled leaf by leaf, because the
 * writers would not produce them, or are made by cutting a valid message short; the readers must
 * answer -1 to each. The readers work on an iterator pair over the decoded nodes, so the decoded
 * message has to stay alive while they run. A last test ties the largest step to the frame size.
 */
#include "Private_Switch/SourceController/DataLinkMessage.h"

#include <ace/Message_Block.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Private_Network/LeafNode.h"
#include "Private_Network/XMLNode.h"
#include "Private_Network/XMLProtocolInput.h"
#include "Private_Network/XMLProtocolOutput.h"

namespace {

using P2P::Network::LeafNode;
using P2P::Network::XMLNode;
using P2P::Switch::DataLinkMessage;

// A message decoded as the link relation decodes it, and the readers over it.
struct Decoded {
  explicit Decoded(ACE_Message_Block* block) : input(block, -1) {}
  // begin() and end() walk the list inside input, so the iterators are good only while this object
  // lives.
  DataLinkMessage::NodeIterator begin() { return input.getNodeList().begin(); }
  DataLinkMessage::NodeIterator end() { return input.getNodeList().end(); }
  size_t size() { return input.getNodeList().size(); }
  P2P::Network::XMLProtocolInput input;
};

// Byte i is (i * 131 + seed * 17) mod 256, so seed 3 starts 51, 182, 57. As 131 is odd, 256 bytes
// in a row are all different, and a piece shifted by a few bytes cannot compare equal. Zero bytes
// occur too, so the results must be handled with their length.
std::string bytesOf(size_t n, int seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed * 17) & 0xFF);
  return s;
}

// Hand-made messages: leaves written in order, as a faulty or hostile peer might.
struct Leaf {
  // A null name makes an unnamed node. The integer types take their value from number, while the
  // byte and text types take theirs from bytes.
  const char* name;
  int type;
  uint64_t number;
  std::string bytes;
};

// Writes the leaves in the given order, which matters because the readers go by position. The
// result is a single block that the caller releases.
ACE_Message_Block* encode(const std::vector<Leaf>& leaves) {
  P2P::Network::XMLProtocolOutput out;
  for (const Leaf& l : leaves) {
    LeafNode node(l.name, l.type);
    switch (l.type) {
      case XMLNode::TYPE_UINT8:
        node.setValue_8(static_cast<uint8_t>(l.number));
        break;
      case XMLNode::TYPE_UINT16:
        node.setValue_16(static_cast<uint16_t>(l.number));
        break;
      case XMLNode::TYPE_UINT32:
        node.setValue_32(static_cast<uint32_t>(l.number));
        break;
      case XMLNode::TYPE_UINT64:
        node.setValue_64(l.number);
        break;
      case XMLNode::TYPE_BYTE:
        node.setValue_Byte(const_cast<char*>(l.bytes.data()), static_cast<int>(l.bytes.size()), false);
        break;
      case XMLNode::TYPE_CHAR: {
        node.setValue(l.bytes);
        break;
      }
      // A node of TYPE_NONE is written without a value; it is how a piece says it has no divide
      // positions.
      default:
        break;
    }
    out.setLeaf(node);
  }
  // The output may be a chain of blocks. Its lengths are added up first so that the whole message
  // fits into one block.
  size_t total = 0;
  for (ACE_Message_Block* b = out.getMB(); b != nullptr; b = b->cont()) total += b->length();
  ACE_Message_Block* block = new ACE_Message_Block(total + 1);
  // Each copy moves the write pointer on, so the parts land one behind the other.
  for (ACE_Message_Block* b = out.getMB(); b != nullptr; b = b->cont()) block->copy(b->rd_ptr(), b->length());
  return block;
}

// A packed index list as the writer lays it out, with any count byte.
std::string packedList(uint8_t countByte, const std::vector<uint64_t>& deltas) {
  std::string s;
  s += '\0';
  // The explicit length is needed: built from the literal alone, the string would end at its first
  // zero byte and come out empty.
  s += std::string("\x00\x00\x00\x07", 4);
  // The count is passed separately from the deltas so that a test can make the two disagree.
  s += static_cast<char>(countByte);
  s += '\x02';
  // Each delta takes two bytes, high byte first, after a head of seven. For {1, 5} that is 00 01
  // 00 05, or 11 bytes in all.
  for (uint64_t d : deltas) {
    s += static_cast<char>((d >> 8) & 0xFF);
    s += static_cast<char>(d & 0xFF);
  }
  return s;
}

// Decodes the block, runs the reader for this kind and returns just its result code. The step
// matters to 'S' alone, and a kind other than D, S, M or P is read as an "LI" block. The block
// stays the caller's.
int readAs(char kind, ACE_Message_Block* block, uint32_t step) {
  Decoded m(block);
  switch (kind) {
    case 'D': {
      uint32_t seq = 0;
      std::vector<uint64_t> indexes;
      return DataLinkMessage::parseDataRequest(m.begin(), m.end(), seq, indexes);
    }
    case 'S': {
      DataLinkMessage::SendData sd;
      return DataLinkMessage::parseSendData(m.begin(), m.end(), step, sd);
    }
    case 'M': {
      DataLinkMessage::MetaPart md;
      return DataLinkMessage::parseMetaData(m.begin(), m.end(), md);
    }
    default: {
      ACE_Message_Block body;
      return DataLinkMessage::parseBlockMessage(m.begin(), m.end(), kind == 'P' ? "PP" : "LI", body);
    }
  }
}

// 255 is the largest number of indexes a one-byte count can express, so this is the longest
// request there is.
TEST(DataLinkMessage, RequestOf255IndexesRoundTripsWithItsSequence) {
  std::vector<uint64_t> indexes;
  // Small and 64-bit gaps alike; the list is written unscaled.
  for (uint64_t i = 0; i < 255; ++i) indexes.push_back(1 + i * 65536 + (i == 254 ? (1ull << 40) : 0));
  // The sequence has its top bit set, so treating it as signed along the way would show. The last
  // index lies 2^40 + 65536 after the one before it, a gap that 32 bits cannot hold.
  ACE_Message_Block* block = DataLinkMessage::wrapDataRequest(0xFEDCBA98u, indexes);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->cont(), nullptr);
  Decoded m(block);
  uint32_t seq = 0;
  std::vector<uint64_t> read;
  ASSERT_EQ(DataLinkMessage::parseDataRequest(m.begin(), m.end(), seq, read), 0);
  EXPECT_EQ(seq, 0xFEDCBA98u);
  EXPECT_EQ(read, indexes);
  block->release();

  // Filled with 1 to 256, all usable indexes, so that the number of them is the one reason to
  // refuse.
  std::vector<uint64_t> tooMany(256);
  for (size_t i = 0; i < tooMany.size(); ++i) tooMany[i] = i + 1;
  EXPECT_EQ(DataLinkMessage::wrapDataRequest(1, tooMany), nullptr);
}

TEST(DataLinkMessage, PieceRoundTripsWithAndWithoutDividePositions) {
  const uint32_t step = 65536;
  struct Case {
    const char* what;
    size_t length;
    std::vector<uint16_t> divides;
  } cases[] = {
      {"whole piece, no divide positions", step, {}},
      {"last piece shorter than the step", 1234, {}},
      {"one byte", 1, {}},
      {"divide positions", step, {0, 188, 65535}},
  };
  for (const Case& c : cases) {
    const std::string piece = bytesOf(c.length, static_cast<int>(c.length));
    // The index is 7 * 65536 + 1 = 458753, the first byte of the eighth piece when bytes are
    // counted from 1. A null pointer, not an empty list, says there are no divide positions.
    ACE_Message_Block* block = DataLinkMessage::wrapSendData(7 * step + 1, 42, c.divides.empty() ? nullptr : &c.divides,
                                                             piece.data(), piece.size());
    ASSERT_NE(block, nullptr) << c.what;
    EXPECT_EQ(block->cont(), nullptr) << c.what;
    if (c.divides.empty()) {
      // sendDataSize covers the form without divide positions, so the length is compared in those
      // cases alone.
      EXPECT_EQ(block->length(), DataLinkMessage::sendDataSize(static_cast<uint32_t>(c.length)));
    }
    Decoded m(block);
    // There are four nodes in both forms: without divide positions a node with no value holds the
    // third place, and the piece is still the fourth.
    ASSERT_EQ(m.size(), 4u) << c.what;
    DataLinkMessage::SendData sd;
    ASSERT_EQ(DataLinkMessage::parseSendData(m.begin(), m.end(), step, sd), 0) << c.what;
    EXPECT_EQ(sd.index, 7ull * step + 1) << c.what;
    EXPECT_EQ(sd.sequence, 42u) << c.what;
    // Built with its length, since the piece contains zero bytes.
    EXPECT_EQ(std::string(sd.bytes, sd.length), piece) << c.what;
    ASSERT_EQ(sd.divideCount, c.divides.size()) << c.what;
    // Positions 0 and 65535 are the two ends of the 16-bit range and must both survive the trip.
    for (size_t i = 0; i < c.divides.size(); ++i) EXPECT_EQ(sd.divideAt(i), c.divides[i]) << c.what;
    block->release();
  }
  // Piece indexes start at 1, so the writer refuses 0, just as the reader does further down.
  EXPECT_EQ(DataLinkMessage::wrapSendData(0, 1, nullptr, "x", 1), nullptr);
}

TEST(DataLinkMessage, MetaPartOf4096BytesAndPushedBlocksRoundTrip) {
  const std::string part = bytesOf(4096, 3);
  ACE_Message_Block* block = DataLinkMessage::wrapMetaData("RAWMETA#2", part.data(), part.size(), 3);
  ASSERT_NE(block, nullptr);
  {
    Decoded m(block);
    DataLinkMessage::MetaPart md;
    ASSERT_EQ(DataLinkMessage::parseMetaData(m.begin(), m.end(), md), 0);
    EXPECT_EQ(md.name, "RAWMETA#2");
    EXPECT_EQ(std::string(md.part, md.length), part);
    EXPECT_EQ(md.parts, 3);
  }
  block->release();

  // Both kinds share one writer and one reader and differ in the name alone, so the name is all
  // that keeps them apart.
  for (const char* name : {"PP", "LI"}) {
    const std::string bytes = bytesOf(300, 9);
    ACE_Message_Block body(bytes.size());
    body.copy(bytes.data(), bytes.size());
    ACE_Message_Block* message = DataLinkMessage::wrapBlockMessage(name, body);
    ASSERT_NE(message, nullptr);
    Decoded m(message);
    ACE_Message_Block read;
    ASSERT_EQ(DataLinkMessage::parseBlockMessage(m.begin(), m.end(), name, read), 0) << name;
    EXPECT_EQ(std::string(read.rd_ptr(), read.length()), bytes) << name;
    // The reader of the other kind does not take it.
    EXPECT_EQ(DataLinkMessage::parseBlockMessage(m.begin(), m.end(), name[0] == 'P' ? "LI" : "PP", read), -1);
    message->release();
  }
}

// Every case is a message a peer could send; each reader drops it with -1.
TEST(DataLinkMessage, MalformedMessagesAreDropped) {
  // The ordinary piece of 100 bytes is well below this step, so a case is refused for the fault it
  // names and not for its size.
  const uint32_t step = 1024;
  const std::string piece(100, 'p');
  // A valid list of 11 bytes, from which the broken ones are made. Cut to 5 bytes it ends inside
  // the seven-byte head, before the count.
  const std::string list = packedList(2, {1, 5});
  // 256 does not fit the count byte and would wrap to 0, so the matching case pairs a count of 0
  // with all 256 deltas.
  std::vector<uint64_t> deltas(256, 1);
  const uint64_t T0 = XMLNode::TYPE_NONE, T16 = XMLNode::TYPE_UINT16, T32 = XMLNode::TYPE_UINT32,
                 T64 = XMLNode::TYPE_UINT64, TB = XMLNode::TYPE_BYTE, TC = XMLNode::TYPE_CHAR;
  // For comparison, a valid SD is a named u64 index, a u32 sequence, divide positions as bytes or
  // no value, and the piece as bytes. A valid DR is one byte node, and a valid MD is a text name,
  // a byte part and a u16 count.
  struct Case {
    const char* what;
    char kind;
    std::vector<Leaf> leaves;
  } cases[] = {
      {"SD without nodes after the index", 'S', {{"SD", int(T64), 1, ""}}},
      {"SD without divide node and piece", 'S', {{"SD", int(T64), 1, ""}, {nullptr, int(T32), 0, ""}}},
      {"SD without its piece",
       'S',
       {{"SD", int(T64), 1, ""}, {nullptr, int(T32), 0, ""}, {nullptr, int(T0), 0, ""}}},
      {"SD index of type u32",
       'S',
       {{"SD", int(T32), 1, ""}, {nullptr, int(T32), 0, ""}, {nullptr, int(T0), 0, ""}, {nullptr, int(TB), 0, piece}}},
      {"SD sequence of type u64",
       'S',
       {{"SD", int(T64), 1, ""}, {nullptr, int(T64), 0, ""}, {nullptr, int(T0), 0, ""}, {nullptr, int(TB), 0, piece}}},
      {"SD divide positions as text",
       'S',
       {{"SD", int(T64), 1, ""}, {nullptr, int(T32), 0, ""}, {nullptr, int(TC), 0, "ab"}, {nullptr, int(TB), 0, piece}}},
      {"SD odd divide bytes",
       'S',
       {{"SD", int(T64), 1, ""}, {nullptr, int(T32), 0, ""}, {nullptr, int(TB), 0, "abc"}, {nullptr, int(TB), 0, piece}}},
      {"SD piece as a number",
       'S',
       {{"SD", int(T64), 1, ""}, {nullptr, int(T32), 0, ""}, {nullptr, int(T0), 0, ""}, {nullptr, int(T32), 5, ""}}},
      {"SD piece longer than the step",
       'S',
       {{"SD", int(T64), 1, ""},
        {nullptr, int(T32), 0, ""},
        {nullptr, int(T0), 0, ""},
        {nullptr, int(TB), 0, std::string(step + 1, 'x')}}},
      {"SD empty piece",
       'S',
       {{"SD", int(T64), 1, ""}, {nullptr, int(T32), 0, ""}, {nullptr, int(T0), 0, ""}, {nullptr, int(TB), 0, ""}}},
      {"SD for index 0",
       'S',
       {{"SD", int(T64), 0, ""}, {nullptr, int(T32), 0, ""}, {nullptr, int(T0), 0, ""}, {nullptr, int(TB), 0, piece}}},
      {"SD under another name",
       'S',
       {{"MD", int(T64), 1, ""}, {nullptr, int(T32), 0, ""}, {nullptr, int(T0), 0, ""}, {nullptr, int(TB), 0, piece}}},
      {"DR list as a number", 'D', {{"DR", int(T32), 5, ""}}},
      {"DR empty list", 'D', {{"DR", int(TB), 0, ""}}},
      {"DR list cut short", 'D', {{"DR", int(TB), 0, list.substr(0, list.size() - 1)}}},
      {"DR head cut short", 'D', {{"DR", int(TB), 0, list.substr(0, 5)}}},
      {"DR bytes after the list", 'D', {{"DR", int(TB), 0, list + "z"}}},
      {"DR of 256 indexes", 'D', {{"DR", int(TB), 0, packedList(0, deltas)}}},
      {"MD without part and count", 'M', {{"MD", int(TC), 0, "RAWMETA#1"}}},
      {"MD without count", 'M', {{"MD", int(TC), 0, "RAWMETA#1"}, {nullptr, int(TB), 0, piece}}},
      {"MD name as bytes",
       'M',
       {{"MD", int(TB), 0, "RAWMETA#1"}, {nullptr, int(TB), 0, piece}, {nullptr, int(T16), 1, ""}}},
      {"MD part as text",
       'M',
       {{"MD", int(TC), 0, "RAWMETA#1"}, {nullptr, int(TC), 0, "x"}, {nullptr, int(T16), 1, ""}}},
      {"MD count of type u32",
       'M',
       {{"MD", int(TC), 0, "RAWMETA#1"}, {nullptr, int(TB), 0, piece}, {nullptr, int(T32), 1, ""}}},
      {"MD empty name", 'M', {{"MD", int(TC), 0, ""}, {nullptr, int(TB), 0, piece}, {nullptr, int(T16), 1, ""}}},
      {"PP block as a number", 'P', {{"PP", int(T32), 5, ""}}},
      {"PP empty block", 'P', {{"PP", int(TB), 0, ""}}},
      {"LI block as text", 'L', {{"LI", int(TC), 0, "abc"}}},
  };
  for (const Case& c : cases) {
    ACE_Message_Block* block = encode(c.leaves);
    EXPECT_EQ(readAs(c.kind, block, step), -1) << c.what;
    block->release();
  }
}

// A message cut anywhere decodes to fewer or broken nodes; no reader takes it.
TEST(DataLinkMessage, MessagesCutAtEveryByteAreDropped) {
  // The piece fills the step exactly, and the requested indexes 1, 513 and 1025 are the starts of
  // the first three pieces of that size.
  const uint32_t step = 512;
  const std::string piece = bytesOf(step, 1);
  const std::string part = bytesOf(64, 2);
  struct Case {
    char kind;
    std::function<ACE_Message_Block*()> make;
  } cases[] = {
      {'S', [&] { return DataLinkMessage::wrapSendData(1, 9, nullptr, piece.data(), piece.size()); }},
      {'D', [&] { return DataLinkMessage::wrapDataRequest(9, {1, 513, 1025}); }},
      {'M', [&] { return DataLinkMessage::wrapMetaData("INDX1#1", part.data(), part.size(), 1); }},
  };
  for (const Case& c : cases) {
    ACE_Message_Block* whole = c.make();
    ASSERT_NE(whole, nullptr);
    // A duplicate shares the bytes but has its own read and write pointers, so reading it cannot
    // disturb the block that is cut up below.
    ACE_Message_Block* copy = whole->duplicate();
    // The uncut message has to be accepted first; otherwise the refusals below would prove nothing
    // about the cutting.
    EXPECT_EQ(readAs(c.kind, copy, step), 0) << c.kind;
    copy->release();
    // Starts at 0, an empty message, and ends one byte short of the whole.
    for (size_t cut = 0; cut < whole->length(); ++cut) {
      // One byte larger than needed, so that a cut at 0 still gets a block with some room. It
      // lives on the stack and needs no release.
      ACE_Message_Block shorter(cut + 1);
      shorter.copy(whole->rd_ptr(), cut);
      EXPECT_EQ(readAs(c.kind, &shorter, step), -1) << c.kind << " cut at " << cut;
    }
    whole->release();
  }
}

TEST(DataLinkMessage, StepFitsOneFrameUpToTheFrameBodyLessTheMessageHead) {
  // 25 bytes around the piece: named u64, unnamed u32, no-value node, bytes with a 4-byte length.
  EXPECT_EQ(DataLinkMessage::sendDataSize(65536), 65536u + 25);
  // 102375 + 25 = 102400 bytes just fill a frame body. One byte more does not fit, and neither
  // does a step of 102400, which leaves no room for the head.
  EXPECT_TRUE(DataLinkMessage::stepFitsFrame(102375));
  EXPECT_FALSE(DataLinkMessage::stepFitsFrame(102376));
  EXPECT_FALSE(DataLinkMessage::stepFitsFrame(102400));
  const std::string piece = bytesOf(102375, 4);
  ACE_Message_Block* block = DataLinkMessage::wrapSendData(1, 1, nullptr, piece.data(), piece.size());
  ASSERT_NE(block, nullptr);
  // A real message of the largest step confirms that the computed size matches what the writer
  // produces.
  EXPECT_EQ(block->length(), DataLinkMessage::MAX_FRAME_BODY);
  block->release();
}

}  // namespace
