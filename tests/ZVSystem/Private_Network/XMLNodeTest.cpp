#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Private_Network/LeafNode.h"
#include "Private_Network/ParentNode.h"

using namespace P2P::Network;

TEST(XMLNode, ConstructorsSetKindTypeAndLength) {
  char bytes[] = {1, 2, 3};
  char text[] = "abc";
  wchar_t wide[] = L"a\U0001F600";  // two characters, three UTF-16 units
  ParentNode p1("P", 3, XMLNode::TYPE_UINT32);
  ParentNode p2(nullptr, 2, bytes, 3, false);
  ParentNode p3("P", 1, text, false);
  ParentNode p4("P", 1, wide, false);
  LeafNode l1("L", XMLNode::TYPE_UINT8);
  LeafNode l2("L", bytes, 3, false);
  LeafNode l3(nullptr, text, false);
  LeafNode l4("L", wide, false);
  struct Case {
    XMLNode* node;
    bool parent;
    int children;
    int type;
    int len;
    bool noName;
  } cases[] = {
      {&p1, true, 3, 2, 0, false}, {&p2, true, 2, 6, 3, true},  {&p3, true, 1, 5, 4, false},
      {&p4, true, 1, 4, 8, false}, {&l1, false, 0, 7, 0, false}, {&l2, false, 0, 6, 3, false},
      {&l3, false, 0, 5, 4, true}, {&l4, false, 0, 4, 8, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.node->isParent(), c.parent);
    EXPECT_EQ(c.node->getChildren(), c.children);
    EXPECT_EQ(c.node->getType(), c.type);
    EXPECT_EQ(c.node->getValueLen(), c.len) << c.type;
    EXPECT_EQ(c.node->isNoName(), c.noName);
    EXPECT_FALSE(c.node->getDeleteFlag());
  }
}

TEST(XMLNode, Names) {
  LeafNode n("Abcdefg", XMLNode::TYPE_NONE);
  EXPECT_STREQ(n.getName(), "Abcde");
  n.setName("xy");
  EXPECT_STREQ(n.getName(), "xy");
  EXPECT_EQ(std::memcmp(n.getName(), "xy\0\0\0\0", 6), 0);  // no tail of the older name
  n.setName(nullptr);
  EXPECT_TRUE(n.isNoName());
  EXPECT_STREQ(n.getName(), "xy");  // the field is left alone
}

TEST(XMLNode, NumberIsIndependentOfTheType) {
  LeafNode n(nullptr, XMLNode::TYPE_UINT8);
  n.setValue_64(0x1122334455667788ull);
  EXPECT_EQ(n.getType(), XMLNode::TYPE_UINT8);
  EXPECT_EQ(n.getValueLen(), 8);
  EXPECT_EQ(n.getUINT8(), 0x88);
  EXPECT_EQ(n.getUINT16(), 0x7788);
  EXPECT_EQ(n.getUINT32(), 0x55667788u);
  n.setValue_8(5);
  EXPECT_EQ(n.getUINT64(), 5u);
  EXPECT_EQ(n.getValueLen(), 1);
}

TEST(XMLNode, TextSetters) {
  LeafNode n(nullptr, XMLNode::TYPE_CHAR);
  n.setValue(std::string("hello"));
  EXPECT_TRUE(n.getDeleteFlag());
  EXPECT_EQ(n.getValueLen(), 6);
  EXPECT_EQ(n.getString(), "hello");
  n.setValue(std::string());
  EXPECT_EQ(n.getCharValue(), nullptr);
  EXPECT_EQ(n.getValueLen(), 0);
  EXPECT_EQ(n.getString(), "");

  n.setValue(std::wstring(L"\u00e9t\u00e9"));
  EXPECT_TRUE(n.getDeleteFlag());
  EXPECT_EQ(n.getValueLen(), 8);
  EXPECT_EQ(n.getWString(), L"\u00e9t\u00e9");
  n.setValue(static_cast<wchar_t*>(nullptr), false);
  EXPECT_EQ(n.getWString(), L"");
  EXPECT_TRUE(n.getDeleteFlag());  // a null text leaves the flag
}

TEST(XMLNode, ReadersStayInsideTheValue) {
  // Bytes without a terminator, as a peer may send them in a byte-string node.
  char* bytes = new char[4]{'a', 'b', 'c', 'd'};
  LeafNode n(nullptr, bytes, 4, true);
  EXPECT_EQ(n.getString(), "abcd");
  EXPECT_EQ(n.getWString(), L"\u6261\u6463");  // UTF-16LE units, as Windows reads them
  char* odd = new char[3]{'a', 0, 'b'};
  n.setValue_Byte(odd, 3, true);
  EXPECT_EQ(n.getWString(), L"a");
}

TEST(XMLNode, CopiesOwnTheirBuffers) {
  LeafNode a("A", XMLNode::TYPE_CHAR);
  a.setValue(std::string("text"));
  LeafNode b(a);
  EXPECT_NE(b.getCharValue(), a.getCharValue());
  EXPECT_EQ(b.getString(), "text");
  EXPECT_STREQ(b.getName(), "A");

  char borrowed[] = "mine";
  LeafNode c(nullptr, borrowed, false);
  LeafNode d("D", XMLNode::TYPE_WCHAR);
  d.setValue(std::wstring(L"w"));
  d = c;  // frees its own wide text, shares the borrowed one
  EXPECT_EQ(d.getCharValue(), borrowed);
  EXPECT_FALSE(d.getDeleteFlag());

  LeafNode e(nullptr, XMLNode::TYPE_WCHAR);
  e.setValue(std::wstring(L"wide"));
  LeafNode f(nullptr, XMLNode::TYPE_NONE);
  f = e;
  EXPECT_NE(f.getWCharValue(), e.getWCharValue());
  EXPECT_EQ(f.getWString(), L"wide");
}
