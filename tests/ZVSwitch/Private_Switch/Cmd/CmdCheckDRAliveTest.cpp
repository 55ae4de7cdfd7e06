#include <gtest/gtest.h>

#include "Private_Switch/Cmd/CmdCheckDRAlive.h"
#include "Private_System/ZVSystem.h"

using P2P::Switch::CmdCheckDRAlive;

namespace {

class CmdCheckDRAliveTest : public ::testing::Test {
 protected:
  void SetUp() override { P2P::System::ZVSystem::init(); }
  void TearDown() override { P2P::System::ZVSystem::fini(); }
};

}  // namespace

TEST_F(CmdCheckDRAliveTest, CapabilityBytes) {
  CmdCheckDRAlive* cmd = new CmdCheckDRAlive();
  uint8_t high = 0, low = 0;
  cmd->getCapability(high, low);
  EXPECT_EQ(high, 255);
  EXPECT_EQ(low, 255);
  cmd->setCapability(0, 7);
  cmd->getCapability(high, low);
  EXPECT_EQ(high, 0);
  EXPECT_EQ(low, 7);
  cmd->release();
}
