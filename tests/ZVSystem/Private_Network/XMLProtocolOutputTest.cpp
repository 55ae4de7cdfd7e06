#include <gtest/gtest.h>

#include <ace/Message_Block.h>

#include <string>
#include <thread>
#include <vector>

#include "Private_Network/LeafNode.h"
#include "Private_Network/ParentNode.h"
#include "Private_Network/XMLProtocolInput.h"
#include "Private_Network/XMLProtocolOutput.h"

using namespace P2P::Network;

namespace {

// Every unread byte of the chain, head first.
std::string chainBytes(ACE_Message_Block* mb) {
  std::string out;
  for (; mb != nullptr; mb = mb->cont()) out.append(mb->rd_ptr(), mb->length());
  return out;
}

std::string hex(const std::string& s) {
  static const char d[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (!out.empty()) out += ' ';
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

std::string encodeLeaf(LeafNode& node) {
  XMLProtocolOutput out;
  out.setLeaf(node);
  return chainBytes(out.getMB());
}

}  // namespace

TEST(XMLProtocolOutput, WorkedExampleIsByteExact) {
  XMLProtocolOutput out;
  ParentNode head(nullptr, 2, XMLNode::TYPE_UINT16);
  head.setValue_16(0x0409);
  LeafNode ab("Ab", XMLNode::TYPE_UINT8);
  ab.setValue_8(5);
  char hi[] = "hi";
  LeafNode txt("Txt", hi, false);
  out.setParent(head);
  out.setLeaf(ab);
  out.setLeaf(txt);

  const std::string bytes = chainBytes(out.getMB());
  EXPECT_EQ(hex(bytes), "63 02 09 04 2E BE 9D FF FF FF 05 2A AB 87 8B FF FF 03 68 69 00");
  EXPECT_EQ(bytes.size(), 21u);
}

TEST(XMLProtocolOutput, LengthPrefixUsesTheShortestSize) {
  struct Case {
    int len;
    const char* prefix;
  } cases[] = {
      {1, "01"},          {63, "3F"},          {64, "40 40"},          {300, "41 2C"},
      {16383, "7F FF"},   {16384, "C0 00 40 00"}, {102400, "C0 01 90 00"},
  };
  for (const Case& c : cases) {
    std::vector<char> value(c.len, 'x');
    LeafNode node(nullptr, value.data(), c.len, false);
    const size_t prefixBytes = (std::string(c.prefix).size() + 1) / 3;
    const std::string bytes = encodeLeaf(node);
    EXPECT_EQ(hex(bytes.substr(0, 1)), "6C") << c.len;
    EXPECT_EQ(hex(bytes.substr(1, prefixBytes)), c.prefix) << c.len;
    EXPECT_EQ(bytes.size(), 1 + prefixBytes + static_cast<size_t>(c.len)) << c.len;
    EXPECT_EQ(XMLProtocol::analysisHeadLenth(&node), static_cast<short>(1 + prefixBytes)) << c.len;
  }
}

TEST(XMLProtocolOutput, Names) {
  struct Case {
    const char* name;
    bool noName;
    const char* bytes;
  } cases[] = {
      {"Abcde", false, "2E BE 9D 9C 9B 9A 07"},    // five characters: no terminator on the wire
      {"Abcdefg", false, "2E BE 9D 9C 9B 9A 07"},  // cut to five
      {"Ab", false, "2E BE 9D FF FF FF 07"},
      {"Ab", true, "6E 07"},                       // unnamed: the name field never travels
      {nullptr, false, "6E 07"},                   // a null name means unnamed
  };
  for (const Case& c : cases) {
    LeafNode node(c.name, XMLNode::TYPE_UINT8);
    if (c.noName) node.setNoName(true);
    node.setValue_8(7);
    EXPECT_EQ(hex(encodeLeaf(node)), c.bytes) << (c.name ? c.name : "(null)");
  }
}

TEST(XMLProtocolOutput, ValueForms) {
  char empty[] = "";
  wchar_t eAcute[] = L"\u00e9";
  LeafNode u16(nullptr, XMLNode::TYPE_UINT16);
  u16.setValue_16(0x0409);
  LeafNode u32(nullptr, XMLNode::TYPE_UINT32);
  u32.setValue_32(0x01020304);
  LeafNode u64(nullptr, XMLNode::TYPE_UINT64);
  u64.setValue_64(0x0102030405060708ull);
  LeafNode none(nullptr, XMLNode::TYPE_NONE);
  LeafNode emptyText(nullptr, empty, false);
  LeafNode noText(nullptr, XMLNode::TYPE_CHAR);
  LeafNode noBytes(nullptr, XMLNode::TYPE_BYTE);
  LeafNode wide(nullptr, eAcute, false);
  LeafNode noWide(nullptr, XMLNode::TYPE_WCHAR);
  LeafNode refused(nullptr, 9);
  LeafNode unrepresentable(nullptr, 100);

  struct Case {
    LeafNode* node;
    const char* bytes;
  } cases[] = {
      {&u16, "62 09 04"},
      {&u32, "64 04 03 02 01"},
      {&u64, "66 08 07 06 05 04 03 02 01"},
      {&none, "60"},
      {&emptyText, "6A 01 00"},  // the NUL alone
      {&noText, "6A 00"},        // length 0: read back as an empty value
      {&noBytes, "6C 00"},
      {&wide, "68 03 C3 A9 00"},  // UTF-8 on the wire
      {&noWide, "68 01 00"},      // the empty text
      {&refused, "72"},           // head only
      {&unrepresentable, ""},     // does not fit the flag: nothing
  };
  for (const Case& c : cases) EXPECT_EQ(hex(encodeLeaf(*c.node)), c.bytes) << c.node->getType();
}

TEST(XMLProtocolOutput, SwappedOrderWritesBigEndian) {
  XMLProtocolOutput out;
  out.resetByteOrer(false);
  ParentNode p("A", 1, XMLNode::TYPE_UINT32);
  p.setValue_32(0x01020304);
  out.setParent(p);
  EXPECT_EQ(hex(chainBytes(out.getMB())), "05 BE FF FF FF FF 01 01 02 03 04");
}

TEST(XMLProtocolOutput, KindMustMatchTheCall) {
  XMLProtocolOutput out;
  LeafNode leafAsParent(nullptr, XMLNode::TYPE_NONE);
  leafAsParent.parent(true);
  ParentNode parentAsLeaf(nullptr, 1, XMLNode::TYPE_NONE);
  parentAsLeaf.parent(false);
  out.setLeaf(leafAsParent);
  out.setParent(parentAsLeaf);
  EXPECT_EQ(chainBytes(out.getMB()), "");
}

TEST(XMLProtocolOutput, ChainsBlocksWhenFullAndDecodesAsOneStream) {
  ACE_Message_Block* head = new ACE_Message_Block(8);
  {
    XMLProtocolOutput out(head);
    for (int i = 0; i < 3000; ++i) {
      LeafNode n("n", XMLNode::TYPE_UINT32);
      n.setValue_32(static_cast<uint32_t>(i));
      out.setLeaf(n);
    }
    std::vector<char> big(6000, 'b');
    LeafNode bigNode(nullptr, big.data(), static_cast<int>(big.size()), false);
    out.setLeaf(bigNode);
  }
  // The caller's block stays valid after the encoder, with every block chained to it.
  int blocks = 0;
  bool bigBlock = false;
  for (ACE_Message_Block* b = head; b != nullptr; b = b->cont()) {
    ++blocks;
    if (b->size() >= 6002) bigBlock = true;
    EXPECT_LE(b->length(), b->size());
  }
  EXPECT_GT(blocks, 5);
  EXPECT_TRUE(bigBlock);  // a value over 5120 bytes gets a block of its own size
  EXPECT_EQ(head->total_length(), 3000u * 10 + 1 + 2 + 6000);

  XMLProtocolInput in(head);
  EXPECT_TRUE(in.goodbit());
  ASSERT_EQ(in.getNodeList().size(), 3001u);
  EXPECT_EQ(in.getNodeList()[2999]->getUINT32(), 2999u);
  EXPECT_STREQ(in.getNodeList()[2999]->getName(), "n");
  EXPECT_EQ(in.getNodeList()[3000]->getValueLen(), 6000);
  head->release();
}

// A command-like sequence around a byte string of n bytes: a named parent, the
// string, a named integer after it.
void writeSized(XMLProtocolOutput& out, const std::string& bytes) {
  ParentNode head("Cmd", 2, XMLNode::TYPE_UINT16);
  head.setValue_16(0x0C64);
  out.setParent(head);
  LeafNode body(nullptr, const_cast<char*>(bytes.data()), static_cast<int>(bytes.size()), false);
  out.setLeaf(body);
  LeafNode tail("seq", XMLNode::TYPE_UINT32);
  tail.setValue_32(0xA1B2C3D4u);
  out.setLeaf(tail);
}

std::string sizedBytes(size_t n) {
  std::string bytes(n, '\0');
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(i * 7 + 3);
  return bytes;
}

// The bytes as the encoder wrote them on a new heap block of the block size,
// which is what an encoder without a block was given before blocks were kept.
std::string onFreshHeapBlock(const std::string& bytes) {
  ACE_Message_Block* block = new ACE_Message_Block(XMLProtocol::BLOCK_SIZE);
  {
    XMLProtocolOutput out(block, -1);
    writeSized(out, bytes);
  }
  std::string wire = chainBytes(block);
  block->release();
  return wire;
}

std::string onOwnBlock(const std::string& bytes) {
  XMLProtocolOutput out;
  writeSized(out, bytes);
  return chainBytes(out.getMB());
}

// Encoders that make their own block take it from a per-thread cache, which
// holds what earlier encodes left there: the bytes must not change by it, for
// any size, also for values past the block size and blocks freed elsewhere.
TEST(XMLProtocolOutput, OwnBlocksFromTheCacheWriteTheSameBytes) {
  const size_t sizes[] = {1, 63, 64, 200, 5000, 5105, 5106, 5110, 5119, 5120, 5121, 16383, 16384, 70000};
  // Leave the cache full of blocks with other bytes in them.
  {
    std::vector<XMLProtocolOutput*> dirty;
    for (int i = 0; i < 12; ++i) {
      dirty.push_back(new XMLProtocolOutput());
      writeSized(*dirty.back(), std::string(5000, static_cast<char>(0xEE)));
    }
    for (XMLProtocolOutput* out : dirty) delete out;
  }
  for (size_t n : sizes) {
    const std::string bytes = sizedBytes(n);
    const std::string expected = onFreshHeapBlock(bytes);
    const size_t prefix = n <= 63 ? 1 : n <= 16383 ? 2 : 4;
    EXPECT_EQ(expected.size(), 9u + 1 + prefix + n + 10) << n;
    EXPECT_EQ(onOwnBlock(bytes), expected) << n;
    EXPECT_EQ(onOwnBlock(bytes), expected) << n << ", block used again";
  }
  // Blocks encoded on one thread and freed on another join that thread's cache.
  std::vector<XMLProtocolOutput*> made;
  for (int i = 0; i < 10; ++i) {
    made.push_back(new XMLProtocolOutput());
    writeSized(*made.back(), sizedBytes(4000 + i));
  }
  std::thread other([&] {
    for (XMLProtocolOutput* out : made) delete out;
    for (size_t n : sizes) EXPECT_EQ(onOwnBlock(sizedBytes(n)), onFreshHeapBlock(sizedBytes(n))) << n;
  });
  other.join();
}

TEST(XMLProtocolOutput, AppendsAfterWhatTheBlockHolds) {
  ACE_Message_Block mb(64);
  mb.copy("xy", 2);
  XMLProtocolOutput out(&mb);
  LeafNode n(nullptr, XMLNode::TYPE_UINT8);
  n.setValue_8(1);
  out.setLeaf(n);
  EXPECT_EQ(hex(chainBytes(&mb)), "78 79 6E 01");
  EXPECT_EQ(out.getMB(), &mb);
}

TEST(XMLProtocol, HeadLengthFromTheBytes) {
  struct Case {
    std::string bytes;
    short len;
  } cases[] = {
      {"", -1},
      {"\x6E", 1},
      {"\x2E", 6},
      {"\x63", 2},
      {"\x23", 7},
      {std::string("\x6C\x41\x2C", 3), 3},
      {std::string("\x6C\xC0", 2), 5},
      {"\x6C", -1},  // the prefix byte is not there
  };
  for (const Case& c : cases) {
    ACE_Message_Block mb(c.bytes.size() + 1);
    mb.copy(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(XMLProtocol::analysisHeadLenth(&mb), c.len) << hex(c.bytes);
  }
  EXPECT_EQ(XMLProtocol::analysisHeadLenth(static_cast<ACE_Message_Block*>(nullptr)), -1);
  EXPECT_EQ(XMLProtocol::analysisHeadLenth(static_cast<XMLNode*>(nullptr)), -1);
  EXPECT_EQ(XMLProtocol::analysisHeadLenth(true, false, 5, 16384), 11);
}

TEST(XMLProtocol, Constants) {
  EXPECT_EQ(ParentNode::MAX_CHILD_NUMBER, 200);
  EXPECT_EQ(XMLProtocol::FLAG_LEN, 1);
  EXPECT_EQ(XMLProtocol::NAME_LEN, 5);
  EXPECT_EQ(XMLProtocol::CHILDNUMBER_LEN, 1);
  EXPECT_EQ(XMLProtocol::VALUELENGTH_LEN, 1);
}
