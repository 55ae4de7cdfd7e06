// Other-clients requests at a DC and at a peer, and their answers at the
// requester.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Private_Network/Cmd/CmdResponseError.h"
#include "Private_Network/Cmd/CmdResponseOK.h"
#include "Private_Network/Cmd/CommandFactory.h"
#include "Private_Network/NetworkController.h"
#include "Private_Switch/Cmd/CmdGetOC.h"
#include "Private_Switch/DistControl/DistController.h"
#include "Private_Switch/DistSeed/DistSeed.h"
#include "Private_Switch/ProtoNetwork/CommandSwitchFactory.h"
#include "Private_Switch/SourceController/NodeManager.h"
#include "Private_System/ZVSystem.h"

#include "common/DCLookupSamples.h"
#include "common/FakeSourcePoints.h"
#include "common/RoleSourcePoint.h"
#include "common/ScriptedNetServer.h"
#include "common/SentCommands.h"
#include "common/SourcePointNode.h"
#include "common/StubTransport.h"

using P2P::Network::NodeInformation;
using P2P::Network::NodeSmartPt;
using P2P::Network::Proto_Addr;
using P2P::Switch::CmdGetOC;
using namespace zvtest::dc;

namespace {

const char* kPeer = "00000000-0000-0000-0051-000000000004";
const AddrList kRS = rs();

// The peers' own root servers of the source.
void knowRS() {
  AddrList rs = kRS;
  P2P::Network::NetworkController::instance()->saveConnDomainRS(kSource, nullptr, rs);
}
// A request of operation op from a peer in role 4 whose outside address
// is not known yet, handled over link from 127.0.51.20:7001.
int handle(uint8_t op, zvtest::SentCommands& sent, zvtest::StubTransport& link,
           const std::function<void(CmdGetOC*)>& change = nullptr) {
  CmdGetOC* cmd = new CmdGetOC();
  cmd->setSourceUUID(kSource);
  cmd->setOP(op);
  NodeSmartPt peer = nodeOf(kPeer, nullptr);
  cmd->setNode(kRS, peer.node());
  cmd->setBufIndex(0x0000000500000007ull);
  cmd->setRS(4);
  cmd->setU32List({5, 6});
  cmd->setHasToken(0);
  cmd->setFreeCapability(3);
  if (change) change(cmd);
  cmd->setRequestID(63);
  ACE_INET_Addr from = inet("127.0.51.20", 7001);
  const int rc = cmd->do_request(&link, &from);
  cmd->release();
  return rc;
}

class CmdGetOCTest : public LookupTest {
 protected:
  zvtest::ScriptedDCServer* dc() {
    zvtest::ScriptedDCServer* net = zvtest::giveServerRoles<zvtest::ScriptedDCServer>();
    net->dcOf.insert(kSource);
    net->rsList = kRS;
    net->rsAddr = kRS[0];
    return net;
  }
};

}  // namespace

TEST_F(CmdGetOCTest, AtTheDCWithoutServerRolesTheAnswerIs3296) {
  zvtest::StubTransport link;
  zvtest::SentCommands sent(link);
  handle(1, sent, link);
  EXPECT_EQ(errorOf(sent), 3296u);
}

TEST_F(CmdGetOCTest, EachCheckOfTheDCHasItsError) {
  zvtest::ScriptedDCServer* net = dc();
  const struct Case {
    const char* what;
    std::function<void()> script;
    std::function<void(CmdGetOC*)> change;
    unsigned short type;
    unsigned code;
  } cases[] = {
      {"not a DC of the source", [net] { net->dcOf.clear(); }, nullptr, 20, 3005},
      {"no root servers", [net] { net->rsList.clear(); }, nullptr, 20, 3303},
      {"node does not decode", nullptr, [](CmdGetOC* c) { c->setNode(kRS, nullptr); }, 20, 3212},
      {"no DC address", [net] { net->rsAddrResult = -1; }, nullptr, 90, 4001},
  };
  for (const Case& c : cases) {
    net->dcOf = {kSource};
    net->rsList = kRS;
    net->rsAddrResult = 0;
    if (c.script) c.script();
    zvtest::StubTransport link;
    zvtest::SentCommands sent(link);
    EXPECT_EQ(handle(1, sent, link, c.change), 1) << c.what;
    EXPECT_EQ(errorOf(sent, c.type), c.code) << c.what;
  }
  EXPECT_TRUE(net->ocRequests.empty());
}

