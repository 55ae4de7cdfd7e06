// The DC lookup at an RDC and its answer at the requester's source point.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Private_Network/Cmd/CmdResponseError.h"
#include "Private_Network/Cmd/CmdResponseOK.h"
#include "Private_Network/Cmd/CommandFactory.h"
#include "Private_Switch/Cmd/CmdGetDC.h"
#include "Private_Switch/ProtoNetwork/CommandSwitchFactory.h"
#include "Private_System/ZVSystem.h"

#include "common/DCLookupSamples.h"
#include "common/LogCapture.h"
#include "common/RoleSourcePoint.h"
#include "common/ScriptedNetServer.h"
#include "common/SentCommands.h"
#include "common/StubTransport.h"

using P2P::Network::Proto_Addr;
using P2P::Switch::CmdGetDC;
using namespace zvtest::dc;

namespace {

const char* kNode = "00000000-0000-0000-0051-000000000001";
const AddrList kRS = rs();
const Proto_Addr kRDC = addrOf("127.0.51.5:8100:8101");

class CmdGetDCTest : public LookupTest {
 protected:
  // A request as the source point sends it, handled at an RDC; the one send.
  struct Handled {
    unsigned errorCode = 0;  // 0: no error answer
    CmdGetDC* answer = nullptr;
  };
  Handled handleAtRDC(zvtest::SentCommands& sent, zvtest::StubTransport& link, const Proto_Addr& own) {
    CmdGetDC* cmd = new CmdGetDC();
    cmd->setSourceUUID(kSource);
    cmd->setNodeUUID(kNode);
    cmd->setDCMode(3);
    cmd->setRS(2);
    cmd->setMtnBy("ctc");
    cmd->setRegionCode(86);
    cmd->setTag("NA");
    cmd->setNodeAddr(own);
    cmd->setFirewall(0x10);
    cmd->setNATType(2);
    cmd->setRequestID(61);
    ACE_INET_Addr from = inet("127.0.51.9", 7001);
    EXPECT_EQ(cmd->do_request(&link, &from), 1);
    cmd->release();
    Handled h;
    EXPECT_EQ(sent.size(), 1u);
    if (sent.size() != 1) return h;
    if (auto* err = sent.as<P2P::Network::CmdResponseError>(0)) {
      EXPECT_EQ(err->getErrorType(), 20);
      h.errorCode = err->getErrorCode();
    }
    h.answer = sent.as<CmdGetDC>(0);
    return h;
  }

  // The request the source point sent (role sent), answered from the RDC.
  static int respond(CmdGetDC* request, P2P::Network::Command* answer, zvtest::StubTransport& link) {
    ACE_INET_Addr rdc = kRDC.getTCPAddr();
    const int rc = request->do_response(answer, &link, &rdc);
    return rc;
  }
  static CmdGetDC* request(uint8_t role) {
    CmdGetDC* cmd = new CmdGetDC();
    cmd->setSourceUUID(kSource);
    cmd->setRS(role);
    return cmd;
  }
  static CmdGetDC* answerOf(uint8_t role) {
    CmdGetDC* a = new CmdGetDC();
    a->setType(P2P::Network::Command::TYPE_RESPONSE);
    a->setRS(role);
    a->setCurIndex(77);
    a->setIndexBase(5);
    a->setDCList({addrOf("127.0.51.6:8300:8301")});
    a->setUDPRelayList({inet("127.0.51.7", 7001)});
    a->setTCPRelayList({inet("127.0.51.8", 7000)});
    return a;
  }
};

}  // namespace

TEST_F(CmdGetDCTest, WithoutServerRolesTheRDCAnswers3296) {
  zvtest::StubTransport link;
  zvtest::SentCommands sent(link);
  zvtest::LogCapture log;
  EXPECT_EQ(handleAtRDC(sent, link, Proto_Addr()).errorCode, 3296u);
  EXPECT_NE(log.text().find("nsi is null"), std::string::npos);
}

TEST_F(CmdGetDCTest, ANodeThatIsNoRDCOfTheSourceAnswers3006) {
  zvtest::giveServerRoles<zvtest::ScriptedDCServer>();
  zvtest::StubTransport link;
  zvtest::SentCommands sent(link);
  zvtest::LogCapture log;
  EXPECT_EQ(handleAtRDC(sent, link, Proto_Addr()).errorCode, 3006u);
  EXPECT_NE(log.text().find(std::string("not rdc,uuid:") + kSource), std::string::npos);
}

