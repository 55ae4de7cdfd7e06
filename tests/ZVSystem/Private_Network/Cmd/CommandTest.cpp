#include <ace/Log_Msg.h>
#include <ace/Message_Block.h>
#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Private_Network/Cmd/CmdSmartPt.h"
#include "Private_Network/Cmd/Command.h"
#include "Private_Network/LeafNode.h"
#include "Private_Network/ParentNode.h"
#include "Private_Network/TransportLayer.h"
#include "Private_Network/XMLProtocolInput.h"
#include "Private_Network/XMLProtocolOutput.h"
#include "Private_System/ErrorCode.h"
#include "Private_System/ZVSystem.h"

#include "common/LogCapture.h"
#include "common/StubTransport.h"
#include "common/ReleaseRace.h"

using namespace P2P::Network;
using P2P::System::ErrorCode;

namespace {

using zvtest::LogCapture;

// A command with a header only; it notes the body range it was given and
// counts its destructions.
class Plain : public Command {
 public:
  explicit Plain(std::atomic<int>* deaths = nullptr, uint16_t child = 0) : deaths_(deaths), child_(child) {}
  Plain(CmdID_Prefix prefix, uint16_t id, uint16_t child) : deaths_(nullptr), child_(child) {
    setCommandID(prefix, id);
  }
  Plain(const Plain& other) : Command(other), deaths_(nullptr), child_(other.child_) {}
  ~Plain() override {
    if (deaths_ != nullptr) ++*deaths_;
  }
  std::string comments() override { return "Plain"; }
  uint16_t getChild() override { return child_; }
  void encoded_subclass(XMLProtocolOutput&) override {}
  bool decoded_subclass(NodeIterator& first, NodeIterator& last) override {
    bodyNodes = static_cast<int>(last - first);
    return true;
  }
  using Command::setResponseCommand;
  using Command::setTL;

  int bodyNodes = -1;

 private:
  std::atomic<int>* deaths_;
  uint16_t child_;
};

// Counts references; never deletes itself (it lives on the stack).
typedef zvtest::StubTransport CountingTransport;

std::string bytesOf(ACE_Message_Block* mb) {
  std::string s;
  for (; mb != nullptr; mb = mb->cont()) s.append(mb->rd_ptr(), mb->length());
  return s;
}

std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::vector<long> g_releasedTimers;
int recordTimer(long id) {
  g_releasedTimers.push_back(id);
  return 1;
}

class CommandTest : public ::testing::Test {
 protected:
  void SetUp() override { P2P::System::ZVSystem::init(); }
  void TearDown() override {
    Command::setTimerReleaser(nullptr);
    P2P::System::ZVSystem::fini();
  }
};

}  // namespace

TEST_F(CommandTest, Defaults) {
  Plain* cmd = new Plain;
  EXPECT_EQ(cmd->getType(), 0);
  EXPECT_EQ(cmd->getRequestID(), 0u);
  EXPECT_EQ(cmd->getRetry(), 3);
  EXPECT_EQ(cmd->getTimeout(), ACE_Time_Value(5, 0));
  EXPECT_EQ(cmd->getProtoVer(), 0);
  EXPECT_EQ(cmd->getResponseState(), 0);
  EXPECT_EQ(cmd->getResponseCommand(), nullptr);
  EXPECT_EQ(cmd->getTimerID(), -1);
  EXPECT_EQ(cmd->ref_count(), 1);
  EXPECT_EQ(cmd->getTotalChild(), 3);
  cmd->setTimeout(1, 1500000);
  EXPECT_EQ(cmd->getTimeout(), ACE_Time_Value(2, 500000));
  cmd->release();
}

