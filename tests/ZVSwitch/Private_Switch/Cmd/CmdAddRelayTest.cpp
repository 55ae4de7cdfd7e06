// A relay's registration at the DC and the DC's answer at the relay.
#include <gtest/gtest.h>

#include <ace/Message_Block.h>

#include <functional>
#include <string>
#include <vector>

#include "Private_Network/Cmd/CmdResponseError.h"
#include "Private_Network/Cmd/CmdResponseOK.h"
#include "Private_Network/Cmd/CommandFactory.h"
#include "Private_Switch/Cmd/CmdAddRelay.h"
#include "Private_Switch/Ground/TandemSet.h"
#include "Private_Switch/ProtoNetwork/CommandSwitchFactory.h"
#include "Private_Switch/SourceController/NodeManager.h"
#include "Private_Switch/SwitchControl/SwitchController.h"
#include "Private_System/ZVSystem.h"

#include "common/DCLookupSamples.h"
#include "common/RoleSourcePoint.h"
#include "common/ScriptedNetServer.h"
#include "common/SentCommands.h"
#include "common/StubTransport.h"

using P2P::Network::NodeInformation;
using P2P::Network::NodeSmartPt;
using P2P::Network::Proto_Addr;
using P2P::Switch::CmdAddRelay;
using namespace zvtest::dc;

namespace {

const char* kRelay = "00000000-0000-0000-0051-000000000002";
// Nodes are written into commands and read back out of them with this same list, so both sides of
// a test have to pass it.
const AddrList kRS = rs();
const Proto_Addr kDC = addrOf("127.0.51.6:8300:8301");

// The relay's link information: role 4, DCO priority 3, free capability 7
// and a position.
void linkInfo(ACE_Message_Block& block) {
  // The set stays empty. The arguments 7, 4 and 3 are the ones to follow: the DC must later show
  // them as weight 7, state 4 and DCO priority 3.
  P2P::Switch::TandemSet set;
  P2P::Switch::SwitchController::wrapLinkInfoToPush(1, 10 * 1024, 20 * 1024, 0, 0, 7, 4, 3, false, 0, 0, 1024, set,
                                                    block);
}

// That position as the DC reads it back.
uint64_t sentPosition() {
  // Takes the position through the same wrapping and parsing as a real registration instead of
  // repeating 20 * 1024, so the expected value follows whatever the wire form does to it. The
  // other outputs are there only because the parser fills them all.
  ACE_Message_Block block(64);
  linkInfo(block);
  uint8_t stepKB, gapA, gapB, cap, role, dco, buffer, partner;
  uint64_t first = 0, position = 0;
  bool flagL;
  P2P::Switch::TandemSet set;
  EXPECT_EQ(P2P::Switch::SwitchController::parsePushedLinkInfo(block, stepKB, first, position, gapA, gapB, cap, role,
                                                               dco, flagL, buffer, partner, set),
            0);
  return position;
}

// Plays both ends of a registration. For the DC side, activeDC() installs a scripted server and
// handle() sends it one registration; the relay-side tests use neither, but set up a source point
// and call do_response or do_error directly.
class CmdAddRelayTest : public LookupTest {
 protected:
  // The DC this node plays, ready to register relays.
  zvtest::ScriptedDCServer* activeDC() {
    // Each setting satisfies one check of the handler: without the active source it answers 3005,
    // without root servers 3303, and without a usable own address 4001.
    zvtest::ScriptedDCServer* net = zvtest::giveServerRoles<zvtest::ScriptedDCServer>();
    net->activeDCOf.insert(kSource);
    net->rsList = kRS;
    net->rsAddr = kRS[0];
    return net;
  }
  // A registration as the relay sends it (change adjusts it), handled here
  // over link from 127.0.51.20:7001. The handler's result; sent holds the answers.
  int handle(zvtest::SentCommands& sent, zvtest::StubTransport& link,
             const std::function<void(CmdAddRelay*)>& change = nullptr, bool withLinkInfo = true) {
    CmdAddRelay* cmd = new CmdAddRelay();
    cmd->setSourceUUID(kSource);
    NodeSmartPt relay = nodeOf(kRelay, "127.0.51.20:7000:7001");
    cmd->setNode(kRS, relay.node());
    ACE_Message_Block info(64);
    linkInfo(info);
    if (withLinkInfo) cmd->setLinkInfo(&info);
    cmd->setU32List({5});
    cmd->setHasToken(0);
    // Runs after the defaults, so it can replace any of them, but before the request id, which
    // therefore stays 62 for every caller.
    if (change) change(cmd);
    cmd->setRequestID(62);
    ACE_INET_Addr from = inet("127.0.51.20", 7001);
    // The tests tell three results apart: 1 when an answer went out at once, 0 when the
    // registration was passed on and the answer is still open, and -1 when the handler chose to
    // stay silent.
    const int rc = cmd->do_request(&link, &from);
    cmd->release();
    return rc;
  }
};

}  // namespace

