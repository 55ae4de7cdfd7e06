// A node's notice to a recommended CDS: only a CDS records the sender among
// the addresses its relay part registers with.

#include <gtest/gtest.h>

#include <set>

#include "Private_Network/Cmd/CmdResponseError.h"
#include "Private_Network/Cmd/CmdResponseOK.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Switch/Cmd/CmdRecCDS.h"
#include "Private_Switch/DistControl/DistController.h"
#include "Private_System/ZVSystem.h"
#include "common/SentCommands.h"
#include "common/StubTransport.h"

namespace sw = P2P::Switch;
using P2P::Network::NodeInformation;
using P2P::Network::Proto_Addr;

namespace {

class RecCDSAtNode : public ::testing::Test {
 protected:
  void SetUp() override {
    P2P::System::ZVSystem::init();
    transport_.setAddresses(ACE_INET_Addr(17200, "127.0.171.200", AF_INET), from_);
  }
  void TearDown() override { P2P::System::ZVSystem::fini(); }
  std::set<Proto_Addr> notified() {
    std::set<Proto_Addr> out;
    sw::DistController::instance()->getRootNotifyCDSAddr(out);
    return out;
  }
  zvtest::StubTransport transport_{P2P::Network::TransportLayer::TYPE_UDP};
  ACE_INET_Addr from_{17211, "127.0.171.211", AF_INET};
};

}  // namespace

TEST_F(RecCDSAtNode, OnlyACDSRecordsTheSender) {
  struct Case {
    const char* name;
    unsigned char type;
    size_t recorded;
  } cases[] = {
      // Every seeding node registers with the recorded addresses: an
      // ordinary node must not take them from any peer.
      {"an ordinary node", 0, 0},
      {"a CDS", NodeInformation::TYPE_CDS, 1},
  };
  for (const Case& c : cases) {
    NodeInformation::instance()->setType(c.type);
    zvtest::SentCommands sent(transport_, 1);
    sw::CmdRecCDS* cmd = new sw::CmdRecCDS();
    cmd->setNodeAddr(Proto_Addr());
    cmd->setRequestID(9);
    cmd->do_request(&transport_, &from_);
    cmd->release();
    const std::set<Proto_Addr> got = notified();
    ASSERT_EQ(got.size(), c.recorded) << c.name;
    ASSERT_EQ(sent.size(), 1u) << c.name;
    if (c.recorded == 0) {
      P2P::Network::CmdResponseError* error = sent.as<P2P::Network::CmdResponseError>(0);
      ASSERT_NE(error, nullptr) << c.name;
      EXPECT_EQ(error->getErrorType(), 20);
      EXPECT_EQ(error->getErrorCode(), 3309u);
      continue;
    }
    EXPECT_EQ(got.begin()->getUDPAddr(), from_) << c.name;
    sw::CmdRecCDS* answer = sent.as<sw::CmdRecCDS>(0);
    ASSERT_NE(answer, nullptr) << c.name;
    ACE_INET_Addr seen;
    ASSERT_TRUE(answer->getInetAddr(seen));
    EXPECT_EQ(seen, from_);
  }
}

TEST_F(RecCDSAtNode, AnyAnswerEndsTheNotice) {
  sw::CmdRecCDS* cmd = new sw::CmdRecCDS();
  P2P::Network::CmdResponseOK* other = new P2P::Network::CmdResponseOK();
  EXPECT_EQ(cmd->do_response(other, nullptr, nullptr), 1);
  EXPECT_EQ(cmd->getResponseState(), 2);
  sw::CmdRecCDS* right = new sw::CmdRecCDS();
  EXPECT_EQ(cmd->do_response(right, nullptr, nullptr), 0);
  other->release();
  right->release();
  cmd->release();
}
