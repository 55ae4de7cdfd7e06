// The pending other-clients list: limit, first request wins, the once-a-second
// hand-over, the answers it builds and the rejection of what is pending.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Private_Network/Cmd/CmdResponseError.h"
#include "Private_Switch/Cmd/CmdAddRelay.h"
#include "Private_Switch/Cmd/CmdGetOC.h"
#include "Private_Switch/SourceController/OCRequestList.h"
#include "Private_System/ZVSystem.h"
#include "platform/Clock.h"

#include "common/SentCommands.h"
#include "common/StubTransport.h"
#include "common/SwitchSamples.h"

using namespace zvtest::sw;
using P2P::Switch::OCRequest;
using P2P::Switch::OCRequestList;

namespace {

std::string uuidOf(int i) {
  char text[40];
  std::snprintf(text, sizeof text, "00000000-0000-0000-0000-%012d", i);
  return text;
}

class OCRequestListTest : public ::testing::Test {
 protected:
  void SetUp() override { P2P::System::ZVSystem::init(); }
  void TearDown() override { P2P::System::ZVSystem::fini(); }

  int add(OCRequestList& list, int i, bool relay, zvtest::StubTransport& link, uint8_t v1 = 1) {
    NodeSmartPt n = node(uuidOf(i).c_str());
    return list.addRequest(n.node(), v1, 2, 3, 4, {5, 6}, relay, 100 + i, &link, inet(0x7F003301, 7000 + i));
  }
  // Moves the list's clock past its hand-over interval.
  static void afterInterval() { zv::platform::advanceClock(OCRequestList::TAKE_INTERVAL_MS + 1); }
};

}  // namespace

TEST_F(OCRequestListTest, FullListRefusesOCRequestsButQueuesRelays) {
  zvtest::StubTransport link;
  {
    OCRequestList list;
    for (int i = 0; i < 15; ++i) ASSERT_EQ(add(list, i, false, link), 0);
    EXPECT_EQ(add(list, 15, false, link), -3304);
    EXPECT_EQ(add(list, 16, true, link), 0);
    EXPECT_EQ(add(list, 17, true, link), 0);
    EXPECT_EQ(list.size(), 17u);
    // One reference per queued entry, none for the refused one.
    EXPECT_EQ(link.refs.load(), 1u + 17u);
  }
  // The list gives back what it still held when it goes.
  EXPECT_EQ(link.refs.load(), 1u);
}

TEST_F(OCRequestListTest, SecondRequestOfANodeKeepsTheFirstOne) {
  zvtest::StubTransport link, other;
  OCRequestList list;
  ASSERT_EQ(add(list, 1, false, link, 7), 0);
  NodeSmartPt again = node(uuidOf(1).c_str());
  EXPECT_EQ(list.addRequest(again.node(), 9, 9, 9, 9, {9}, true, 555, &other, inet(0x7F003302, 9)), 0);
  EXPECT_EQ(list.size(), 1u);
  EXPECT_EQ(other.refs.load(), 1u);
  EXPECT_EQ(link.refs.load(), 2u);

  afterInterval();
  OCRequestList::RequestMap taken;
  ASSERT_TRUE(list.takeRequests(taken));
  ASSERT_EQ(taken.size(), 1u);
  const OCRequest* r = taken.begin()->second;
  EXPECT_EQ(r->requester.node()->getUUID(), uuidOf(1));
  EXPECT_EQ(r->value1, 7);
  EXPECT_EQ(r->value2, 2);
  EXPECT_EQ(r->value3, 3u);
  EXPECT_EQ(r->value4, 4u);
  EXPECT_EQ(r->list, (std::vector<uint32_t>{5, 6}));
  EXPECT_FALSE(r->relay);
  EXPECT_EQ(r->requestId, 101u);
  EXPECT_EQ(r->transport, &link);
  EXPECT_EQ(r->address, inet(0x7F003301, 7001));
  OCRequestList::releaseTaken(taken);
  EXPECT_TRUE(taken.empty());
  EXPECT_EQ(link.refs.load(), 1u);
}

TEST_F(OCRequestListTest, HandOverAtMostOnceASecond) {
  zvtest::StubTransport link;
  OCRequestList list;
  afterInterval();
  ASSERT_EQ(add(list, 1, false, link), 0);
  OCRequestList::RequestMap taken;
  ASSERT_TRUE(list.takeRequests(taken));
  EXPECT_EQ(taken.size(), 1u);
  EXPECT_EQ(list.size(), 0u);
  OCRequestList::releaseTaken(taken);

  // What arrives after a hand-over waits in the fresh list for the next one.
  ASSERT_EQ(add(list, 2, false, link), 0);
  zv::platform::advanceClock(500);
  EXPECT_FALSE(list.takeRequests(taken));
  EXPECT_TRUE(taken.empty());
  EXPECT_EQ(list.size(), 1u);

  zv::platform::advanceClock(501);
  ASSERT_TRUE(list.takeRequests(taken));
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken.begin()->first, uuidOf(2));
  OCRequestList::releaseTaken(taken);
  EXPECT_EQ(link.refs.load(), 1u);
}