// Prefix 3, id 100, type 1, request id 7: the 14 header bytes, then back.
TEST_F(CommandTest, HeaderBytesAndBack) {
  Plain* cmd = new Plain(CMD_PRE_SWITCH, 100, 2);
  cmd->setType(Command::TYPE_REQUEST);
  cmd->setRequestID(7);
  EXPECT_EQ(cmd->getProtoVer(), 2011);  // no groups registered for it
  ACE_Message_Block* mb = new ACE_Message_Block(64);
  ASSERT_TRUE(cmd->encoded(mb));
  EXPECT_EQ(hex(bytesOf(mb)), "63 05 64 0C 62 DB 07 6E 01 64 07 00 00 00");

  {
    XMLProtocolInput in(mb);
    ASSERT_TRUE(in.goodbit());
    Plain* back = new Plain;
    ASSERT_TRUE(back->decoded(in.getNodeList()));
    EXPECT_EQ(back->getIDPre(), CMD_PRE_SWITCH);
    EXPECT_EQ(back->getCommandID(), 100);
    EXPECT_EQ(back->getProtoVer(), 2011);
    EXPECT_EQ(back->getType(), 1);
    EXPECT_EQ(back->getRequestID(), 7u);
    EXPECT_EQ(back->bodyNodes, 0);
    back->release();
  }
  mb->release();
  cmd->release();
}

// The header is appended after what the block chain already holds.
TEST_F(CommandTest, EncodesAtTheWritePosition) {
  Plain* cmd = new Plain(CMD_PRE_NETWORK, 1023, 0);
  cmd->setRequestID(0xFFFFFFFF);
  ACE_Message_Block* mb = new ACE_Message_Block(16);
  mb->copy("AB", 2);
  ASSERT_TRUE(cmd->encoded(mb));
  EXPECT_EQ(hex(bytesOf(mb)), "41 42 63 03 FF 07 62 DB 07 6E 00 64 FF FF FF FF");
  mb->release();
  cmd->release();
}

TEST_F(CommandTest, HeaderNeedsFourNodes) {
  struct Case {
    size_t nodes;
    bool accepted;
    int body;
  };
  const Case cases[] = {{0, false, -1}, {3, false, -1}, {4, true, 0}, {6, true, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nodes);
    std::vector<LeafNode*> owned;
    std::vector<XMLNode*> nodes;
    for (size_t i = 0; i < c.nodes; ++i) {
      owned.push_back(new LeafNode(nullptr, XMLNode::TYPE_UINT16));
      owned.back()->setValue_16(static_cast<uint16_t>(1 * 1024 + 5));
      nodes.push_back(owned.back());
    }
    Plain* cmd = new Plain(nullptr, 1);
    ErrorCode::setLastErrorCode(0, 0);
    LogCapture log;
    EXPECT_EQ(cmd->decoded(nodes), c.accepted);
    EXPECT_EQ(cmd->bodyNodes, c.body);
    if (!c.accepted) {
      EXPECT_EQ(ErrorCode::getLastErrorCode().getType(), 20);
      EXPECT_EQ(ErrorCode::getLastErrorCode().getErrorCode(), 10);
      std::ostringstream want;
      want << "[Command::decoded]the parameter list size is " << c.nodes << " , but need size more than 5 \n";
      EXPECT_NE(log.text().find(want.str()), std::string::npos) << log.text();
    } else {
      EXPECT_EQ(cmd->getIDPre(), CMD_PRE_NETWORK);
      EXPECT_EQ(cmd->getCommandID(), 5);
    }
    cmd->release();
    for (LeafNode* n : owned) delete n;
  }
}

