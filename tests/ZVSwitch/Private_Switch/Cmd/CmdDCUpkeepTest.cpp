// A source point's DC upkeep through its peers and RDCs: which DC a peer
// names (CmdGpDC), the ping of that DC (CmdPingOtherDC) and the RDCs' list
// of the DCs left after one is removed (CmdRemoveDC), at the requester.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Private_Network/Cmd/CmdResponseError.h"
#include "Private_Network/Cmd/CmdResponseOK.h"
#include "Private_Switch/Cmd/CmdGpDC.h"
#include "Private_Switch/Cmd/CmdPingOtherDC.h"
#include "Private_Switch/Cmd/CmdRemoveDC.h"
#include "Private_Switch/SwitchControl/SwitchController.h"

#include "common/LogCapture.h"
#include "common/SeamRdcList.h"
#include "common/RecordingParts.h"
#include "common/UnsetAnswerField.h"
#include "common/UpkeepNode.h"

using P2P::Network::Command;
using P2P::Network::Proto_Addr;
using P2P::Switch::CmdGpDC;
using P2P::Switch::CmdPingOtherDC;
using P2P::Switch::CmdRemoveDC;

namespace {

P2P::Network::CmdResponseError* errorOf(unsigned code) {
  auto* err = new P2P::Network::CmdResponseError();
  err->setErrorType(20);
  err->setErrorCode(code);
  return err;
}

class CmdDCUpkeepTest : public zvtest::UpkeepNode {
 protected:
  std::vector<Proto_Addr> otherDCs(P2P::Switch::FloodSourcePoint* sp) {
    std::vector<Proto_Addr> out;
    sp->getOtherDCs(out);
    return out;
  }
  // A peer's CmdGpDC, handled here: the one answer's error code (0: none).
  unsigned askGpDC(Proto_Addr* answered) {
    CmdGpDC* cmd = new CmdGpDC();
    cmd->setSourceUUID(SRC);
    cmd->setRequestID(9);
    EXPECT_EQ(cmd->do_request(&incoming, nullptr), 1);
    cmd->release();
    EXPECT_EQ(onRequest.size(), 1u);
    if (onRequest.size() != 1) return ~0u;
    if (auto* err = onRequest.as<P2P::Network::CmdResponseError>(0)) return err->getErrorCode();
    CmdGpDC* answer = onRequest.as<CmdGpDC>(0);
    EXPECT_NE(answer, nullptr);
    if (answer != nullptr && answered != nullptr) *answered = answer->getNodeAddr();
    return 0;
  }
};

const Proto_Addr kDC = zvtest::UpkeepNode::addrOf("127.0.50.31:5031:5032");
const Proto_Addr kOther = zvtest::UpkeepNode::addrOf("127.0.50.32:5033:5034");

}  // namespace

TEST_F(CmdDCUpkeepTest, APeerWithoutTheSourceAnswers3102) {
  EXPECT_EQ(askGpDC(nullptr), 3102u);
}

TEST_F(CmdDCUpkeepTest, APeerThatKnowsNoDCAnswers3005) {
  zvtest::RecordingSourcePoint point(SRC);
  ASSERT_NE(point.sp, nullptr);
  EXPECT_EQ(askGpDC(nullptr), 3005u);
}


TEST_F(CmdDCUpkeepTest, APeerWithoutOtherDCsNamesItsCurrentDC) {
  zvtest::RecordingSourcePoint point(SRC);
  ASSERT_NE(point.sp, nullptr);
  point.sp->changeDC(kDC);
  Proto_Addr answered;
  ASSERT_EQ(askGpDC(&answered), 0u);
  EXPECT_EQ(answered, kDC);
}

TEST_F(CmdDCUpkeepTest, AnOtherDCIsNamedFirst) {
  zvtest::RecordingSourcePoint point(SRC);
  ASSERT_NE(point.sp, nullptr);
  point.sp->changeDC(kDC);
  point.sp->addOtherDC({kOther});
  Proto_Addr answered;
  ASSERT_EQ(askGpDC(&answered), 0u);
  EXPECT_EQ(answered, kOther);
}