// Here no scripted server is installed at all. A node that has the roles but is not the active DC
// of the source answers 3005 instead.
TEST_F(CmdAddRelayTest, WithoutServerRolesTheDCAnswers3296) {
  zvtest::StubTransport link;
  zvtest::SentCommands sent(link);
  handle(sent, link);
  EXPECT_EQ(errorOf(sent), 3296u);
}

TEST_F(CmdAddRelayTest, EachCheckOfTheDCHasItsError) {
  zvtest::ScriptedDCServer* net = activeDC();
  // A null script or change leaves the reset server or the default registration as it is, so each
  // row breaks exactly one thing.
  const struct Case {
    const char* what;
    std::function<void()> script;
    std::function<void(CmdAddRelay*)> change;
    unsigned short type;
    unsigned code;
    bool withLinkInfo;
  } cases[] = {
      {"not the DC", [net] { net->activeDCOf.clear(); }, nullptr, 20, 3005, true},
      {"no root servers", [net] { net->rsList.clear(); }, nullptr, 20, 3303, true},
      {"node does not decode", nullptr,
       [](CmdAddRelay* c) { c->setNode(kRS, static_cast<NodeInformation*>(nullptr)); }, 20, 3212, true},
      {"no DC address", [net] { net->rsAddrResult = -1; }, nullptr, 90, 4001, true},
      {"a DC address without ip", [net] { net->rsAddr = Proto_Addr(); }, nullptr, 90, 4001, true},
      {"no link information", nullptr, nullptr, 20, 3289, false},
      {"link information of another kind", nullptr,
       [](CmdAddRelay* c) {
         ACE_Message_Block bad(8);
         // The explicit length is needed because the bytes contain zeros, at which a copy by
         // string length would stop.
         bad.copy("\x05\x04\x00\x00", 4);
         c->setLinkInfo(&bad);
       },
       20, 3221, true},
      {"addRelay refuses", [net] { net->addRelayResult = -3311; }, nullptr, 20, 3311, true},
  };
  for (const Case& c : cases) {
    // The server is shared by all rows and the scripts alter it, so every value a script can touch
    // is put back first. Otherwise the cleared list of one row would decide the error of the next.
    net->activeDCOf = {kSource};
    net->rsList = kRS;
    net->rsAddr = kRS[0];
    net->rsAddrResult = 0;
    net->addRelayResult = 0;
    if (c.script) c.script();
    zvtest::StubTransport link;
    zvtest::SentCommands sent(link);
    EXPECT_EQ(handle(sent, link, c.change, c.withLinkInfo), 1) << c.what;
    EXPECT_EQ(errorOf(sent, c.type), c.code) << c.what;
  }
  // No refused registration may be passed on, not even the last one, which gets as far as
  // addRelay. The refusal has to be looked at before the request for other nodes is made.
  EXPECT_TRUE(net->ocRequests.empty());
}

// A DC that handed its source over while the relay registered stays silent:
// the relay learns the new DC from its next report.
TEST_F(CmdAddRelayTest, ADCThatJustStoppedBeingActiveAnswersNothing) {
  zvtest::ScriptedDCServer* net = activeDC();
  net->addRelayResult = -3005;
  // The hook changes the roles in the middle of the registration: the source is still active when
  // the handler makes its first check, and only held as dcOf once addRelay has returned -3005.
  // That remaining entry is what turns the error into silence.
  net->onAddRelay = [net] {
    std::lock_guard<std::mutex> g(net->lock);
    net->activeDCOf.clear();
    net->dcOf.insert(kSource);
  };
  zvtest::StubTransport link;
  zvtest::SentCommands sent(link);
  EXPECT_EQ(handle(sent, link), -1);
  EXPECT_EQ(sent.size(), 0u);

  // Neither DC nor stand-by any more: the refusal is answered.
  net->onAddRelay = [net] {
    std::lock_guard<std::mutex> g(net->lock);
    net->activeDCOf.clear();
    net->dcOf.clear();
  };
  // The first hook emptied this set. Without the entry the handler would already refuse at its
  // first check, also with 3005, and the new hook would never run.
  net->activeDCOf.insert(kSource);
  zvtest::SentCommands again(link);
  EXPECT_EQ(handle(again, link), 1);
  EXPECT_EQ(errorOf(again), 3005u);
}

