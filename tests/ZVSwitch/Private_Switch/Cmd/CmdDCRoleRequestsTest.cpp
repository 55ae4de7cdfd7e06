// The DC and RDC sides of the upkeep requests, against a scripted double.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Private_Network/Cmd/CmdResponseError.h"
#include "Private_Network/Cmd/CmdResponseOK.h"
#include "Private_Network/Cmd/CommandFactory.h"
#include "Private_Switch/Cmd/CmdPingOtherDC.h"
#include "Private_Switch/Cmd/CmdRemoveDC.h"
#include "Private_Switch/ProtoNetwork/CommandSwitchFactory.h"
#include "Private_System/ZVSystem.h"

#include "common/LogCapture.h"
#include "common/ScriptedNetServer.h"
#include "common/SentCommands.h"
#include "common/StubTransport.h"
#include "common/UnsetAnswerField.h"
#include "common/UpkeepNode.h"

using P2P::Network::Command;
using P2P::Network::Proto_Addr;
using P2P::Switch::CmdPingOtherDC;
using P2P::Switch::CmdRemoveDC;

namespace {

const char* const SRC = "0123456789abcdef0123456789abcdef01234567";

Proto_Addr addrOf(const char* text) {
  Proto_Addr a;
  a.setAddr(text);
  return a;
}

// The node's UDP command transport (onUDP) carries what the RDC sends to a DC.
class CmdDCRoleRequestsTest : public zvtest::UpkeepNode {
 protected:

  // The error code of the one answer; 0 for an answer that is no error.
  template <class Cmd>
  unsigned handle(Cmd* cmd, zvtest::SentCommands& sent, zvtest::StubTransport& link) {
    cmd->setRequestID(41);
    EXPECT_EQ(cmd->do_request(&link, nullptr), 1);
    cmd->release();
    EXPECT_EQ(sent.size(), 1u);
    if (sent.size() != 1) return ~0u;
    auto* err = sent.as<P2P::Network::CmdResponseError>(0);
    if (err == nullptr) return 0;
    EXPECT_EQ(err->getErrorType(), 20);
    return err->getErrorCode();
  }
  CmdPingOtherDC* ping() {
    CmdPingOtherDC* cmd = new CmdPingOtherDC();
    cmd->setSourceUUID(SRC);
    return cmd;
  }
  CmdRemoveDC* removal() {
    CmdRemoveDC* cmd = new CmdRemoveDC();
    cmd->setSourceUUID(SRC);
    cmd->setNodeAddr(addrOf("127.0.50.7:8100:8101"));
    return cmd;
  }
};

}  // namespace

TEST_F(CmdDCRoleRequestsTest, WithoutServerRolesBothAnswer3296) {
  zvtest::StubTransport link;
  {
    zvtest::SentCommands sent(link);
    EXPECT_EQ(handle(ping(), sent, link), 3296u);
  }
  zvtest::SentCommands sent(link);
  EXPECT_EQ(handle(removal(), sent, link), 3296u);
}

TEST_F(CmdDCRoleRequestsTest, APingIsOKOnlyWhereTheDCIsActive) {
  zvtest::ScriptedNetServer* net = zvtest::giveServerRoles<zvtest::ScriptedNetServer>();
  zvtest::StubTransport link;
  {
    zvtest::SentCommands sent(link);
    EXPECT_EQ(handle(ping(), sent, link), 3005u);
  }
  net->activeDCOf.insert(SRC);
  zvtest::SentCommands sent(link);
  EXPECT_EQ(handle(ping(), sent, link), 0u);
  EXPECT_NE(sent.as<P2P::Network::CmdResponseOK>(0), nullptr);
  EXPECT_EQ(net->dcAsks, std::vector<std::string>({std::string(SRC) + " active", std::string(SRC) + " active"}));
}

