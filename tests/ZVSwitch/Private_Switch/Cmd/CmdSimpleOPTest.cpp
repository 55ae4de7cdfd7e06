#include <gtest/gtest.h>

#include <string>

#include "Private_Switch/Cmd/CmdSimpleOP.h"
#include "Private_System/ZVSystem.h"

using P2P::Switch::CmdSimpleOP;

namespace {

class CmdSimpleOPTest : public ::testing::Test {
 protected:
  void SetUp() override { P2P::System::ZVSystem::init(); }
  void TearDown() override { P2P::System::ZVSystem::fini(); }
};

// Exposes what field 60081 holds.
struct Peek : CmdSimpleOP {
  std::string raw() { return getProtoTable().getField(60081) != nullptr ? P2P::Network::ProtoAny(*getProtoTable().getField(60081)).getSTR() : "?"; }
};

}  // namespace

TEST_F(CmdSimpleOPTest, TheEmptyTextTravelsAsNA) {
  struct Case {
    const char* given;
    const char* stored;
    const char* read;
  };
  const Case cases[] = {{"", "N/A", ""}, {nullptr, "N/A", ""}, {"N/A", "N/A", ""}, {"abc", "abc", "abc"}};
  for (const Case& c : cases) {
    Peek* cmd = new Peek();
    cmd->setSourceUUID(c.given);
    EXPECT_EQ(cmd->raw(), c.stored);
    EXPECT_EQ(cmd->getSourceUUID(), c.read);
    EXPECT_EQ(cmd->keptSourceUUID(), c.given != nullptr ? c.given : "");
    cmd->release();
  }
}