TEST_F(CmdAddRelayTest, KnownAddressesOfExactlyZeroAreAnsweredAtOnceWithEmptyLists) {
  zvtest::ScriptedDCServer* net = activeDC();
  // Only a list of one zero takes the short way. Two zeros, a real value or an empty list return
  // 0, send nothing yet and leave one entry in ocRequests.
  const struct {
    std::vector<uint32_t> known;
    bool atOnce;
  } cases[] = {{{0}, true}, {{0, 0}, false}, {{5}, false}, {{}, false}};
  for (const auto& c : cases) {
    // Cleared for each row so that entry 0 belongs to it. The relays list is left to grow, which
    // gives the four entries checked after the loop.
    net->ocRequests.clear();
    zvtest::StubTransport link;
    zvtest::SentCommands sent(link);
    EXPECT_EQ(handle(sent, link, [&c](CmdAddRelay* cmd) { cmd->setU32List(c.known); }), c.atOnce ? 1 : 0);
    if (c.atOnce) {
      ASSERT_EQ(sent.size(), 1u);
      CmdAddRelay* answer = sent.as<CmdAddRelay>(0);
      ASSERT_NE(answer, nullptr);
      EXPECT_EQ(answer->getRequestID(), 62u);
      std::vector<NodeSmartPt> nodes;
      std::vector<uint8_t> bytes;
      EXPECT_EQ(answer->getNodeList(kRS, nodes), 0);
      EXPECT_EQ(answer->getByteList(bytes), 0);
      EXPECT_TRUE(nodes.empty() && bytes.empty());
      EXPECT_TRUE(net->ocRequests.empty());
      continue;
    }
    EXPECT_EQ(sent.size(), 0u);
    ASSERT_EQ(net->ocRequests.size(), 1u);
    // The entry has to carry everything a later answer needs: the request id and sender to reply
    // to, the known addresses unchanged, and the role, capability and position taken from the link
    // information.
    const zvtest::ScriptedDCServer::OCRequest& r = net->ocRequests[0];
    EXPECT_EQ(r.uuid, kSource);
    EXPECT_EQ(r.node.node()->getUUID(), kRelay);
    EXPECT_TRUE(r.relay);
    EXPECT_EQ(r.first, 4);
    EXPECT_EQ(r.second, 7);
    EXPECT_EQ(r.value, sentPosition());
    EXPECT_EQ(std::vector<uint32_t>(r.known.begin(), r.known.end()), c.known);
    EXPECT_EQ(r.requestID, 62u);
    EXPECT_EQ(r.from, inet("127.0.51.20", 7001));
  }
  // Every registration reached the DC with the link values.
  ASSERT_EQ(net->relays.size(), 4u);
  // Entry 0 comes from the row with the single zero, so even a registration answered at once is
  // recorded with its link values.
  EXPECT_EQ(net->relays[0].state, 4);
  EXPECT_EQ(net->relays[0].dcoPriority, 3);
  EXPECT_EQ(net->relays[0].weight, 7);
  EXPECT_EQ(net->relays[0].reportValue, sentPosition());
}

