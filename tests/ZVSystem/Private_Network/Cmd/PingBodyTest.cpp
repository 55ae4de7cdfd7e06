// The bodies of the three reachability commands on the wire, node for node,
// and what their readers accept.
#include <gtest/gtest.h>

#include <ace/Message_Block.h>

#include <memory>
#include <string>
#include <vector>

#include "Private_Network/Cmd/CmdIPPing.h"
#include "Private_Network/Cmd/CmdPingForward.h"
#include "Private_Network/Cmd/CmdPingResult.h"
#include "Private_Network/Cmd/CommandBasicFactory.h"
#include "Private_Network/Cmd/CommandFactory.h"
#include "Private_Network/LeafNode.h"
#include "Private_Network/NetworkController.h"
#include "Private_Network/XMLProtocolOutput.h"
#include "Private_System/ErrorCode.h"
#include "Private_System/ZVSystem.h"
#include "common/CommandBlock.h"
#include "common/TestUtil.h"

using namespace P2P::Network;
using P2P::System::ErrorCode;

namespace {

typedef std::unique_ptr<Command, void (*)(Command*)> Held;
Held hold(Command* c) {
  return Held(c, [](Command* x) {
    if (x != nullptr) x->release();
  });
}

std::string bytes(ACE_Message_Block* mb) {
  std::string all;
  for (ACE_Message_Block* b = mb; b != nullptr; b = b->cont()) all.append(b->rd_ptr(), b->length());
  return all;
}

std::string encoded(Command& cmd) {
  ACE_Message_Block* mb = new ACE_Message_Block(64);
  EXPECT_TRUE(cmd.encoded(mb));
  std::string out = bytes(mb);
  mb->release();
  return out;
}

// One body node as a peer writes it: a name (null: nameless), a type and the value.
struct Node {
  const char* name;
  int type;
  uint32_t number;
  std::wstring wide;
  std::string narrow;
};

Node u8(const char* name, uint8_t v) { return Node{name, XMLNode::TYPE_UINT8, v, L"", ""}; }
Node u32(uint32_t v) { return Node{nullptr, XMLNode::TYPE_UINT32, v, L"", ""}; }
Node wide(const char* name, const wchar_t* v) { return Node{name, XMLNode::TYPE_WCHAR, 0, v, ""}; }
Node narrow(const char* v) { return Node{nullptr, XMLNode::TYPE_CHAR, 0, L"", v}; }

// Header (type, request id, version 2012) and the nodes, announcing `child` body nodes.
std::string wire(uint16_t id, uint8_t type, uint32_t requestId, int child, const std::vector<Node>& nodes) {
  XMLProtocolOutput out;
  zvtest::writeCommandHeader(out, 1, id, 2012, type, requestId, child);
  for (const Node& n : nodes) {
    if (n.type == XMLNode::TYPE_UINT8) {
      LeafNode leaf(n.name, XMLNode::TYPE_UINT8);
      leaf.setValue_8(static_cast<uint8_t>(n.number));
      out.setLeaf(leaf);
    } else if (n.type == XMLNode::TYPE_UINT32) {
      LeafNode leaf(n.name, XMLNode::TYPE_UINT32);
      leaf.setValue_32(n.number);
      out.setLeaf(leaf);
    } else if (n.type == XMLNode::TYPE_WCHAR) {
      std::wstring copy = n.wide;
      LeafNode leaf(n.name, &copy[0], false);
      out.setLeaf(leaf);
    } else {
      std::string copy = n.narrow;
      LeafNode leaf(n.name, &copy[0], false);
      out.setLeaf(leaf);
    }
  }
  return bytes(out.getMB());
}

Held decode(const std::string& data) {
  ACE_Message_Block* mb = new ACE_Message_Block(data.size() + 1);
  mb->copy(data.data(), data.size());
  Held cmd = hold(CommandFactory::decoded(mb));
  mb->release();
  return cmd;
}

std::vector<Proto_Addr> twoServers() {
  std::vector<Proto_Addr> rs(2);
  rs[0].setAddr("127.0.23.1:6666:6667");
  rs[1].setAddr("127.0.23.2:6666:6667");
  return rs;
}

class PingBodyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    P2P::System::ZVSystem::init();
    ASSERT_EQ(CommandBasicFactory::registerFamily(), 1);
    // The list an absent or empty RS node is filled with.
    std::vector<Proto_Addr> latest(1);
    latest[0].setAddr("127.0.23.9:1:2");
    NetworkController::instance()->saveConnDomainRS(nullptr, nullptr, latest);
  }
  void TearDown() override {
    CommandFactory::destroyFactory();
    P2P::System::ZVSystem::fini();
  }
};

}  // namespace

