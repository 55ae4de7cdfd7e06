#include <ace/Message_Block.h>
#include <gtest/gtest.h>

#include <string>

#include "Private_Switch/Cmd/CmdDecrySessionKey.h"
#include "Private_System/ZVSystem.h"

using P2P::Switch::CmdDecrySessionKey;

namespace {

class CmdDecrySessionKeyTest : public ::testing::Test {
 protected:
  void SetUp() override { P2P::System::ZVSystem::init(); }
  void TearDown() override { P2P::System::ZVSystem::fini(); }
};

}  // namespace

TEST_F(CmdDecrySessionKeyTest, NameSizeAndCopiedKeys) {
  CmdDecrySessionKey* cmd = new CmdDecrySessionKey();
  EXPECT_EQ(cmd->comments(), "CmdDecrySessionKey");
  const int empty = cmd->size();
  std::string key(300, 'k');
  cmd->setRsaPublicKey(key.data(), static_cast<int>(key.size()));
  // The caller's bytes may go: the command holds its own copy.
  key.assign(300, 'x');
  EXPECT_GE(cmd->size(), empty + 300);
  ACE_Message_Block out;
  EXPECT_EQ(cmd->getRsaPublicKey(out), 0);
  EXPECT_EQ(std::string(out.rd_ptr(), out.length()), std::string(300, 'k'));
  // A negative length gives an empty key, not a read before the bytes.
  cmd->setSessionKeyByPKI("abc", -5);
  ACE_Message_Block none;
  EXPECT_EQ(cmd->getSessionKeyByPKI(none), 0);
  EXPECT_EQ(none.length(), 0u);
  EXPECT_EQ(cmd->getresultSessKey(), nullptr);
  cmd->setPKIBlockType(6);
  EXPECT_EQ(cmd->getPKIBlockType(), 6);
  cmd->release();
}
