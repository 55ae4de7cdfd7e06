// CmdPingForward on the third node (probe the tester, answer the RS) and on
// the RS (report the outcome to the tester), over stub transports.
#include <gtest/gtest.h>

#include "Private_Network/Cmd/CmdPingForward.h"
#include "Private_Network/Cmd/CmdPingResult.h"
#include "Private_Network/Cmd/CmdResponseError.h"
#include "Private_Network/Cmd/CmdResponseOK.h"
#include "common/PingFixture.h"

using namespace P2P::Network;
using zvtest::inet;

namespace {

// The two recorders keep the directions apart: onRequest holds what is sent back over the incoming
// transport, onUDP what goes out through the controller's UDP layer.
class CmdPingForwardTest : public zvtest::PingFixture {
 protected:
  // The caller holds the one reference and gives it back with release().
  CmdPingForward* forward(const ACE_INET_Addr& target) {
    CmdPingForward* cmd = new CmdPingForward();
    cmd->setRequestID(71);
    cmd->setTestID(5);
    cmd->setTargetAddr(target);
    cmd->setRSList(rs);
    return cmd;
  }
  const ACE_INET_Addr tester = inet("127.0.23.3", 40123);
};

}  // namespace

TEST_F(CmdPingForwardTest, ThirdNodeProbesTheTesterAndAnswersTheRS) {
  ACE_INET_Addr rsAddr = inet("127.0.23.1", 6667);
  CmdPingForward* cmd = forward(tester);
  // One call gives two sends: the probe goes to the target address inside the command, the OK to
  // the address the command came from.
  EXPECT_EQ(cmd->do_request(&incoming, &rsAddr), 1);
  ASSERT_EQ(onUDP.size(), 1u);
  CmdPingResult* probe = onUDP.as<CmdPingResult>(0);
  ASSERT_NE(probe, nullptr);
  EXPECT_EQ(onUDP.at(0).to, tester);
  EXPECT_EQ(probe->getKind(), CmdPingResult::KIND_OTHER_HOST);
  EXPECT_EQ(probe->getTestID(), 5u);
  EXPECT_EQ(probe->getType(), Command::TYPE_REQUEST);
  ASSERT_EQ(onRequest.size(), 1u);
  EXPECT_NE(onRequest.as<CmdResponseOK>(0), nullptr);
  EXPECT_EQ(onRequest.at(0).to, rsAddr);
  cmd->release();
}

TEST_F(CmdPingForwardTest, ThirdNodeThatCannotProbeAnswersTwentyTwenty) {
  ACE_INET_Addr rsAddr = inet("127.0.23.1", 6667);
  struct Case {
    const char* what;
    ACE_INET_Addr target;
    bool haveUDP;
    int sendResult;
  };
  // The first two rows have a usable target but no way to send; the last three can send but name a
  // target that must be turned down before the socket.
  const Case cases[] = {
      {"no UDP transport", tester, false, 1},
      {"the probe is refused by the socket", tester, true, -1},
      {"no host", inet("0.0.0.0", 40123), true, 1},
      {"a group", inet("224.0.0.251", 5353), true, 1},
      {"everyone", inet("255.255.255.255", 40123), true, 1},
  };
  size_t errors = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Set again for each row, because the first row takes the UDP layer away and the later ones
    // need it back.
    controller->setUDPCmdTransportLayer(c.haveUDP ? &udp : nullptr);
    udp.result = c.sendResult;
    // onUDP keeps its entries from row to row, so the count is compared with its value before the
    // call. The stub records a send even when it returns -1: row two goes from 0 to 1, and rows
    // three to five stay at 1.
    const size_t probes = onUDP.size();
    CmdPingForward* cmd = forward(c.target);
    cmd->do_request(&incoming, &rsAddr);
    ASSERT_EQ(onRequest.size(), ++errors);
    CmdResponseError* error = errorAt(onRequest, errors - 1);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->getErrorType(), 20);
    EXPECT_EQ(error->getErrorCode(), 20u);
    // Only the refused send itself reached the socket, never a refused target.
    EXPECT_EQ(onUDP.size(), probes + (c.sendResult == -1 ? 1u : 0u));
    cmd->release();
  }
}

TEST_F(CmdPingForwardTest, RSReportsTheThirdNodesAnswerToTheTester) {
  struct Case {
    const char* what;
    int answerType;  // 0: no answer, do_error
    uint8_t kind;
  };
  const Case cases[] = {
      {"confirmed", Command::TYPE_RESPONSE, CmdPingResult::KIND_FORWARD_CONFIRMED},
      {"refused", Command::TYPE_ERROR_RESPONSE, CmdPingResult::KIND_OTHER_HOST_FAILED},
      {"silent", 0, CmdPingResult::KIND_OTHER_HOST_FAILED},
  };
  size_t reported = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CmdPingForward* cmd = forward(tester);
    if (c.answerType == Command::TYPE_RESPONSE) {
      CmdResponseOK* ok = new CmdResponseOK();
      EXPECT_EQ(cmd->do_response(ok, &udp, nullptr), 1);
      ok->release();
      EXPECT_EQ(cmd->getResponseState(), 2);
    } else if (c.answerType == Command::TYPE_ERROR_RESPONSE) {
      CmdResponseError* error = new CmdResponseError();
      error->setType(Command::TYPE_ERROR_RESPONSE);
      EXPECT_EQ(cmd->do_response(error, &udp, nullptr), 1);
      error->release();
    } else {
      // Silence reaches the command as do_error, whose code 20 becomes the response state. The
      // tester is told the same kind as for a refusal.
      EXPECT_EQ(cmd->do_error(20, &udp, nullptr), 1);
      EXPECT_EQ(cmd->getResponseState(), 20);
    }
    ASSERT_EQ(onUDP.size(), ++reported);
    CmdPingResult* result = onUDP.as<CmdPingResult>(reported - 1);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->getKind(), c.kind);
    EXPECT_EQ(result->getTestID(), 5u);
    EXPECT_EQ(onUDP.at(reported - 1).to, tester);
    cmd->release();
  }
  CmdPingForward* cmd = forward(tester);
  // A null answer returns -1 and reports nothing; the count of onUDP further down, still 3, covers
  // this call too.
  EXPECT_EQ(cmd->do_response(nullptr, &udp, nullptr), -1);
  cmd->release();
  // A refused target gets no result either.
  cmd = forward(inet("239.1.1.1", 40123));
  EXPECT_EQ(cmd->do_error(20, &udp, nullptr), 1);
  EXPECT_EQ(onUDP.size(), reported);
  cmd->release();
  // Reports to the tester leave through UDP, so the incoming transport stays silent.
  EXPECT_EQ(onRequest.size(), 0u);
}