TEST_F(CmdGetDCTest, TheRDCAllocatesWithTheRequestersAddressAsSeen) {
  auto* net = zvtest::giveServerRoles<zvtest::ScriptedDCServer>();
  net->rdcOf.insert(kSource);
  net->allocRole = 4;
  // Above 2^32, so a narrowing anywhere on the way shows (900 and 12 before
  // the values travelled whole, which only pinned the low halves).
  net->allocIndex = (5ull << 32) + 900;
  net->allocBase = (3ull << 32) + 12;
  net->allocDCs = {addrOf("127.0.51.6:8300:8301")};
  net->allocUDP = {addrOf("127.0.51.7:7000:7001")};
  net->allocTCP = {addrOf("127.0.51.8:7000:7001")};
  zvtest::StubTransport link;
  zvtest::SentCommands sent(link);
  Handled h = handleAtRDC(sent, link, addrOf("0.0.0.0:7000:7001"));
  ASSERT_NE(h.answer, nullptr);

  ASSERT_EQ(net->allocations.size(), 1u);
  const zvtest::ScriptedDCServer::Allocation& a = net->allocations[0];
  EXPECT_EQ(a.uuid, kSource);
  EXPECT_EQ(a.nodeUUID, kNode);
  EXPECT_EQ(a.dcMode, 3);
  EXPECT_EQ(a.role, 2);
  EXPECT_EQ(a.tag, "NA");
  EXPECT_EQ(a.mtnBy, "ctc");
  EXPECT_EQ(a.region, 86u);
  EXPECT_EQ(a.firewall, 0x10);
  EXPECT_EQ(a.natType, 2);
  // The own address the requester could not know is the one it came from.
  EXPECT_EQ(a.node.getIntIP(), inet("127.0.51.9", 1).get_ip_address());

  CmdGetDC* answer = h.answer;
  EXPECT_EQ(answer->getRequestID(), 61u);
  EXPECT_EQ(answer->getRS(), 4);
  EXPECT_EQ(answer->getCurIndex(), (5ull << 32) + 900);
  EXPECT_EQ(answer->getIndexBase(), (3ull << 32) + 12);
  AddrList dcs, rdcs;
  EXPECT_EQ(answer->getDCList(dcs), 0);
  EXPECT_EQ(dcs, net->allocDCs);
  answer->getRDCList(rdcs);
  EXPECT_TRUE(rdcs.empty());
  std::vector<ACE_INET_Addr> udp, tcp;
  answer->getUDPRelayList(udp);
  answer->getTCPRelayList(tcp);
  EXPECT_EQ(udp, std::vector<ACE_INET_Addr>{inet("127.0.51.7", 7001)});
  EXPECT_EQ(tcp, std::vector<ACE_INET_Addr>{inet("127.0.51.8", 7000)});
  ACE_INET_Addr seen;
  ASSERT_TRUE(answer->getInetAddr(seen));
  EXPECT_EQ(seen, inet("127.0.51.9", 7001));
}

TEST_F(CmdGetDCTest, AFailedAllocationIsAnErrorUnlessItNamesRDCs) {
  auto* net = zvtest::giveServerRoles<zvtest::ScriptedDCServer>();
  net->rdcOf.insert(kSource);
  net->allocResult = -3310;
  {
    zvtest::StubTransport link;
    zvtest::SentCommands sent(link);
    zvtest::LogCapture log;
    EXPECT_EQ(handleAtRDC(sent, link, Proto_Addr()).errorCode, 3310u);
    EXPECT_NE(log.text().find(std::string("fail,uuid:") + kSource), std::string::npos);
  }
  net->allocRDCs = {addrOf("127.0.51.10:8100:8101")};
  zvtest::StubTransport link;
  zvtest::SentCommands sent(link);
  Handled h = handleAtRDC(sent, link, Proto_Addr());
  ASSERT_NE(h.answer, nullptr);
  AddrList rdcs;
  h.answer->getRDCList(rdcs);
  EXPECT_EQ(rdcs, net->allocRDCs);
}

// What the requester logs and answers when the RDC's answer is of no use.
TEST_F(CmdGetDCTest, UselessAnswersAreLoggedWithTheRDCAndTheSource) {
  zvtest::RoleSourcePoint point(kSource, 2, kRS);
  struct Case {
    P2P::Network::Command* answer;
    std::string text;
  };
  auto* error = new P2P::Network::CmdResponseError();
  error->setErrorType(20);
  error->setErrorCode(3006);
  const std::string from = std::string("Failed to get DC from:127.0.51.5:8100, src:") + kSource;
  Case cases[] = {
      {error, from + ", error code:3006."},
      {new P2P::Network::CmdResponseOK(), from + ", no error info."},
  };
  for (Case& c : cases) {
    zvtest::StubTransport link;
    zvtest::LogCapture log;
    CmdGetDC* cmd = request(2);
    EXPECT_EQ(respond(cmd, c.answer, link), -1);
    EXPECT_EQ(cmd->getResponseState(), 3);
    EXPECT_NE(log.text().find(c.text), std::string::npos) << log.text();
    cmd->release();
    c.answer->release();
  }
}

TEST_F(CmdGetDCTest, AnAnswerWithoutItsSourcePointChangesNothing) {
  zvtest::StubTransport link;
  zvtest::LogCapture log;
  CmdGetDC* cmd = request(2);
  CmdGetDC* answer = answerOf(4);
  EXPECT_EQ(respond(cmd, answer, link), -1);
  EXPECT_EQ(cmd->getResponseState(), 3);
  EXPECT_NE(log.text().find("Failed to get DC, sp Err"), std::string::npos);
  cmd->release();
  answer->release();
}