// Any DC of the source (also one not active) files the request with its
// values: role, free capability and the piece index whole.
TEST_F(CmdGetOCTest, AtTheDCTheRequestIsFiledWithTheAddressItCameFrom) {
  zvtest::ScriptedDCServer* net = dc();
  zvtest::StubTransport link;
  zvtest::SentCommands sent(link);
  EXPECT_EQ(handle(1, sent, link), 0);
  EXPECT_EQ(sent.size(), 0u);
  ASSERT_EQ(net->ocRequests.size(), 1u);
  const zvtest::ScriptedDCServer::OCRequest& r = net->ocRequests[0];
  EXPECT_EQ(r.uuid, kSource);
  EXPECT_FALSE(r.relay);
  EXPECT_EQ(r.first, 4);
  EXPECT_EQ(r.second, 3);
  EXPECT_EQ(r.value, 0x0000000500000007ull);
  EXPECT_EQ(std::vector<uint32_t>(r.known.begin(), r.known.end()), (std::vector<uint32_t>{5, 6}));
  EXPECT_EQ(r.requestID, 63u);
  EXPECT_EQ(r.from, inet("127.0.51.20", 7001));
  // The peer's outside address is the one its request came from.
  ASSERT_NE(r.node.node(), nullptr);
  EXPECT_EQ(r.node.node()->getUUID(), kPeer);
  EXPECT_EQ(r.node.node()->getRemoteIntIP(kRS), inet("127.0.51.20", 1).get_ip_address());
}

TEST_F(CmdGetOCTest, APeerWithoutTheSourcesRootServersAnswers3303) {
  zvtest::StubTransport link;
  zvtest::SentCommands sent(link);
  handle(0, sent, link);
  EXPECT_EQ(errorOf(sent), 3303u);
}

// A peer serves others only from a source point that holds a piece and
// whose connection part takes requests.
TEST_F(CmdGetOCTest, APeerHandsTheRequestToItsConnectionPart) {
  knowRS();
  {
    zvtest::StubTransport link;
    zvtest::SentCommands sent(link);
    handle(0, sent, link);
    EXPECT_EQ(errorOf(sent), 3228u) << "no source point";
  }
  zvtest::RoleSourcePoint point(kSource, 4, kRS);
  const struct {
    bool piece, accepts;
    int partResult;
    unsigned code;  // 0: handed over, no answer here
  } cases[] = {{false, true, 0, 3228}, {true, false, 0, 3228}, {true, true, 0, 0}, {true, true, -3240, 3240}};
  for (const auto& c : cases) {
    P2P::Switch::TandemSet held;
    if (c.piece) held.insert(P2P::Network::IndexTandem(0, 1));
    point.buffer->setHeld(held);
    point.connection->acceptOC = c.accepts;
    point.connection->ocResult = c.partResult;
    point.log.clear();
    zvtest::StubTransport link;
    zvtest::SentCommands sent(link);
    const int rc = handle(0, sent, link);
    if (c.code == 0) {
      EXPECT_EQ(rc, 0);
      EXPECT_EQ(sent.size(), 0u);
      EXPECT_EQ(point.log.texts(), std::vector<std::string>{std::string("ocRequest ") + kPeer +
                                                            " role 4 cap 3 index 21474836487 known 5,6 req 63 "
                                                            "from 127.0.51.20:7001"});
    } else {
      EXPECT_EQ(errorOf(sent), c.code) << c.piece << c.accepts << c.partResult;
    }
  }
}