// Any peer may name any DC: the RDC pings the DC itself and drops it only
// when the DC does not say that it serves the source. The removal's answer,
// the DCs left, waits for the ping. (This test used to pin the drop at once,
// on the word of whatever peer named the DC.)
TEST_F(CmdDCRoleRequestsTest, AnRDCDropsANamedDCOnlyWhenItsOwnPingFails) {
  zvtest::ScriptedNetServer* net = zvtest::giveServerRoles<zvtest::ScriptedNetServer>();
  {
    zvtest::StubTransport link;
    zvtest::SentCommands sent(link);
    EXPECT_EQ(handle(removal(), sent, link), 3006u);
  }
  net->rdcOf.insert(SRC);
  net->left = {addrOf("127.0.50.8:8100:8101"), addrOf("127.0.50.9:8100:8101")};
  struct Case {
    const char* name;
    int dcAnswer;  // 0 OK, 1 the error 20/3005, 2 no answer
    std::string removed;  // the address the RDC drops
  } cases[] = {
      {"the DC serves the source", 0, "0.0.0.0:0:0"},
      {"the DC does not serve it", 1, "127.0.50.7:8100:8101"},
      {"the DC does not answer", 2, "127.0.50.7:8100:8101"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    net->removed.clear();
    const size_t pingsBefore = onUDP.size();
    zvtest::StubTransport link;
    zvtest::SentCommands sent(link);
    CmdRemoveDC* cmd = removal();
    cmd->setRequestID(41);
    EXPECT_EQ(cmd->do_request(&link, nullptr), 1);
    cmd->release();
    // Nothing is dropped or answered before the DC has had its say.
    EXPECT_TRUE(net->removed.empty());
    EXPECT_EQ(sent.size(), 0u);
    ASSERT_EQ(onUDP.size(), pingsBefore + 1);
    CmdPingOtherDC* ping = onUDP.as<CmdPingOtherDC>(pingsBefore);
    ASSERT_NE(ping, nullptr);
    EXPECT_EQ(ping->getSourceUUID(), SRC);
    EXPECT_EQ(onUDP.at(pingsBefore).to, addrOf("127.0.50.7:8100:8101").getUDPAddr());
    if (c.dcAnswer == 2) {
      ping->do_error(Command::ERROR_TIMEOUT, &udp, nullptr);
    } else {
      Command* answer = nullptr;
      if (c.dcAnswer == 0) {
        answer = new P2P::Network::CmdResponseOK();
      } else {
        auto* err = new P2P::Network::CmdResponseError();
        err->setErrorType(20);
        err->setErrorCode(3005);
        answer = err;
      }
      ping->do_response(answer, &udp, nullptr);
      answer->release();
    }
    EXPECT_EQ(net->removed, std::vector<std::string>({std::string(SRC) + " " + c.removed}));
    ASSERT_EQ(sent.size(), 1u);
    CmdRemoveDC* answer = sent.as<CmdRemoveDC>(0);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->getRequestID(), 41u);
    std::vector<Proto_Addr> dcs;
    answer->getDCList(dcs);
    EXPECT_EQ(dcs, net->left);
  }
}

// An answer left with an unset field is not sent: the requester gets the
// error (20, 10) at once instead of waiting out its retries.
TEST_F(CmdDCRoleRequestsTest, ARemovalAnswerThatDoesNotEncodeIsAnsweredWithError10) {
  zvtest::ScriptedNetServer* net = zvtest::giveServerRoles<zvtest::ScriptedNetServer>();
  net->rdcOf.insert(SRC);
  net->left = {addrOf("127.0.50.8:8100:8101")};
  zvtest::StubTransport link;
  zvtest::SentCommands sent(link);
  zvtest::UnsetAnswerField unset;
  zvtest::LogCapture log;
  const size_t pingsBefore = onUDP.size();
  CmdRemoveDC* cmd = removal();
  cmd->setRequestID(41);
  EXPECT_EQ(cmd->do_request(&link, nullptr), 1);
  cmd->release();
  // The answer goes when the RDC's ping of the DC ends (it used to go at once).
  ASSERT_EQ(onUDP.size(), pingsBefore + 1);
  onUDP.as<CmdPingOtherDC>(pingsBefore)->do_error(Command::ERROR_TIMEOUT, &udp, nullptr);
  ASSERT_EQ(sent.size(), 1u);
  auto* err = sent.as<P2P::Network::CmdResponseError>(0);
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->getErrorType(), 20);
  EXPECT_EQ(err->getErrorCode(), 10u);
  EXPECT_NE(log.text().find(zvtest::unsetAnswerLog(128)), std::string::npos) << log.text();
}
