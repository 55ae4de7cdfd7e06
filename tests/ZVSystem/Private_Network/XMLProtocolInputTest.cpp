#include <gtest/gtest.h>

#include <ace/Message_Block.h>

#include <memory>
#include <string>
#include <vector>

#include "Private_Network/LeafNode.h"
#include "Private_Network/ParentNode.h"
#include "Private_Network/XMLProtocolInput.h"
#include "Private_Network/XMLProtocolOutput.h"
#include "Private_System/ErrorCode.h"

using namespace P2P::Network;
using P2P::System::ErrorCode;

namespace {

const std::string kWorkedExample("\x63\x02\x09\x04\x2E\xBE\x9D\xFF\xFF\xFF\x05\x2A\xAB\x87\x8B\xFF\xFF\x03\x68\x69\x00",
                                 21);

// A block holding exactly the bytes, so that AddressSanitizer sees any read past them.
struct Block {
  explicit Block(const std::string& bytes) : mb(new ACE_Message_Block(bytes.size())) {
    mb->copy(bytes.data(), bytes.size());
  }
  ~Block() { mb->release(); }
  ACE_Message_Block* mb;
};

void expectWorkedExample(std::vector<XMLNode*>& nodes) {
  ASSERT_EQ(nodes.size(), 3u);
  EXPECT_TRUE(nodes[0]->isParent());
  EXPECT_TRUE(nodes[0]->isNoName());
  EXPECT_EQ(nodes[0]->getChildren(), 2);
  EXPECT_EQ(nodes[0]->getType(), 1);
  EXPECT_EQ(nodes[0]->getUINT16(), 0x0409);
  EXPECT_FALSE(nodes[1]->isParent());
  EXPECT_FALSE(nodes[1]->isNoName());
  EXPECT_STREQ(nodes[1]->getName(), "Ab");
  EXPECT_EQ(nodes[1]->getType(), 7);
  EXPECT_EQ(nodes[1]->getUINT8(), 5);
  EXPECT_STREQ(nodes[2]->getName(), "Txt");
  EXPECT_EQ(nodes[2]->getType(), 5);
  EXPECT_EQ(nodes[2]->getString(), "hi");
  EXPECT_EQ(nodes[2]->getValueLen(), 3);
  EXPECT_TRUE(nodes[2]->getDeleteFlag());
}

}  // namespace

TEST(XMLProtocolInput, WorkedExampleDecodes) {
  Block b(kWorkedExample);
  XMLProtocolInput in(b.mb);
  EXPECT_TRUE(in.goodbit());
  expectWorkedExample(in.getNodeList());
  // The input is consumed: a second parse of the same block finds nothing.
  EXPECT_EQ(b.mb->length(), 0u);
  XMLProtocolInput again(b.mb);
  EXPECT_TRUE(again.goodbit());
  EXPECT_TRUE(again.getNodeList().empty());
}

TEST(XMLProtocolInput, NodeSplitAcrossChainedBlocks) {
  // Every split point of the example, the flag byte, name, count and value included.
  for (size_t cut = 0; cut <= kWorkedExample.size(); ++cut) {
    ACE_Message_Block* first = new ACE_Message_Block(cut + 1);
    first->copy(kWorkedExample.data(), cut);
    ACE_Message_Block* second = new ACE_Message_Block(kWorkedExample.size() - cut + 1);
    second->copy(kWorkedExample.data() + cut, kWorkedExample.size() - cut);
    first->cont(second);
    {
      XMLProtocolInput in(first);
      EXPECT_TRUE(in.goodbit()) << cut;
      expectWorkedExample(in.getNodeList());
      EXPECT_NE(in.getMB(), first);  // joined into a block of its own
    }
    // The caller's blocks are left as they were.
    EXPECT_EQ(first->length() + second->length(), kWorkedExample.size());
    first->release();
  }
}

TEST(XMLProtocolInput, EmptyInputIsAnEmptyGoodPackage) {
  XMLProtocolInput none(nullptr);
  EXPECT_TRUE(none.goodbit());
  EXPECT_TRUE(none.getNodeList().empty());

  ACE_Message_Block empty(16);
  XMLProtocolInput fromEmpty(&empty);
  EXPECT_TRUE(fromEmpty.goodbit());
  EXPECT_TRUE(fromEmpty.getNodeList().empty());

  ACE_Message_Block* a = new ACE_Message_Block(4);
  a->cont(new ACE_Message_Block(4));
  {
    XMLProtocolInput chain(a);
    EXPECT_TRUE(chain.goodbit());
    EXPECT_TRUE(chain.getNodeList().empty());
  }
  a->release();
}

