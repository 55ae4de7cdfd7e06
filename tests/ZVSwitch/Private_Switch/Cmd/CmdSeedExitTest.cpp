// A node's exit notice at a seed index server: recorded by the roles'
// stand-in, never answered.

#include <gtest/gtest.h>

#include <string>

#include "Private_NetServer/SeedServerInterfaceDouble.h"
#include "Private_Switch/Cmd/CmdSeedExit.h"
#include "Private_Switch/SourceController/Connector.h"
#include "Private_System/ZVSystem.h"
#include "common/LogCapture.h"
#include "common/SentCommands.h"
#include "common/ServerRoles.h"
#include "common/StubTransport.h"

namespace sw = P2P::Switch;
using P2P::NetServer::SeedServerInterfaceDouble;
using P2P::Network::Proto_Addr;

namespace {

class SeedExitAtServer : public ::testing::Test {
 protected:
  void SetUp() override { P2P::System::ZVSystem::init(); }
  void TearDown() override { P2P::System::ZVSystem::fini(); }
  sw::CmdSeedExit* notice() {
    sw::CmdSeedExit* cmd = new sw::CmdSeedExit();
    Proto_Addr node;
    node.setAddr("127.0.171.77:17177:17178");
    cmd->setNodeAddr(node);
    return cmd;
  }
  zvtest::StubTransport transport_{P2P::Network::TransportLayer::TYPE_UDP};
  ACE_INET_Addr from_{17201, "127.0.171.201", AF_INET};
};

}  // namespace

TEST_F(SeedExitAtServer, WithoutASeedIndexServerItIsDroppedWithALogLine) {
  zvtest::SentCommands sent(transport_, 1);
  sw::CmdSeedExit* cmd = notice();
  zvtest::LogCapture log;
  EXPECT_EQ(cmd->do_request(&transport_, &from_), -1);
  EXPECT_NE(log.text().find("[CmdSeedExit::do_request]failed to get seed server.\n"), std::string::npos)
      << log.text();
  EXPECT_EQ(sent.size(), 0u);
  cmd->release();
}

TEST_F(SeedExitAtServer, TheServerDropsTheNodeNamedInTheNotice) {
  zvtest::giveServerRoles();
  SeedServerInterfaceDouble* sis =
      dynamic_cast<SeedServerInterfaceDouble*>(sw::Connector::instance()->getSeedServerInterface());
  ASSERT_NE(sis, nullptr);
  zvtest::SentCommands sent(transport_, 1);
  for (int i = 0; i < 3; ++i) {
    sw::CmdSeedExit* cmd = notice();
    EXPECT_EQ(cmd->do_request(&transport_, &from_), 0);
    cmd->release();
  }
  Proto_Addr node;
  node.setAddr("127.0.171.77:17177:17178");
  EXPECT_EQ(sis->getExitCount(node), 3);
  EXPECT_EQ(sent.size(), 0u) << "never answered";
}

// A node that leaves before its root servers told it its outside address
// names none: its exit is filed where its reports are, under the address
// the notice came from.
TEST_F(SeedExitAtServer, AnExitWithoutAnAddressCountsForTheAddressItCameFrom) {
  zvtest::giveServerRoles();
  SeedServerInterfaceDouble* sis =
      dynamic_cast<SeedServerInterfaceDouble*>(sw::Connector::instance()->getSeedServerInterface());
  ASSERT_NE(sis, nullptr);
  sw::CmdSeedExit* cmd = new sw::CmdSeedExit();
  cmd->setNodeAddr(Proto_Addr());
  EXPECT_EQ(cmd->do_request(&transport_, &from_), 0);
  cmd->release();
  const std::vector<Proto_Addr> reporters = sis->getReporters();
  ASSERT_EQ(reporters.size(), 1u);
  EXPECT_EQ(reporters[0].getUDPAddr(), from_);
  EXPECT_EQ(sis->getExitCount(reporters[0]), 1);
}