// The relay's outside UDP port is the one its request came from over UDP.
TEST_F(CmdAddRelayTest, AUDPRequestFromTheRecordedAddressGivesTheOutsideUDPPort) {
  zvtest::ScriptedDCServer* net = activeDC();
  const struct {
    unsigned short tlType;
    const char* from;
    unsigned short port;
  } cases[] = {{P2P::Network::TransportLayer::TYPE_UDP, "127.0.51.20", 7001},
               {P2P::Network::TransportLayer::TYPE_TCP, "127.0.51.20", 7001},
               {P2P::Network::TransportLayer::TYPE_UDP, "127.0.51.21", 7001}};
  for (const auto& c : cases) {
    // Keeps relays[0] the entry of the current row.
    net->relays.clear();
    zvtest::StubTransport link(c.tlType);
    zvtest::SentCommands sent(link);
    CmdAddRelay* cmd = new CmdAddRelay();
    cmd->setSourceUUID(kSource);
    NodeSmartPt relay = nodeOf(kRelay, "127.0.51.20:7000:6001");
    cmd->setNode(kRS, relay.node());
    ACE_Message_Block info(64);
    linkInfo(info);
    cmd->setLinkInfo(&info);
    // The single zero has the registration answered at once, so nothing is passed on while the
    // ports are checked.
    cmd->setU32List({0});
    // Port 9001 differs from the 6001 recorded in the node, so the result shows which of the two
    // was kept.
    ACE_INET_Addr from = inet(c.from, 9001);
    cmd->do_request(&link, &from);
    cmd->release();
    ASSERT_EQ(net->relays.size(), 1u);
    const bool learned = c.tlType == P2P::Network::TransportLayer::TYPE_UDP && std::string(c.from) == "127.0.51.20";
    EXPECT_EQ(net->relays[0].node.node()->getRemoteUDPPort(kRS), learned ? 9001 : 6001) << c.from;
  }
}

// ---- at the relay ----

TEST_F(CmdAddRelayTest, TheAnsweringDCBecomesCurrentAndItsNodesAreStored) {
  zvtest::RoleSourcePoint point(kSource, 4, kRS);
  CmdAddRelay* cmd = new CmdAddRelay();
  cmd->setSourceUUID(kSource);
  // The address that becomes current is taken from the request, as the answer below is given none.
  cmd->setDCAddr(kDC);
  CmdAddRelay* answer = new CmdAddRelay();
  // Request and answer share one class, so the type has to mark this object as the answer.
  answer->setType(P2P::Network::Command::TYPE_RESPONSE);
  const char* peer = "00000000-0000-0000-0051-000000000003";
  answer->setNodeList(kRS, {nodeOf(peer, "127.0.51.21:7000:7001")});
  answer->setByteList({6});
  zvtest::StubTransport link;
  EXPECT_EQ(cmd->do_response(answer, &link, nullptr), 0);
  EXPECT_EQ(cmd->getResponseState(), 2);
  Proto_Addr current;
  ASSERT_EQ(point.sp->getDCAddr(current), 0);
  EXPECT_EQ(current, kDC);
  NodeSmartPt stored;
  EXPECT_EQ(P2P::Switch::NodeManager::instance()->getNode(kSource, peer, stored), 0);
  cmd->release();
  answer->release();
}

// A DC that does not answer, or answers no DC-like answer, never becomes
// current and leaves the other-DC list.
TEST_F(CmdAddRelayTest, ATimeOutOrAFailedAnswerDropsTheDCFromTheOtherDCs) {
  // Kind 0 is a time-out, kind 1 an error answer, and kind 2 a plain OK. The OK fails as well,
  // because only an answer of the command's own class shows that a DC took the registration.
  for (int kind = 0; kind < 3; ++kind) {
    zvtest::RoleSourcePoint point(kSource, 4, kRS);
    // A second address is listed to show that only the failed DC is removed and the rest of the
    // list survives.
    point.sp->addOtherDC({kDC, addrOf("127.0.51.7:8300:8301")});
    CmdAddRelay* cmd = new CmdAddRelay();
    cmd->setSourceUUID(kSource);
    cmd->setDCAddr(kDC);
    zvtest::StubTransport link;
    if (kind == 0) {
      EXPECT_EQ(cmd->do_error(0, &link, nullptr), 0);
    } else {
      P2P::Network::Command* answer = nullptr;
      if (kind == 1) {
        auto* err = new P2P::Network::CmdResponseError();
        err->setErrorType(20);
        err->setErrorCode(3311);
        answer = err;
      } else {
        answer = new P2P::Network::CmdResponseOK();
      }
      EXPECT_EQ(cmd->do_response(answer, &link, nullptr), 0);
      answer->release();
    }
    EXPECT_EQ(cmd->getResponseState(), 3) << kind;
    AddrList others;
    point.sp->getOtherDCs(others);
    EXPECT_EQ(others, AddrList{addrOf("127.0.51.7:8300:8301")}) << kind;
    Proto_Addr current;
    // A result of -1 means that the source has no current DC, so the failed one was not taken
    // over.
    EXPECT_EQ(point.sp->getDCAddr(current), -1) << kind;
    cmd->release();
  }
}