TEST_F(PingBodyTest, IPPingBodyNodeForNodeAndBack) {
  CmdIPPing ping;
  EXPECT_EQ(ping.getType(), Command::TYPE_REQUEST);
  EXPECT_EQ(ping.getProtoVer(), 2012);
  EXPECT_EQ(ping.getResult(), 15);
  EXPECT_EQ(ping.comments(), "CmdIPPing");
  EXPECT_EQ(ping.getChild(), 2);
  ping.setRequestID(77);
  ping.setResult(1);
  ping.setTestID(0x01020304);
  ping.setTestFlags(7);
  ping.setRemoteTCPAddr(ACE_INET_Addr(8080, "127.0.23.3", AF_INET));
  ping.setRemoteUDPAddr(ACE_INET_Addr(6001, "127.0.23.4", AF_INET));
  ping.setRSList(twoServers());
  EXPECT_EQ(zvtest::hex(encoded(ping)),
            zvtest::hex(wire(5, 1, 77, 2,
                             {u8("MDFIR", 1), u32(0x01020304), u8(nullptr, 7), wide("MDRIP", L"127.0.23.3:8080"),
                              wide(nullptr, L"127.0.23.4:6001"),
                              narrow("127.0.23.1:6666:6667;127.0.23.2:6666:6667")})));

  Held copy = decode(encoded(ping));
  auto* read = dynamic_cast<CmdIPPing*>(copy.get());
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->getRequestID(), 77u);
  EXPECT_EQ(read->getResult(), 1);
  EXPECT_EQ(read->getTestID(), 0x01020304u);
  EXPECT_EQ(read->getTestFlags(), 7);
  EXPECT_EQ(read->getRemoteTCPAddr(), ACE_INET_Addr(8080, "127.0.23.3", AF_INET));
  EXPECT_EQ(read->getRemoteUDPAddr(), ACE_INET_Addr(6001, "127.0.23.4", AF_INET));
  ASSERT_EQ(read->getRSList().size(), 2u);
  EXPECT_STREQ(read->getRSList()[1].getAddrStr(), "127.0.23.2:6666:6667");

  // Empty addresses travel as 0.0.0.0:0; an empty list as empty text.
  CmdIPPing empty;
  EXPECT_EQ(zvtest::hex(encoded(empty)),
            zvtest::hex(wire(5, 1, 0, 2,
                             {u8("MDFIR", 15), u32(0), u8(nullptr, 0), wide("MDRIP", L"0.0.0.0:0"),
                              wide(nullptr, L"0.0.0.0:0"), narrow("")})));
  Held emptyCopy = decode(encoded(empty));
  ASSERT_NE(emptyCopy.get(), nullptr);
  auto* readEmpty = static_cast<CmdIPPing*>(emptyCopy.get());
  ASSERT_EQ(readEmpty->getRSList().size(), 1u);
  EXPECT_STREQ(readEmpty->getRSList()[0].getAddrStr(), "127.0.23.9:1:2");
}

TEST_F(PingBodyTest, PingResultAndForwardBodiesNodeForNodeAndBack) {
  CmdPingResult result;
  EXPECT_EQ(result.getProtoVer(), 2012);
  EXPECT_EQ(result.getKind(), 0);
  EXPECT_EQ(result.comments(), "CmdPingResult");
  EXPECT_EQ(result.getChild(), 2);
  result.setRequestID(9);
  result.setKind(3);
  result.setTestID(42);
  result.setRSList(twoServers());
  EXPECT_EQ(zvtest::hex(encoded(result)),
            zvtest::hex(wire(6, 1, 9, 2,
                             {u8("MDFIR", 3), u32(42), narrow("127.0.23.1:6666:6667;127.0.23.2:6666:6667")})));
  Held resultCopy = decode(encoded(result));
  auto* readResult = dynamic_cast<CmdPingResult*>(resultCopy.get());
  ASSERT_NE(readResult, nullptr);
  EXPECT_EQ(readResult->getKind(), 3);
  EXPECT_EQ(readResult->getTestID(), 42u);
  EXPECT_EQ(readResult->getRSList().size(), 2u);

  CmdPingForward forward;
  EXPECT_EQ(forward.getProtoVer(), 2012);
  EXPECT_EQ(forward.getTestID(), 0u);
  EXPECT_EQ(forward.comments(), "CmdPingForward");
  EXPECT_EQ(forward.getChild(), 2);
  forward.setRequestID(10);
  forward.setTestID(43);
  forward.setTargetAddr(ACE_INET_Addr(5000, "127.0.23.3", AF_INET));
  forward.setRSList(twoServers());
  EXPECT_EQ(zvtest::hex(encoded(forward)),
            zvtest::hex(wire(7, 1, 10, 2,
                             {wide("MDRIP", L"127.0.23.3:5000"), u32(43),
                              narrow("127.0.23.1:6666:6667;127.0.23.2:6666:6667")})));
  Held forwardCopy = decode(encoded(forward));
  auto* readForward = dynamic_cast<CmdPingForward*>(forwardCopy.get());
  ASSERT_NE(readForward, nullptr);
  EXPECT_EQ(readForward->getTestID(), 43u);
  EXPECT_EQ(readForward->getTargetAddr(), ACE_INET_Addr(5000, "127.0.23.3", AF_INET));
  EXPECT_EQ(readForward->getRSList().size(), 2u);
}

