/*
 * Tests the two ends of a server command exchange: how a requester settles the answer it got, and
 * what a receiver sends back when the node holds no server role. The first test passes hand-made
 * requests and answers straight to ServerCmdReply and reads the response state left on the
 * request. The second runs do_request on one object of each listed class over a stub transport and
 * inspects the recorded answers. Both share the command factory that the fixture registers before
 * the first test and destroys after the last.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "Private_NetServer/cmd/CmdBakRDCUnbindSrc.h"
#include "Private_NetServer/cmd/CmdBindSrc.h"
#include "Private_NetServer/cmd/CmdBroadcastDegree.h"
#include "Private_NetServer/cmd/CmdBroadcastIndexServer.h"
#include "Private_NetServer/cmd/CmdConfirmLink.h"
#include "Private_NetServer/cmd/CmdDCExit.h"
#include "Private_NetServer/cmd/CmdDCLinkTry.h"
#include "Private_NetServer/cmd/CmdDCOExited.h"
#include "Private_NetServer/cmd/CmdDCOReport.h"
#include "Private_NetServer/cmd/CmdGetLinkDC.h"
#include "Private_NetServer/cmd/CmdGetNofirewall.h"
#include "Private_NetServer/cmd/CmdGetRDCSrc.h"
#include "Private_NetServer/cmd/CmdGetRelayNum.h"
#include "Private_NetServer/cmd/CmdGetSeed.h"
#include "Private_NetServer/cmd/CmdManageDynamicPortal.h"
#include "Private_NetServer/cmd/CmdNotifyDCOExit.h"
#include "Private_NetServer/cmd/CmdRDCBindSrc.h"
#include "Private_NetServer/cmd/CmdRegisterDC.h"
#include "Private_NetServer/cmd/CmdRegisterRDC.h"
#include "Private_NetServer/cmd/CmdReportRDCSrcInfo.h"
#include "Private_NetServer/cmd/CmdReportRelayNum.h"
#include "Private_NetServer/cmd/CmdReportSeedServerState.h"
#include "Private_NetServer/cmd/CmdRequestMerge.h"
#include "Private_NetServer/cmd/CmdSaveSource.h"
#include "Private_NetServer/cmd/CmdSeedExist.h"
#include "Private_NetServer/cmd/CmdSeedTimeout.h"
#include "Private_NetServer/cmd/CmdSeedTried.h"
#include "Private_NetServer/cmd/CmdSendNewDC.h"
#include "Private_NetServer/cmd/CmdSendNewRDC.h"
#include "Private_NetServer/cmd/CmdSendNofirewall.h"
#include "Private_NetServer/cmd/CmdStartSeed.h"
#include "Private_NetServer/cmd/CmdTellDCOStart.h"
#include "Private_NetServer/cmd/CmdTellDCOver.h"
#include "Private_NetServer/cmd/CmdTellDCStart.h"
#include "Private_NetServer/cmd/CmdTestInfo.h"
#include "Private_NetServer/cmd/CmdTestInfoRes.h"
#include "Private_NetServer/cmd/CmdUnbindSrc.h"
#include "Private_NetServer/cmd/CmdUnlinkDC.h"
#include "Private_NetServer/cmd/CommandServerFactory.h"
#include "Private_NetServer/cmd/ServerCmdReply.h"
#include "Private_Network/Cmd/CmdResponseError.h"
#include "Private_Network/Cmd/CmdResponseOK.h"
#include "Private_Network/Cmd/CommandFactory.h"
#include "common/SentCommands.h"
#include "common/StubTransport.h"

using namespace P2P::NetServer;
using P2P::Network::CmdCodedBase;
using P2P::Network::Command;
using P2P::Network::CommandFactory;

namespace {

// An answer of no family class: only its id, family and type.
class BareAnswer : public CmdCodedBase {
 public:
  BareAnswer(P2P::Network::CmdID_Prefix prefix, uint16_t id, uint8_t type) {
    setCommandID(prefix, id);
    setType(type);
  }
};

class ServerReply : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { (new CommandServerFactory())->registerToFactory(); }
  static void TearDownTestSuite() { CommandFactory::destroyFactory(); }
};

// The caller owns the new command and gives it up with release().
Command* error(uint16_t type, uint32_t code) {
  P2P::Network::CmdResponseError* e = new P2P::Network::CmdResponseError();
  e->setErrorType(type);
  e->setErrorCode(code);
  return e;
}

struct AnswerCase {
  const char* what;
  // Makers instead of objects, so each row builds its own commands when it runs and the loop can
  // release them.
  std::function<Command*()> request;
  std::function<Command*()> answer;  // null: no answer
  bool ok;
  uint32_t code;
};

// An error answer fails the request and hands over its code, as with 3005 and 5000. Other answers
// leave the code at 0 and pass by class or by id: id 238 settles CmdGetSeed but not CmdDCOReport,
// while id 2 settles CmdDCOReport, which has no answer row, but not CmdGetSeed, which has one. The
// bare answers carry TYPE_ERROR_RESPONSE even where they are accepted, so that type alone does not
// make a failure.
TEST_F(ServerReply, AnswersAreJudgedByTypeOrId) {
  const std::vector<AnswerCase> cases = {
      {"OK to a request without answer row", [] { return new CmdDCOReport(); },
       [] { return new P2P::Network::CmdResponseOK(); }, true, 0},
      {"error answer", [] { return new CmdDCOReport(); }, [] { return error(20, ServerCmdReply::NO_DC); }, false, 3005},
      {"error answer of the stand-by type", [] { return new CmdTellDCStart(); },
       [] { return error(110, ServerCmdReply::NO_DCO); }, false, 5000},
      {"own class as answer", [] { return new CmdGetSeed(); },
       [] {
         CmdGetSeed* a = new CmdGetSeed();
         a->setType(Command::TYPE_RESPONSE);
         return a;
       },
       true, 0},
      {"another class with the request's id", [] { return new CmdGetSeed(); },
       [] { return new BareAnswer(P2P::Network::CMD_PRE_SERVER, 238, Command::TYPE_ERROR_RESPONSE); }, true, 0},
      {"another class with another command's id", [] { return new CmdDCOReport(); },
       [] { return new BareAnswer(P2P::Network::CMD_PRE_SERVER, 238, Command::TYPE_ERROR_RESPONSE); }, false, 0},
      {"id 2 to a request without answer row", [] { return new CmdDCOReport(); },
       [] { return new BareAnswer(P2P::Network::CMD_PRE_NETWORK, 2, Command::TYPE_ERROR_RESPONSE); }, true, 0},
      {"id 2 to a request with answer row", [] { return new CmdGetSeed(); },
       [] { return new BareAnswer(P2P::Network::CMD_PRE_NETWORK, 2, Command::TYPE_ERROR_RESPONSE); }, false, 0},
      {"no answer", [] { return new CmdDCOReport(); }, nullptr, false, 0},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.what);
    Command* request = c.request();
    Command* answer = c.answer ? c.answer() : nullptr;
    // Preset to a value no row expects: a 0 afterwards proves that settle wrote the code, also on
    // success and when there is no answer.
    uint32_t code = 77;
    EXPECT_EQ(ServerCmdReply::settle(*request, answer, &code), c.ok);
    EXPECT_EQ(code, c.code);
    // State 2 marks a request settled with success, 3 one that failed.
    EXPECT_EQ(request->getResponseState(), c.ok ? 2 : 3);
    // The test still holds both commands after settle and drops them itself; only the answer can
    // be null.
    if (answer != nullptr) answer->release();
    request->release();
  }
  // Lives on the stack, so unlike the commands above it must not be released. A time-out takes the
  // path without any answer and ends in the same state 3 as a refused one.
  CmdGetSeed timedOut;
  EXPECT_EQ(ServerCmdReply::failed(timedOut), 1);
  EXPECT_EQ(timedOut.getResponseState(), 3);
}

struct NoRoleCase {
  std::function<CmdCodedBase*()> make;
  int errorType;  // 0: one-way, no answer
  uint32_t code;
};

// What each class's receiver answers while this node plays none of the roles.
TEST_F(ServerReply, WithoutTheRoleEveryRequestGetsItsError) {
  // Type 20 goes with codes in the 3000s and type 110 with codes in the 5000s. The code tells
  // which role was missed, so classes of one type still differ: CmdSaveSource expects 3000,
  // CmdConfirmLink 3005 and CmdGetRDCSrc 3006.
  const std::vector<NoRoleCase> cases = {
      {[] { return new CmdSeedTimeout(); }, 0, 0},
      {[] { return new CmdStartSeed(); }, 110, 5005},
      {[] { return new CmdSeedTried(); }, 0, 0},
      {[] { return new CmdSaveSource(); }, 20, 3000},
      {[] { return new CmdManageDynamicPortal(); }, 110, 5005},
      {[] { return new CmdBroadcastDegree(); }, 0, 0},
      {[] { return new CmdSendNewDC(); }, 0, 0},
      {[] { return new CmdRegisterRDC(); }, 20, 3000},
      {[] { return new CmdReportRelayNum(); }, 20, 3006},
      {[] { return new CmdReportSeedServerState(); }, 20, 3000},
      {[] { return new CmdConfirmLink(); }, 20, 3005},
      {[] { return new CmdTellDCStart(); }, 110, 5000},
      {[] { return new CmdTellDCOStart(); }, 110, 5007},
      {[] { return new CmdGetRDCSrc(); }, 20, 3006},
      {[] { return new CmdBroadcastIndexServer(); }, 0, 0},
      {[] { return new CmdGetLinkDC(); }, 20, 3005},
      {[] { return new CmdRegisterDC(); }, 20, 3006},
      {[] { return new CmdRequestMerge(); }, 20, 3005},
      {[] { return new CmdGetNofirewall(); }, 0, 0},
      {[] { return new CmdSendNofirewall(); }, 20, 3005},
      {[] { return new CmdDCExit(); }, 0, 0},
      {[] { return new CmdNotifyDCOExit(); }, 0, 0},
      {[] { return new CmdUnlinkDC(); }, 20, 3005},
      {[] { return new CmdReportRDCSrcInfo(); }, 20, 3000},
      {[] { return new CmdTestInfo(); }, 0, 0},
      {[] { return new CmdTestInfoRes(); }, 0, 0},
      {[] { return new CmdTellDCOver(); }, 20, 3005},
      {[] { return new CmdGetRelayNum(); }, 20, 3006},
      {[] { return new CmdUnbindSrc(); }, 20, 3000},
      {[] { return new CmdBindSrc(); }, 20, 3000},
      {[] { return new CmdSendNewRDC(); }, 20, 3006},
      {[] { return new CmdBakRDCUnbindSrc(); }, 20, 3006},
      {[] { return new CmdGetSeed(); }, 20, 3255},
      {[] { return new CmdSeedExist(); }, 20, 3255},
      {[] { return new CmdRDCBindSrc(); }, 20, 3006},
      {[] { return new CmdDCLinkTry(); }, 0, 0},
      {[] { return new CmdDCOExited(); }, 0, 0},
      {[] { return new CmdDCOReport(); }, 20, 3005},
  };
  // Guards against a row lost by accident; adding a command class means adding its row and raising
  // this number.
  ASSERT_EQ(cases.size(), 38u);
  ACE_INET_Addr from(static_cast<u_short>(7100), "127.0.186.20");
  for (const NoRoleCase& c : cases) {
    CmdCodedBase* cmd = c.make();
    SCOPED_TRACE(cmd->getCommandID());
    // Makes the request id differ from class to class, so the answer can be tied to its own
    // request. CmdGetSeed, whose id is 238, sends 4338 and must get 4338 back.
    cmd->setRequestID(4100 + cmd->getCommandID());
    // A new transport and recorder for each command keep the count at zero before do_request. The
    // recorder is built on the transport, so the transport has to be declared first.
    zvtest::StubTransport link;
    zvtest::SentCommands sent(link);
    cmd->do_request(&link, &from);
    if (c.errorType == 0) {
      EXPECT_EQ(sent.size(), 0u);
    } else {
      // Has to stop the test on a mismatch, because the lines below read answer 0.
      ASSERT_EQ(sent.size(), 1u);
      P2P::Network::CmdResponseError* e = sent.as<P2P::Network::CmdResponseError>(0);
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(e->getErrorType(), c.errorType);
      EXPECT_EQ(e->getErrorCode(), c.code);
      EXPECT_EQ(e->getRequestID(), 4100u + cmd->getCommandID());
      // The refusal travels as type and code only; neither language's message text is filled in.
      EXPECT_EQ(e->getMessage_CN(), nullptr);
      EXPECT_EQ(e->getMessage_EN(), nullptr);
    }
    // The start-seed request also comes one-way from the seed index server.
    if (c.errorType != 0) {
      // The same command object is handled a second time, now as one-way, and must stay silent
      // although the role is still missing. It gets its own transport so that the error recorded
      // above is not counted again.
      zvtest::StubTransport quiet;
      zvtest::SentCommands none(quiet);
      cmd->setType(Command::TYPE_ONEWAY);
      cmd->do_request(&quiet, &from);
      EXPECT_EQ(none.size(), 0u);
    }
    // Released only here, since the one-way pass and the comparison of request ids still use the
    // command.
    cmd->release();
  }
}

}  // namespace