TEST_F(CommandTest, CopyHasNoSendStateTimerOrTransport) {
  CountingTransport tl;
  Plain* source = new Plain(CMD_PRE_SWITCH, 100, 0);
  source->setType(1);
  source->setRequestID(9);
  source->setRetry(1);
  source->setTimeout(7, 0);
  source->setSendTime(ACE_Time_Value(100));
  source->setResponseState(2);
  source->setInetAddr(ACE_INET_Addr(4000, "127.0.0.1"));
  source->setTimerID(12);
  source->setTL(&tl);
  source->setResponseCommand(new Plain);
  EXPECT_EQ(tl.refs, 2u);

  Plain* copy = new Plain(*source);
  EXPECT_EQ(tl.refs, 2u);
  EXPECT_EQ(copy->getIDPre(), CMD_PRE_SWITCH);
  EXPECT_EQ(copy->getCommandID(), 100);
  EXPECT_EQ(copy->getType(), 1);
  EXPECT_EQ(copy->getRequestID(), 9u);
  EXPECT_EQ(copy->getRetry(), 1);
  EXPECT_EQ(copy->getTimeout(), ACE_Time_Value(7));
  EXPECT_EQ(copy->getProtoVer(), 2011);
  EXPECT_EQ(copy->getSendTime(), ACE_Time_Value::zero);
  EXPECT_EQ(copy->getResponseState(), 0);
  EXPECT_EQ(copy->getResponseCommand(), nullptr);
  EXPECT_EQ(copy->getInetAddr().get_port_number(), 0);
  EXPECT_EQ(copy->getTimerID(), -1);
  EXPECT_EQ(copy->ref_count(), 1);

  Command::setTimerReleaser(&recordTimer);
  copy->release();
  EXPECT_TRUE(g_releasedTimers.empty());
  EXPECT_EQ(tl.refs, 2u);
  source->release();  // its transport, its answer and its timer go with it
  EXPECT_EQ(tl.refs, 1u);
  EXPECT_EQ(g_releasedTimers, std::vector<long>{12});
}

TEST_F(CommandTest, SetTLSwapsReferences) {
  CountingTransport a, b;
  Plain* cmd = new Plain;
  cmd->setTL(&a);
  cmd->setTL(&a);  // the same one again keeps one reference
  EXPECT_EQ(a.refs, 2u);
  cmd->setTL(&b);
  EXPECT_EQ(a.refs, 1u);
  EXPECT_EQ(b.refs, 2u);
  cmd->setTL(nullptr);
  EXPECT_EQ(b.refs, 1u);
  cmd->release();
}

TEST_F(CommandTest, LastReleaseDeletesExactlyOnceUnderConcurrency) {
  EXPECT_EQ(zvtest::firstBadReleaseRound([](std::atomic<int>* deaths) { return new Plain(deaths); }), -1);
}

// A sender waits on its own thread for the state a reactor thread sets after
// storing the answer; once it sees the state, the answer must be there.
// (A plain field here is a data race that ThreadSanitizer reports.)
TEST_F(CommandTest, WaiterSeesTheAnswerOnceTheStateIsSet) {
  for (int round = 0; round < 50; ++round) {
    Plain* request = new Plain;
    Plain* answer = new Plain;
    std::thread reactor([&] {
      request->setResponseCommand(answer);
      request->setResponseState(Command::TYPE_RESPONSE);
    });
    while (request->getResponseState() == 0) std::this_thread::yield();
    EXPECT_EQ(request->getResponseCommand(), answer) << "round " << round;
    reactor.join();
    request->release();
  }
}

TEST_F(CommandTest, SmartPointerTakesOverOneReference) {
  std::atomic<int> deaths{0};
  { CmdSmartPt holder(new Plain(&deaths)); }
  EXPECT_EQ(deaths, 1);

  Plain* cmd = new Plain(&deaths);
  {
    CmdSmartPt first(cmd);
    EXPECT_EQ(first.cmd(), cmd);
    EXPECT_EQ(cmd->ref_count(), 1);
    cmd->addref();  // the caller keeps the count right for the second holder
    CmdSmartPt second;
    EXPECT_EQ(second.cmd(), nullptr);
    second = first;
    EXPECT_EQ(second.cmd(), cmd);
    EXPECT_EQ(cmd->ref_count(), 2);
  }
  EXPECT_EQ(deaths, 2);
}