// The DCs, relay candidates and the DC's piece index go to the source
// point; a portal role keeps its own index.
TEST_F(CmdGetDCTest, TheAnswerFillsTheSourcePointsDCListsAndCandidates) {
  for (int roleCode : {2, 3}) {
    zvtest::RoleSourcePoint point(kSource, roleCode, kRS);
    zvtest::StubTransport link;
    CmdGetDC* cmd = request(static_cast<uint8_t>(roleCode));
    CmdGetDC* answer = answerOf(4);
    EXPECT_EQ(respond(cmd, answer, link), 0);
    AddrList others;
    point.sp->getOtherDCs(others);
    EXPECT_EQ(others, AddrList{addrOf("127.0.51.6:8300:8301")});
    std::vector<ACE_INET_Addr> udp, tcp;
    point.sp->getRelayCandidates(udp, tcp);
    EXPECT_EQ(udp, std::vector<ACE_INET_Addr>{inet("127.0.51.7", 7001)});
    EXPECT_EQ(tcp, std::vector<ACE_INET_Addr>{inet("127.0.51.8", 7000)});
    uint64_t index = 0, at = 0;
    point.sp->getDCInfo(index, at);
    EXPECT_EQ(index, roleCode == 3 ? 0u : 77u) << roleCode;
    cmd->release();
    answer->release();
  }
}

// Only the RDC's promotion of a downloading requester changes its role.
TEST_F(CmdGetDCTest, TheRoleChangesOnlyForThePromotions) {
  const struct {
    uint8_t sent, answered;
    int after;
  } cases[] = {{2, 4, 4}, {2, 3, 2}, {1, 3, 3}, {1, 4, 1}, {4, 4, 4}, {4, 6, 4}};
  for (const auto& c : cases) {
    zvtest::RoleSourcePoint point(kSource, c.sent, kRS);
    zvtest::StubTransport link;
    CmdGetDC* cmd = request(c.sent);
    CmdGetDC* answer = answerOf(c.answered);
    EXPECT_EQ(respond(cmd, answer, link), 0);
    EXPECT_EQ(cmd->getResponseState(), 2);
    EXPECT_EQ(point.role->getRoleCode(), c.after) << int(c.sent) << " answered " << int(c.answered);
    cmd->release();
    answer->release();
  }
}

TEST_F(CmdGetDCTest, TheAnsweringRDCCountsAsResponsiveAndNamedRDCsReplaceTheList) {
  zvtest::RoleSourcePoint point(kSource, 2, kRS);
  AddrList known{kRDC};
  point.sp->getRdcManager().setRDC(known, false);
  point.sp->getRdcManager().saveTimeoutPeer(P2P::Network::RsRdcManager::TL_TYPE_TCP, kRDC.getTCPAddr());
  AddrList alive;
  point.sp->getRdcManager().getAllRDC(false, alive);
  ASSERT_TRUE(alive.empty());

  zvtest::StubTransport link;
  CmdGetDC* cmd = request(2);
  CmdGetDC* answer = answerOf(4);
  EXPECT_EQ(respond(cmd, answer, link), 0);
  point.sp->getRdcManager().getAllRDC(false, alive);
  EXPECT_EQ(alive, known);
  cmd->release();
  answer->release();

  // An answer that names RDCs (beside its DCs) hands the source to them.
  cmd = request(2);
  answer = answerOf(4);
  const AddrList named{addrOf("127.0.51.10:8100:8101"), addrOf("127.0.51.11:8100:8101")};
  answer->setRDCList(named);
  EXPECT_EQ(respond(cmd, answer, link), 0);
  AddrList all;
  point.sp->getRdcManager().getAllRDC(true, all);
  EXPECT_EQ(all, named);
  cmd->release();
  answer->release();
}

TEST_F(CmdGetDCTest, ATimedOutRDCIsMarkedAndLogged) {
  zvtest::RoleSourcePoint point(kSource, 2, kRS);
  AddrList known{kRDC};
  point.sp->getRdcManager().setRDC(known, false);
  zvtest::StubTransport link;
  zvtest::LogCapture log;
  CmdGetDC* cmd = request(2);
  ACE_INET_Addr rdc = kRDC.getTCPAddr();
  EXPECT_EQ(cmd->do_error(0, &link, &rdc), 0);
  EXPECT_EQ(cmd->getResponseState(), 3);
  EXPECT_NE(log.text().find(std::string("Failed to get DC from:127.0.51.5:8100, src:") + kSource + ", timeout!"),
            std::string::npos);
  AddrList alive;
  point.sp->getRdcManager().getAllRDC(false, alive);
  EXPECT_TRUE(alive.empty());
  cmd->release();
}