TEST(XMLProtocolInput, BigEndianNodesFromAPeer) {
  struct Case {
    std::string bytes;
    int type;
    uint64_t value;
  } cases[] = {
      {std::string("\x43\x02\x04\x09", 4), 1, 0x0409},
      {std::string("\x04\xBE\xFF\xFF\xFF\xFF\x01\x02\x03\x04", 10), 2, 0x01020304},
      {std::string("\x46\x01\x02\x03\x04\x05\x06\x07\x08", 9), 3, 0x0102030405060708ull},
      {std::string("\x4E\xAB", 2), 7, 0xAB},
  };
  for (const Case& c : cases) {
    Block b(c.bytes);
    XMLProtocolInput in(b.mb);
    ASSERT_TRUE(in.goodbit()) << c.type;
    ASSERT_EQ(in.getNodeList().size(), 1u) << c.type;
    EXPECT_EQ(in.getNodeList()[0]->getType(), c.type);
    EXPECT_EQ(in.getNodeList()[0]->getUINT64(), c.value) << c.type;
  }
}

TEST(XMLProtocolInput, FlagBitSevenIsIgnored) {
  Block b(std::string("\xEE\x05", 2));
  XMLProtocolInput in(b.mb);
  EXPECT_TRUE(in.goodbit());
  ASSERT_EQ(in.getNodeList().size(), 1u);
  EXPECT_EQ(in.getNodeList()[0]->getUINT8(), 5);
}

TEST(XMLProtocolInput, ChildCountLimits) {
  for (int count : {1, 200}) {
    Block b(std::string("\x61") + static_cast<char>(count));
    XMLProtocolInput in(b.mb);
    EXPECT_TRUE(in.goodbit()) << count;
    ASSERT_EQ(in.getNodeList().size(), 1u);
    EXPECT_EQ(in.getNodeList()[0]->getChildren(), count);
  }
}

TEST(XMLProtocolInput, LengthPrefixesAtTheirBoundaries) {
  for (int len : {1, 63, 64, 16383, 16384, 102400}) {
    std::string value(static_cast<size_t>(len), '\0');
    for (int i = 0; i < len; ++i) value[static_cast<size_t>(i)] = static_cast<char>(i * 7);
    LeafNode node(nullptr, &value[0], len, false);
    XMLProtocolOutput out;
    out.setLeaf(node);
    XMLProtocolInput in(out.getMB());
    ASSERT_TRUE(in.goodbit()) << len;
    ASSERT_EQ(in.getNodeList().size(), 1u) << len;
    XMLNode* back = in.getNodeList()[0];
    ASSERT_EQ(back->getValueLen(), len);
    EXPECT_EQ(std::string(back->getCharValue(), static_cast<size_t>(len)), value) << len;
  }
}

TEST(XMLProtocolInput, FiveCharacterNameAndUnnamedNodeRoundTrip) {
  XMLProtocolOutput out;
  LeafNode five("Abcde", XMLNode::TYPE_NONE);
  LeafNode hidden("xyz", XMLNode::TYPE_NONE);
  hidden.setNoName(true);
  out.setLeaf(five);
  out.setLeaf(hidden);
  XMLProtocolInput in(out.getMB());
  ASSERT_EQ(in.getNodeList().size(), 2u);
  EXPECT_STREQ(in.getNodeList()[0]->getName(), "Abcde");
  EXPECT_FALSE(in.getNodeList()[0]->isNoName());
  EXPECT_STREQ(in.getNodeList()[1]->getName(), "");
  EXPECT_TRUE(in.getNodeList()[1]->isNoName());
}

TEST(XMLProtocolInput, WideTextTravelsAsUtf8) {
  struct Case {
    std::wstring text;
    std::string wire;  // the value bytes with their NUL
    int valueLen;      // UTF-16 bytes with the terminator
  } cases[] = {
      {L"A\u00e9\U0001F600", std::string("A\xC3\xA9\xF0\x9F\x98\x80", 8), 2 * 4 + 2},
      {L"", std::string("", 1), 2},
  };
  for (const Case& c : cases) {
    XMLProtocolOutput out;
    std::wstring text = c.text;
    ParentNode node("W", 1, &text[0], false);
    out.setParent(node);
    ACE_Message_Block* mb = out.getMB();
    const std::string bytes(mb->rd_ptr(), mb->length());
    EXPECT_EQ(bytes.substr(bytes.size() - c.wire.size()), c.wire);

    XMLProtocolInput in(mb);
    ASSERT_TRUE(in.goodbit());
    ASSERT_EQ(in.getNodeList().size(), 1u);
    XMLNode* back = in.getNodeList()[0];
    EXPECT_EQ(back->getType(), 4);
    EXPECT_EQ(back->getWString(), c.text);
    EXPECT_EQ(std::wstring(back->getWCharValue()), c.text);
    EXPECT_EQ(back->getValueLen(), c.valueLen);
  }
}

TEST(XMLProtocolInput, InvalidUtf8BecomesReplacementCharacters) {
  Block b(std::string("\x68\x04\xFF\xC3\x41\x00", 6));
  XMLProtocolInput in(b.mb);
  ASSERT_TRUE(in.goodbit());
  EXPECT_EQ(in.getNodeList()[0]->getWString(), L"\uFFFD\uFFFDA");
}

