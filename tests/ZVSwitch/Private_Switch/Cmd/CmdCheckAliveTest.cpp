#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Private_Network/Cmd/CommandFactory.h"
#include "Private_Switch/Cmd/CmdCheckAlive.h"
#include "Private_Switch/ProtoNetwork/CommandSwitchFactory.h"
#include "Private_System/ZVSystem.h"

#include "common/SwitchSamples.h"

using namespace zvtest::sw;

namespace {

class CmdCheckAliveTest : public ::testing::Test {
 protected:
  // The command takes its version from the registered rows.
  void SetUp() override {
    P2P::System::ZVSystem::init();
    (new P2P::Switch::CommandSwitchFactory())->registerToFactory();
  }
  void TearDown() override {
    P2P::Network::CommandFactory::destroyFactory();
    P2P::System::ZVSystem::fini();
  }
};

}  // namespace

// The copy serves the answer, which removes the entry by its RS list.
TEST_F(CmdCheckAliveTest, SetRSVecKeepsACopyAndStoresTheText) {
  CmdCheckAlive* cmd = new CmdCheckAlive();
  P2P::Network::CmdCodedBase* base = cmd;
  RSVec list = rs2();
  base->setRSVec(60081, list);
  ASSERT_EQ(cmd->getRSCopy().size(), 2u);
  EXPECT_EQ(std::string(cmd->getRSCopy()[1].getAddrStr()), "127.0.0.11:8200:8201");
  RSVec back;
  cmd->getRSVec(60081, 2012, back);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(std::string(back[0].getAddrStr()), "127.0.0.10:8100:8101");
  cmd->release();
}