// An answer left with an unset field is not sent: the peer gets the error
// (20, 10) at once instead of waiting out its retries.
TEST_F(CmdDCUpkeepTest, AGpDCAnswerThatDoesNotEncodeIsAnsweredWithError10) {
  zvtest::RecordingSourcePoint point(SRC);
  ASSERT_NE(point.sp, nullptr);
  point.sp->changeDC(kDC);
  zvtest::UnsetAnswerField unset;
  zvtest::LogCapture log;
  CmdGpDC* cmd = new CmdGpDC();
  cmd->setSourceUUID(SRC);
  cmd->setRequestID(9);
  EXPECT_EQ(cmd->do_request(&incoming, nullptr), -1);
  cmd->release();
  ASSERT_EQ(onRequest.size(), 1u);
  auto* err = onRequest.as<P2P::Network::CmdResponseError>(0);
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->getErrorType(), 20);
  EXPECT_EQ(err->getErrorCode(), 10u);
  EXPECT_NE(log.text().find(zvtest::unsetAnswerLog(104)), std::string::npos) << log.text();
}

// What the requester does with the peer's answer, with and without a UDP
// firewall toward the source's root servers.
TEST_F(CmdDCUpkeepTest, TheAnsweredDCIsPinged) {
  struct Case {
    const char* name;
    Command* answer;  // null: a CmdGpDC without an address
    bool withAddress;
    bool firewall;
    int rc, state;
    size_t udpSends, queued;
  } cases[] = {
      {"no address: no ping", nullptr, false, false, 0, 2, 0, 0},
      {"an address: pinged without waiting", nullptr, true, false, 0, 2, 1, 0},
      {"behind a UDP firewall: queued over TCP", nullptr, true, true, 0, 2, 0, 1},
      {"an error answer", errorOf(3005), false, false, -1, 3, 0, 0},
  };
  P2P::Switch::SwitchController* controller = P2P::Switch::SwitchController::instance();
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    udpFirewall(c.firewall);
    const size_t udpBefore = onUDP.size();
    const size_t queuedBefore = controller->getAsyncCmdCount();
    tcpTargets().clear();
    Command* answer = c.answer;
    if (answer == nullptr) {
      CmdGpDC* got = new CmdGpDC();
      got->setType(Command::TYPE_RESPONSE);
      if (c.withAddress) got->setNodeAddr(kDC);
      answer = got;
    }
    CmdGpDC* cmd = new CmdGpDC();
    cmd->setSourceUUID(SRC);
    EXPECT_EQ(cmd->do_response(answer, &incoming, nullptr), c.rc);
    EXPECT_EQ(cmd->getResponseState(), c.state);
    EXPECT_EQ(onUDP.size() - udpBefore, c.udpSends);
    EXPECT_EQ(controller->getAsyncCmdCount() - queuedBefore, c.queued);
    if (c.udpSends == 1) {
      CmdPingOtherDC* ping = onUDP.as<CmdPingOtherDC>(udpBefore);
      ASSERT_NE(ping, nullptr);
      EXPECT_EQ(ping->getSourceUUID(), SRC);
      EXPECT_EQ(ping->getDCAddr(), kDC);
      EXPECT_EQ(onUDP.at(udpBefore).to, kDC.getUDPAddr());
    }
    if (c.queued == 1) {
      ASSERT_EQ(tcpTargets().size(), 1u);
      EXPECT_EQ(tcpTargets()[0], kDC.getTCPAddr());
    }
    EXPECT_TRUE(onRequest.size() == 0) << "nothing goes back to the peer";
    answer->release();
    cmd->release();
  }
  udpFirewall(false);
}

// The ping's answers at the requester.
TEST_F(CmdDCUpkeepTest, AnOKPingAddsTheDCAndFailuresAreLogged) {
  zvtest::RecordingSourcePoint point(SRC);
  ASSERT_NE(point.sp, nullptr);
  struct Case {
    const char* name;
    Command* answer;
    int rc, state;
    const char* text;
  } cases[] = {
      {"an error answer", errorOf(3005), -1, 3,
       "Failed to ping dc:127.0.50.31:5031:5032, error code:3005, uuid:0123456789abcdef0123456789abcdef01234567."},
      {"no answer", nullptr, -1, 3,
       "Failed to ping dc:127.0.50.31:5031:5032, no error info, uuid:0123456789abcdef0123456789abcdef01234567."},
      {"OK", new P2P::Network::CmdResponseOK(), 0, 2, nullptr},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(otherDCs(point.sp).empty());
    CmdPingOtherDC* ping = new CmdPingOtherDC();
    ping->setSourceUUID(SRC);
    ping->setDCAddr(kDC);
    zvtest::LogCapture log;
    EXPECT_EQ(ping->do_response(c.answer, &incoming, nullptr), c.rc);
    EXPECT_EQ(ping->getResponseState(), c.state);
    if (c.text != nullptr) EXPECT_NE(log.text().find(c.text), std::string::npos) << log.text();
    if (c.answer != nullptr) c.answer->release();
    ping->release();
  }
  EXPECT_EQ(otherDCs(point.sp), std::vector<Proto_Addr>({kDC}));
}