// A source held only whole on disk is started for a downloading requester,
// which is told to ask again (90/4004); others are told it is not served.
TEST(CmdGetOCSeedTest, ASourceHeldWholeOnDiskStartsServingForADownloader) {
  zvtest::SourcePointNode node;
  ASSERT_TRUE(node.switchUp && node.foldersUp);
  NodeInformation::instance()->setLocalAddr(addrOf("127.0.51.1:8000:8001"));
  knowRS();
  P2P::Switch::DistController::instance()->initSeed(true);
  P2P::Switch::DistSeed* seed = P2P::Switch::DistController::instance()->getSeed();
  ASSERT_NE(seed, nullptr);
  P2P::Switch::TandemSet whole;
  whole.insert(P2P::Network::IndexTandem(0, 10));
  seed->setZvSlicePIS(kSource, whole);
  ASSERT_TRUE(seed->isIntegratedSrc(kSource));
  zvtest::FakeSourcePoints points;
  {
    zvtest::StubTransport link;
    zvtest::SentCommands sent(link);
    handle(0, sent, link, [](CmdGetOC* c) { c->setRS(6); });
    EXPECT_EQ(errorOf(sent), 3228u) << "a seed asking";
    EXPECT_TRUE(points.calls.empty());
  }
  for (int i = 0; i < 2; ++i) {
    // The second start finds the first under way: still 4004.
    zvtest::StubTransport link;
    zvtest::SentCommands sent(link);
    handle(0, sent, link);
    EXPECT_EQ(errorOf(sent, 90), 4004u) << i;
  }
  ASSERT_FALSE(points.calls.empty());
  EXPECT_EQ(points.calls[0], std::string("startSP ") + kSource + " 2 0 0");
}

// ---- at the requester ----

TEST_F(CmdGetOCTest, TheAnsweredNodesAreStoredWithTheirBytes) {
  zvtest::RoleSourcePoint point(kSource, 4, kRS);
  CmdGetOC* cmd = new CmdGetOC();
  cmd->setSourceUUID(kSource);
  CmdGetOC* answer = new CmdGetOC();
  answer->setType(P2P::Network::Command::TYPE_RESPONSE);
  answer->setNodeList(kRS, {nodeOf(kPeer, "127.0.51.21:7000:7001")});
  answer->setByteList({6});
  answer->setInetAddr(inet("127.0.51.1", 8001));
  zvtest::StubTransport link;
  EXPECT_EQ(cmd->do_response(answer, &link, nullptr), 0);
  EXPECT_EQ(cmd->getResponseState(), 2);
  NodeSmartPt stored;
  EXPECT_EQ(P2P::Switch::NodeManager::instance()->getNode(kSource, kPeer, stored), 0);
  cmd->release();
  answer->release();
}

// A candidate that answered 4004 has started the source: it is tried again.
TEST_F(CmdGetOCTest, ACandidateThatStartedServingIsPutBack) {
  const struct {
    unsigned code;
    bool candidate;
    bool putBack;
  } cases[] = {{4004, true, true}, {4004, false, false}, {3228, true, false}};
  for (const auto& c : cases) {
    zvtest::RoleSourcePoint point(kSource, 4, kRS);
    CmdGetOC* cmd = new CmdGetOC();
    cmd->setSourceUUID(kSource);
    if (c.candidate) cmd->setCandidateAddr(inet("127.0.51.22", 7001), inet("127.0.51.22", 7000));
    auto* err = new P2P::Network::CmdResponseError();
    err->setErrorType(90);
    err->setErrorCode(c.code);
    zvtest::StubTransport link;
    EXPECT_EQ(cmd->do_response(err, &link, nullptr), -1);
    EXPECT_EQ(cmd->getResponseState(), 3);
    std::vector<ACE_INET_Addr> udp, tcp;
    point.sp->getRelayCandidates(udp, tcp);
    EXPECT_EQ(udp.size(), c.putBack ? 1u : 0u) << c.code << c.candidate;
    if (c.putBack && udp.size() == 1 && tcp.size() == 1) {
      EXPECT_EQ(udp[0], inet("127.0.51.22", 7001));
      EXPECT_EQ(tcp[0], inet("127.0.51.22", 7000));
    }
    cmd->release();
    err->release();
  }
}

TEST_F(CmdGetOCTest, AnAnswerOfAnotherKindFails) {
  CmdGetOC* cmd = new CmdGetOC();
  cmd->setSourceUUID(kSource);
  P2P::Network::Command* ok = new P2P::Network::CmdResponseOK();
  zvtest::StubTransport link;
  EXPECT_EQ(cmd->do_response(ok, &link, nullptr), -1);
  EXPECT_EQ(cmd->getResponseState(), 3);
  cmd->release();
  ok->release();
}
