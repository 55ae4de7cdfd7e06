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

class CmdDCRoleRequestsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    P2P::System::ZVSystem::init();
    (new P2P::Switch::CommandSwitchFactory())->registerToFactory();
  }
  void TearDown() override {
    P2P::Network::CommandFactory::destroyFactory();
    P2P::System::ZVSystem::fini();
  }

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

TEST_F(CmdDCRoleRequestsTest, AnRDCDropsTheDCAndAnswersTheRest) {
  zvtest::ScriptedNetServer* net = zvtest::giveServerRoles<zvtest::ScriptedNetServer>();
  zvtest::StubTransport link;
  {
    zvtest::SentCommands sent(link);
    EXPECT_EQ(handle(removal(), sent, link), 3006u);
    EXPECT_TRUE(net->removed.empty());
  }
  net->rdcOf.insert(SRC);
  net->left = {addrOf("127.0.50.8:8100:8101"), addrOf("127.0.50.9:8100:8101")};
  zvtest::SentCommands sent(link);
  EXPECT_EQ(handle(removal(), sent, link), 0u);
  EXPECT_EQ(net->removed, std::vector<std::string>({std::string(SRC) + " 127.0.50.7:8100:8101"}));
  CmdRemoveDC* answer = sent.as<CmdRemoveDC>(0);
  ASSERT_NE(answer, nullptr);
  std::vector<Proto_Addr> dcs;
  answer->getDCList(dcs);
  EXPECT_EQ(dcs, net->left);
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
  CmdRemoveDC* cmd = removal();
  cmd->setRequestID(41);
  EXPECT_EQ(cmd->do_request(&link, nullptr), -1);
  cmd->release();
  ASSERT_EQ(sent.size(), 1u);
  auto* err = sent.as<P2P::Network::CmdResponseError>(0);
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->getErrorType(), 20);
  EXPECT_EQ(err->getErrorCode(), 10u);
  EXPECT_NE(log.text().find(zvtest::unsetAnswerLog(128)), std::string::npos) << log.text();
}