// The RDC's answer to a removal: the DCs left join the other DCs.
TEST_F(CmdDCUpkeepTest, TheRemainingDCsBecomeOtherDCs) {
  const Proto_Addr rdc = addrOf("127.0.50.40:5040:5041");
  zvtest::SeamRdcList rdcs(SRC, {rdc});
  const ACE_INET_Addr rdcUdp = rdc.getUDPAddr();
  rdcs.list.saveTimeoutPeer(P2P::Network::TransportLayer::TYPE_UDP, rdcUdp);
  zvtest::RecordingSourcePoint point(SRC);
  ASSERT_NE(point.sp, nullptr);

  CmdRemoveDC* cmd = new CmdRemoveDC();
  cmd->setSourceUUID(SRC);
  cmd->setNodeAddr(kDC);
  CmdRemoveDC* answer = new CmdRemoveDC();
  answer->setType(Command::TYPE_RESPONSE);
  answer->setDCList({kOther, addrOf("127.0.50.33:5035:5036")});
  ACE_INET_Addr from = rdcUdp;
  EXPECT_EQ(cmd->do_response(answer, &incoming, &from), 0);
  EXPECT_EQ(cmd->getResponseState(), 2);
  EXPECT_EQ(otherDCs(point.sp), std::vector<Proto_Addr>({kOther, addrOf("127.0.50.33:5035:5036")}));
  EXPECT_EQ(rdcs.answering(), std::vector<Proto_Addr>({rdc})) << "the RDC answered again";
  answer->release();
  cmd->release();
}

TEST_F(CmdDCUpkeepTest, RemovalFailuresAndTheTimeOut) {
  const Proto_Addr rdc = addrOf("127.0.50.40:5040:5041");
  zvtest::SeamRdcList rdcs(SRC, {rdc});
  ACE_INET_Addr from = rdc.getUDPAddr();
  const std::string peer = "peer:127.0.50.40:5041, src:" + std::string(SRC);
  struct Case {
    const char* name;
    bool withSP;
    int answerKind;  // 0 our class, 1 an error 20/3006, 2 nothing
    std::string text;
  } cases[] = {
      {"no source point", false, 0, "Failed to remove DC, sp Err"},
      {"error answer", true, 1, "Failed to remove DC, " + peer + ", error code:3006."},
      {"no answer", true, 2, "Failed to remove DC, " + peer + ", no error info."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<zvtest::RecordingSourcePoint> point;
    if (c.withSP) point.reset(new zvtest::RecordingSourcePoint(SRC));
    CmdRemoveDC* cmd = new CmdRemoveDC();
    cmd->setSourceUUID(SRC);
    Command* answer = nullptr;
    if (c.answerKind == 0) {
      answer = new CmdRemoveDC();
      answer->setType(Command::TYPE_RESPONSE);
    } else if (c.answerKind == 1) {
      answer = errorOf(3006);
    }
    zvtest::LogCapture log;
    EXPECT_EQ(cmd->do_response(answer, &incoming, &from), -1);
    EXPECT_EQ(cmd->getResponseState(), 3);
    EXPECT_NE(log.text().find(c.text), std::string::npos) << log.text();
    if (answer != nullptr) answer->release();
    cmd->release();
  }

  CmdRemoveDC* cmd = new CmdRemoveDC();
  cmd->setSourceUUID(SRC);
  cmd->setInetAddr(from);
  zvtest::LogCapture log;
  EXPECT_EQ(cmd->do_error(121, &incoming, nullptr), 0);
  EXPECT_EQ(cmd->getResponseState(), 3);
  EXPECT_NE(log.text().find("Failed to remove DC, " + peer + ", timeout!\n"), std::string::npos) << log.text();
  EXPECT_TRUE(rdcs.answering().empty()) << "the timed-out RDC is set aside";
  cmd->release();
}
