#include <ace/Message_Block.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Private_Network/ProtoAny.h"
#include "Private_Network/ProtoTable.h"
#include "Private_Switch/Cmd/SwitchCmdField.h"
#include "Private_System/ZVSystem.h"

#include "common/SwitchSamples.h"

using namespace zvtest::sw;
using P2P::Network::ProtoAny;
using P2P::Network::ProtoTable;
namespace F = P2P::Switch::SwitchCmdField;

namespace {

class SwitchCmdFieldTest : public ::testing::Test {
 protected:
  void SetUp() override { P2P::System::ZVSystem::init(); }
  void TearDown() override { P2P::System::ZVSystem::fini(); }
};

}  // namespace

// A missing field reads empty; the reads that report it say so and leave the
// caller's value as it was.
TEST_F(SwitchCmdFieldTest, MissingFieldsReadEmptyAndReportedOnesLeaveTheCallersValue) {
  ProtoTable table;
  EXPECT_EQ(F::getU8(table, 1), 0);
  EXPECT_EQ(F::getU64(table, 1), 0u);
  EXPECT_EQ(F::getText(table, 1), "");
  EXPECT_EQ(F::getWText(table, 1), L"");
  EXPECT_EQ(F::getAddr(table, 1).getIntIP(), 0u);

  ACE_INET_Addr a = inet(0x7F000001, 1);
  EXPECT_FALSE(F::getInetAddr(table, 1, a));
  EXPECT_EQ(a, inet(0x7F000001, 1));
  std::vector<uint32_t> list = {5};
  EXPECT_EQ(F::getList(table, 1, list), -1);
  EXPECT_EQ(list, std::vector<uint32_t>{5});
  std::vector<std::string> ids = {"x"};
  EXPECT_EQ(F::getList(table, 1, ids), -1);
  EXPECT_EQ(ids.size(), 1u);
  NodeSmartPt n = node(kNodeUUID);
  EXPECT_EQ(F::getNode(table, 1, rs(), n), -1);
  EXPECT_EQ(n.node()->getUUID(), kNodeUUID);
  std::vector<NodeSmartPt> nodes;
  EXPECT_EQ(F::getNodeList(table, 1, rs(), nodes), -1);
  ACE_Message_Block mb;
  EXPECT_EQ(F::getBlock(table, 1, mb), -1);
}

TEST_F(SwitchCmdFieldTest, ANodeWithoutUuidIsAFailedRead) {
  ProtoTable table;
  NodeSmartPt anonymous = node("");
  table.setField(60051, new ProtoAny(rs(), anonymous.node()));
  NodeSmartPt out;
  EXPECT_EQ(F::getNode(table, 60051, rs(), out), -1);
  EXPECT_EQ(out.node(), nullptr);
  // An empty node value (no node given) fails the same way.
  table.setField(60051, new ProtoAny(rs(), static_cast<P2P::Network::NodeInformation*>(nullptr)));
  EXPECT_EQ(F::getNode(table, 60051, rs(), out), -1);
}

// Reads work on copies: a field reads the same the second time.
TEST_F(SwitchCmdFieldTest, AFieldReadsTheSameTwice) {
  ProtoTable table;
  table.setField(60000, new ProtoAny(kSource, true));
  table.setField(60054, new ProtoAny(std::vector<uint32_t>{1, 2}));
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(F::getText(table, 60000), kSource);
    std::vector<uint32_t> list;
    EXPECT_EQ(F::getList(table, 60054, list), 0);
    EXPECT_EQ(list, (std::vector<uint32_t>{1, 2}));
  }
}