// Bodies as peers may send them: with the RS node left out, with a node of
// another name, short of a node, with text of the wrong width or an address
// that is no number.
TEST_F(PingBodyTest, ReadersAcceptOnlyTheExpectedNodes) {
  const wchar_t* tcp = L"127.0.23.3:8080";
  struct Case {
    const char* what;
    uint16_t id;
    std::vector<Node> nodes;
    bool accepted;
  };
  const Case cases[] = {
      {"ping without RS node", 5, {u8("MDFIR", 15), u32(1), u8(nullptr, 0), wide("MDRIP", tcp), wide(nullptr, L"")}, true},
      {"ping all nameless", 5, {u8(nullptr, 15), u32(1), u8(nullptr, 0), wide(nullptr, tcp), wide(nullptr, L""), narrow("")}, true},
      {"ping result renamed", 5, {u8("MDRES", 15), u32(1), u8(nullptr, 0), wide("MDRIP", tcp), wide(nullptr, L"")}, false},
      {"ping address renamed", 5, {u8("MDFIR", 15), u32(1), u8(nullptr, 0), wide("MDFIR", tcp), wide(nullptr, L"")}, false},
      {"ping third node named", 5, {u8("MDFIR", 15), u32(1), u8(nullptr, 0), wide("MDRIP", tcp), wide("MDRIP", L"")}, false},
      {"ping short of the third node", 5, {u8("MDFIR", 15), u32(1), u8(nullptr, 0), wide("MDRIP", tcp)}, false},
      {"ping address as narrow text", 5, {u8("MDFIR", 15), u32(1), u8(nullptr, 0), narrow("127.0.23.3:8080"), wide(nullptr, L"")}, false},
      {"ping RS list as wide text", 5, {u8("MDFIR", 15), u32(1), u8(nullptr, 0), wide("MDRIP", tcp), wide(nullptr, L""), wide(nullptr, L"x")}, false},
      {"ping address that is a name", 5, {u8("MDFIR", 15), u32(1), u8(nullptr, 0), wide("MDRIP", L"localhost:80"), wide(nullptr, L"")}, true},
      {"result without RS node", 6, {u8("MDFIR", 2), u32(1)}, true},
      {"result kind renamed", 6, {u8("MDRIP", 2), u32(1), narrow("")}, false},
      {"result short of the test id", 6, {u8("MDFIR", 2)}, false},
      {"result test id named", 6, {u8("MDFIR", 2), Node{"MDFIR", XMLNode::TYPE_UINT32, 1, L"", ""}, narrow("")}, false},
      {"forward without RS node", 7, {wide("MDRIP", tcp), u32(1)}, true},
      {"forward target renamed", 7, {wide("MDFIR", tcp), u32(1), narrow("")}, false},
      {"forward empty body", 7, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ErrorCode::setLastErrorCode(0, 0);
    Held cmd = decode(wire(c.id, 1, 5, 2, c.nodes));
    EXPECT_EQ(cmd.get() != nullptr, c.accepted);
    if (!c.accepted) EXPECT_EQ(ErrorCode::getLastErrorCode().getErrorCode(), 10);
  }
  // A name is never looked up: the address reads as none.
  Held named = decode(wire(5, 1, 5, 2,
                           {u8("MDFIR", 15), u32(1), u8(nullptr, 0), wide("MDRIP", L"localhost:80"), wide(nullptr, L"")}));
  ASSERT_NE(named.get(), nullptr);
  EXPECT_EQ(static_cast<CmdIPPing*>(named.get())->getRemoteTCPAddr().get_ip_address(), 0u);
  // The RS node left out: the latest list stands in.
  Held result = decode(wire(6, 1, 5, 2, {u8("MDFIR", 2), u32(1)}));
  ASSERT_NE(result.get(), nullptr);
  ASSERT_EQ(static_cast<CmdPingResult*>(result.get())->getRSList().size(), 1u);
  EXPECT_STREQ(static_cast<CmdPingResult*>(result.get())->getRSList()[0].getAddrStr(), "127.0.23.9:1:2");
}
