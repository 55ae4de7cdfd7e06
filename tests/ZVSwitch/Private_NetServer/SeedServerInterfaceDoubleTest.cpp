// The seed index server stand-in: the index-server lists an RS answers, and
// the reports and exits it records per reporting node.

#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "Private_NetServer/SeedServerInterfaceDouble.h"
#include "Private_Network/NodeInformation.h"
#include "Private_System/ZVSystem.h"

using P2P::NetServer::SeedServerInterfaceDouble;
using P2P::Network::NodeInformation;
using P2P::Network::Proto_Addr;

namespace {

Proto_Addr addr(const char* text) {
  Proto_Addr a;
  a.setAddr(text);
  return a;
}

class SeedServerDouble : public ::testing::Test {
 protected:
  void SetUp() override { P2P::System::ZVSystem::init(); }
  void TearDown() override { P2P::System::ZVSystem::fini(); }
};

}  // namespace

TEST_F(SeedServerDouble, OnlyAnRSAnswersTheStoredLists) {
  SeedServerInterfaceDouble* sis = new SeedServerInterfaceDouble();
  std::vector<Proto_Addr> cds = {addr("127.0.171.1:1:1")}, index = {addr("127.0.171.2:2:2")};
  std::vector<Proto_Addr> gotCds, gotIndex;
  NodeInformation::instance()->setType(NodeInformation::TYPE_RS);
  // The type is already TYPE_RS here, so the -1 can only come from the lists not having been
  // stored.
  EXPECT_EQ(sis->getIndexServers(128, gotCds, gotIndex), -1) << "nothing stored yet";
  sis->setIndexServers(cds, index);
  EXPECT_EQ(sis->getIndexServers(128, gotCds, gotIndex), 0);
  EXPECT_EQ(gotCds, cds);
  EXPECT_EQ(gotIndex, index);
  // The node type sits in a process-wide singleton and is looked at on each call. The lists stay
  // stored, yet the same object now answers -1. Both output vectors still hold the earlier answer,
  // so finding them empty shows that a refused call clears them.
  NodeInformation::instance()->setType(NodeInformation::TYPE_SIS);
  EXPECT_EQ(sis->getIndexServers(128, gotCds, gotIndex), -1);
  EXPECT_TRUE(gotCds.empty());
  EXPECT_TRUE(gotIndex.empty());
  EXPECT_TRUE(sis->isSeedServer());
  EXPECT_EQ(sis->resetReportTimer(), nullptr);
  sis->release();
}

TEST_F(SeedServerDouble, ReportsAndExitsAreKeptPerNode) {
  SeedServerInterfaceDouble* sis = new SeedServerInterfaceDouble();
  const Proto_Addr a = addr("127.0.171.3:3:3"), b = addr("127.0.171.4:4:4");
  std::list<std::string> first = {"u1", "u2"}, second = {"u3"};
  // Node a reports twice with different values, which shows that a later report is appended and
  // does not replace the first. Node b only exits.
  sis->seedReport(first, 1, 2, 3, a);
  sis->seedReport(second, 0, 0, 2, a);
  sis->seedExit(b);
  sis->seedExit(b);
  const std::vector<SeedServerInterfaceDouble::Report> got = sis->getReports(a);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].uuids, std::vector<std::string>({"u1", "u2"}));
  EXPECT_EQ(got[0].firewall, 1);
  EXPECT_EQ(got[0].natType, 2);
  EXPECT_EQ(got[0].op, 3);
  EXPECT_EQ(got[1].op, 2);
  EXPECT_TRUE(sis->getReports(b).empty());
  EXPECT_EQ(sis->getExitCount(a), 0);
  EXPECT_EQ(sis->getExitCount(b), 2);
  // Two nodes, not two reports: a counts once despite reporting twice, and b counts although it
  // sent nothing but exits.
  EXPECT_EQ(sis->getReporters().size(), 2u);
  sis->release();
}