TEST_F(OCRequestListTest, RejectAllAnswers3217InMapOrderAndReleasesEveryReference) {
  zvtest::StubTransport a, b;
  zvtest::SentCommands sentA(a), sentB(b);
  OCRequestList list;
  ASSERT_EQ(add(list, 3, false, a), 0);
  ASSERT_EQ(add(list, 1, true, b), 0);
  ASSERT_EQ(add(list, 2, false, a), 0);
  list.rejectAll();
  EXPECT_EQ(list.size(), 0u);
  EXPECT_EQ(a.refs.load(), 1u);
  EXPECT_EQ(b.refs.load(), 1u);

  ASSERT_EQ(sentA.size(), 2u);
  ASSERT_EQ(sentB.size(), 1u);
  const struct {
    zvtest::SentCommands* sent;
    size_t at;
    unsigned requestId;
    uint16_t port;
  } cases[] = {{&sentB, 0, 101, 7001}, {&sentA, 0, 102, 7002}, {&sentA, 1, 103, 7003}};
  for (const auto& c : cases) {
    auto* err = c.sent->as<P2P::Network::CmdResponseError>(c.at);
    ASSERT_NE(err, nullptr) << c.requestId;
    EXPECT_EQ(err->getErrorType(), 20);
    EXPECT_EQ(err->getErrorCode(), 3217u);
    EXPECT_EQ(err->getRequestID(), c.requestId);
    EXPECT_EQ(c.sent->at(c.at).to, inet(0x7F003301, c.port));
  }

  // Nothing pending: nothing sent.
  list.rejectAll();
  EXPECT_EQ(sentA.size(), 2u);
  EXPECT_EQ(sentB.size(), 1u);
}

TEST_F(OCRequestListTest, AnswersCarryTheChosenNodesAndForOCTheAddressSeen) {
  const std::vector<NodeSmartPt> nodes = {node(kNodeUUID), node(kPeerUUID)};
  const std::vector<uint8_t> roles = {4, 6};
  for (bool relay : {true, false}) {
    zvtest::StubTransport link;
    zvtest::SentCommands sent(link);
    ACE_INET_Addr seen = inet(0x7F003305, 7777);
    EXPECT_EQ(OCRequestList::sendOCResponse(rs(), nodes, roles, relay, 77, &link, seen), 1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent.at(0).to, seen);
    P2P::Network::Command* cmd = sent.at(0).command;
    EXPECT_EQ(cmd->getRequestID(), 77u);
    EXPECT_EQ(cmd->getType(), P2P::Network::Command::TYPE_RESPONSE);
    std::vector<NodeSmartPt> gotNodes;
    std::vector<uint8_t> gotBytes;
    if (relay) {
      auto* answer = sent.as<CmdAddRelay>(0);
      ASSERT_NE(answer, nullptr);
      ASSERT_EQ(answer->getNodeList(rs(), gotNodes), 0);
      ASSERT_EQ(answer->getByteList(gotBytes), 0);
    } else {
      auto* answer = sent.as<CmdGetOC>(0);
      ASSERT_NE(answer, nullptr);
      ASSERT_EQ(answer->getNodeList(rs(), gotNodes), 0);
      ASSERT_EQ(answer->getByteList(gotBytes), 0);
      ACE_INET_Addr got;
      ASSERT_TRUE(answer->getInetAddr(got));
      EXPECT_EQ(got, seen);
    }
    ASSERT_EQ(gotNodes.size(), 2u);
    EXPECT_EQ(gotNodes[0].node()->getUUID(), kNodeUUID);
    EXPECT_EQ(gotNodes[1].node()->getUUID(), kPeerUUID);
    EXPECT_EQ(gotBytes, roles);
  }
  ACE_INET_Addr to;
  EXPECT_EQ(OCRequestList::sendOCResponse(rs(), {}, {}, true, 1, nullptr, to), -1);
}

TEST_F(OCRequestListTest, NullRequesterOrTransportIsRefused) {
  zvtest::StubTransport link;
  OCRequestList list;
  NodeSmartPt n = node(kNodeUUID);
  EXPECT_EQ(list.addRequest(nullptr, 0, 0, 0, 0, {}, false, 1, &link, ACE_INET_Addr()), -1);
  EXPECT_EQ(list.addRequest(n.node(), 0, 0, 0, 0, {}, false, 1, nullptr, ACE_INET_Addr()), -1);
  EXPECT_EQ(list.size(), 0u);
  EXPECT_EQ(link.refs.load(), 1u);
}