TEST(XMLProtocolInput, LengthPrefixBitsAreNotWrittenBack) {
  // A duplicate shares the caller's bytes; parsing one must leave the other readable.
  std::string value(300, 'v');
  LeafNode node(nullptr, &value[0], 300, false);
  XMLProtocolOutput out;
  out.setLeaf(node);
  ACE_Message_Block* copy = out.getMB()->duplicate();
  {
    XMLProtocolInput first(out.getMB());
    EXPECT_TRUE(first.goodbit());
  }
  XMLProtocolInput second(copy);
  EXPECT_TRUE(second.goodbit());
  ASSERT_EQ(second.getNodeList().size(), 1u);
  EXPECT_EQ(second.getNodeList()[0]->getValueLen(), 300);
  copy->release();
}

// A zero-length text or byte value is an empty value, followed by the next node.
TEST(XMLProtocolInput, ZeroLengthValuesAreEmpty) {
  struct Case {
    const char* what;
    std::string bytes;
    int type;
  } cases[] = {
      {"bytes", std::string("\x6C\x00", 2), XMLNode::TYPE_BYTE},
      {"narrow text", std::string("\x6A\x00", 2), XMLNode::TYPE_CHAR},
      {"wide text", std::string("\x68\x00", 2), XMLNode::TYPE_WCHAR},
  };
  for (const Case& c : cases) {
    Block b(c.bytes + std::string("\x6E\x05", 2));
    XMLProtocolInput in(b.mb);
    EXPECT_TRUE(in.goodbit()) << c.what;
    std::vector<XMLNode*>& nodes = in.getNodeList();
    ASSERT_EQ(nodes.size(), 2u) << c.what;
    EXPECT_EQ(nodes[0]->getType(), c.type) << c.what;
    EXPECT_EQ(nodes[0]->getString(), "") << c.what;
    EXPECT_EQ(nodes[0]->getWString(), L"") << c.what;
    if (c.type == XMLNode::TYPE_WCHAR) {
      // As the empty text reads.
      EXPECT_EQ(nodes[0]->getValueLen(), 2) << c.what;
    } else {
      EXPECT_EQ(nodes[0]->getCharValue(), nullptr) << c.what;
      EXPECT_EQ(nodes[0]->getValueLen(), 0) << c.what;
    }
    EXPECT_EQ(nodes[1]->getUINT8(), 5) << c.what;
  }
}

TEST(XMLProtocolInput, MalformedPackages) {
  const ErrorCode kUnchanged(99, 1);
  const ErrorCode kBadPackage(ErrorCode::TYPE_NETWORK, 10);
  std::string oversize = std::string("\x6C\xC0\x01\x90\x01", 5) + std::string(102401, 'x');
  struct Case {
    const char* what;
    std::string bytes;
    size_t nodesBefore;
    ErrorCode error;
  } cases[] = {
      {"name cut", std::string("\x2E\xBE\x9D", 3), 0, kBadPackage},
      {"count missing", std::string("\x63", 1), 0, kBadPackage},
      {"integer cut", std::string("\x63\x02\x09", 3), 0, kBadPackage},
      {"64-bit cut", std::string("\x66\x01\x02\x03\x04\x05\x06\x07", 8), 0, kBadPackage},
      {"prefix missing", std::string("\x6C", 1), 0, kBadPackage},
      {"2-byte prefix cut", std::string("\x6C\x40", 2), 0, kBadPackage},
      {"4-byte prefix cut", std::string("\x6C\xC0\x00\x01", 4), 0, kBadPackage},
      {"value cut", std::string("\x6C\x03\x01\x02", 4), 0, kBadPackage},
      {"text without NUL", std::string("\x6A\x02hi", 4), 0, kBadPackage},
      {"wide text without NUL", std::string("\x68\x01\x41", 3), 0, kBadPackage},
      {"reserved prefix", std::string("\x6C\x80\x01\x41", 4), 0, kBadPackage},
      {"type 8", std::string("\x70", 1), 0, kBadPackage},
      {"type 15", std::string("\x7E", 1), 0, kBadPackage},
      {"oversize length", oversize, 0, kBadPackage},
      {"tail after a node", std::string("\x6E\x05\x2E\xBE", 4), 1, kBadPackage},
      {"truncated second node", kWorkedExample.substr(0, 20), 2, kBadPackage},
      {"child count 0", std::string("\x61\x00", 2), 0, kUnchanged},
      {"child count 201", std::string("\x61\xC9", 2), 0, kUnchanged},
      {"child count 255", std::string("\x6E\x05\x61\xFF", 4), 1, kUnchanged},
  };
  for (const Case& c : cases) {
    ErrorCode sentinel = kUnchanged;
    ErrorCode::setLastErrorCode(sentinel);
    Block b(c.bytes);
    XMLProtocolInput in(b.mb);
    EXPECT_FALSE(in.goodbit()) << c.what;
    EXPECT_EQ(in.getNodeList().size(), c.nodesBefore) << c.what;
    ErrorCode last = ErrorCode::getLastErrorCode();
    EXPECT_EQ(last.getType(), c.error.getType()) << c.what;
    EXPECT_EQ(last.getErrorCode(), c.error.getErrorCode()) << c.what;
    EXPECT_LE(b.mb->rd_ptr(), b.mb->wr_ptr()) << c.what;
  }
}
