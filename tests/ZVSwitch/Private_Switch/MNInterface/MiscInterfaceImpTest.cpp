#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Private_Network/Cmd/CommandFactory.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Stream/NCMInterfaceDouble.h"
#include "Private_Switch/Cmd/CmdAddNATOC.h"
#include "Private_Switch/Cmd/CmdAddTCPAC.h"
#include "Private_Switch/Cmd/CmdGetIndexServer.h"
#include "Private_Switch/Ground/PortalStart.h"
#include "Private_Switch/MNInterface/MiscInterfaceImp.h"
#include "Private_Switch/ProtoNetwork/CommandSwitchFactory.h"
#include "Private_Switch/SourceController/Connector.h"
#include "Private_System/ZVSystem.h"
#include "common/CommandBlock.h"
#include "common/ConsoleCapture.h"
#include "common/FakeSourcePoints.h"
#include "common/LogCapture.h"
#include "platform/Clock.h"

namespace sw = P2P::Switch;
using P2P::Network::IndexTandem;
using P2P::Network::Proto_Addr;

namespace {

const char* const kId = "0123456789012345678901234567890123456789";
// Node uuids travel as 16 bytes: they must have the uuid shape.
const char* const kPeer = "6f1c2d3e-4a5b-6c7d-8e9f-0a1b2c3d4e5f";

std::vector<Proto_Addr> rsList() {
  Proto_Addr a;
  a.setAddr("127.0.0.9:6666:6666");
  return {a};
}

ACE_INET_Addr inet(const char* text) {
  ACE_INET_Addr a;
  a.set(text, AF_INET);
  return a;
}

// Records the index bases it is given.
class RecordingPortalStart : public PortalStart {
 public:
  int startPortal(P2P::Network::Source&, uint32_t) override { return 0; }
  int stopPortal(const char*) override { return 0; }
  PortalState getPortalState(const char*) override { return PORTAL_STATE_NONE; }
  SourceStream* getPortalSourceStream(const char*) override { return nullptr; }
  void setIndexBase(const char* id, uint64_t base) override { bases.push_back(std::string(id) + "=" + std::to_string(base)); }
  std::vector<std::string> bases;
};

// The commands take their versions from the registered rows.
struct Misc : ::testing::Test {
  void SetUp() override {
    P2P::System::ZVSystem::init();
    (new sw::CommandSwitchFactory())->registerToFactory();
  }
  void TearDown() override {
    P2P::Network::CommandFactory::destroyFactory();
    P2P::System::ZVSystem::fini();
  }
  sw::MiscInterfaceImp misc;
};

}  // namespace

TEST_F(Misc, NatCommandOncePerPairWithinSixtySeconds) {
  std::vector<Proto_Addr> rs = rsList();
  const ACE_INET_Addr first = inet("127.0.0.20:7000"), second = inet("127.0.0.21:7001");

  P2P::Network::CmdCodedBase* one = misc.createAddNATOCCmd(rs, kPeer, first, second);
  ASSERT_NE(one, nullptr);
  ASSERT_NE(dynamic_cast<sw::CmdAddNATOC*>(one), nullptr);
  P2P::Network::Command* copy = zvtest::wireCopy(*one);
  sw::CmdAddNATOC* nat = dynamic_cast<sw::CmdAddNATOC*>(copy);
  ASSERT_NE(nat, nullptr);
  EXPECT_EQ(nat->getNodeUUID(), kPeer);
  ACE_INET_Addr carried;
  ASSERT_TRUE(nat->getInetAddr(carried));
  EXPECT_EQ(carried, first);
  std::vector<Proto_Addr> carriedRS;
  nat->getRSVec(60081, 0, carriedRS);
  EXPECT_EQ(carriedRS, rs);
  EXPECT_NE(one->getRequestID(), 0u);
  copy->release();
  one->release();

  zv::platform::advanceClock(10000);
  EXPECT_EQ(misc.createAddNATOCCmd(rs, kPeer, first, second), nullptr);
  // The pair is ordered: the same two addresses the other way round are another pair.
  P2P::Network::CmdCodedBase* swapped = misc.createAddNATOCCmd(rs, kPeer, second, first);
  ASSERT_NE(swapped, nullptr);
  swapped->release();

  zv::platform::advanceClock(50001);
  P2P::Network::CmdCodedBase* again = misc.createAddNATOCCmd(rs, kPeer, first, second);
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again->getRequestID(), 0u);
  again->release();
}

TEST_F(Misc, NatMapHoldsNoEntryOlderThanItsWindowAfterAnInsert) {
  std::vector<Proto_Addr> rs = rsList();
  for (int i = 0; i < 20; ++i) {
    const std::string addr = "127.0.0." + std::to_string(30 + i) + ":7000";
    P2P::Network::CmdCodedBase* cmd = misc.createAddNATOCCmd(rs, "peer", inet(addr.c_str()), inet("127.0.0.2:1"));
    ASSERT_NE(cmd, nullptr);
    cmd->release();
    zv::platform::advanceClock(7000);
  }
  // 20 pairs 7 s apart; the insert 140 s after the first drops those past
  // 60 s: the last 8 (56 s old and younger) stay, with the new one.
  P2P::Network::CmdCodedBase* cmd = misc.createAddNATOCCmd(rs, "peer", inet("127.0.0.99:7000"), inet("127.0.0.2:1"));
  ASSERT_NE(cmd, nullptr);
  cmd->release();
  EXPECT_EQ(misc.natCmdMapSize(), 9u);
  zv::platform::advanceClock(60001);
  cmd = misc.createAddNATOCCmd(rs, "peer", inet("127.0.0.100:7000"), inet("127.0.0.2:1"));
  ASSERT_NE(cmd, nullptr);
  cmd->release();
  EXPECT_EQ(misc.natCmdMapSize(), 1u);
}

TEST_F(Misc, BuiltCommands) {
  std::vector<Proto_Addr> rs = rsList();
  P2P::Network::NodeInformation node;
  node.setUUID(kPeer);
  P2P::Network::CmdCodedBase* cmd = misc.createAddTCPACCmd(rs, &node, kId, 6, 123456789012ull);
  ASSERT_NE(dynamic_cast<sw::CmdAddTCPAC*>(cmd), nullptr);
  P2P::Network::Command* copy = zvtest::wireCopy(*cmd);
  sw::CmdAddTCPAC* tcp = dynamic_cast<sw::CmdAddTCPAC*>(copy);
  ASSERT_NE(tcp, nullptr);
  EXPECT_EQ(tcp->getSourceUUID(), kId);
  EXPECT_EQ(tcp->getBufIndex(), 123456789012ull);
  EXPECT_EQ(tcp->getRS(), 6);
  P2P::Network::NodeSmartPt carried;
  ASSERT_GE(tcp->getNode(rs, carried), 0);
  ASSERT_NE(carried.node(), nullptr);
  EXPECT_EQ(carried.node()->getUUID(), kPeer);
  const uint32_t firstID = cmd->getRequestID();
  copy->release();
  cmd->release();

  cmd = misc.createGetIndexServerCmd(128);
  ASSERT_NE(dynamic_cast<sw::CmdGetIndexServer*>(cmd), nullptr);
  copy = zvtest::wireCopy(*cmd);
  sw::CmdGetIndexServer* index = dynamic_cast<sw::CmdGetIndexServer*>(copy);
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(index->getCount(), 128);
  EXPECT_NE(cmd->getRequestID(), firstID);
  copy->release();
  cmd->release();
}

TEST_F(Misc, SourcePointOperations) {
  zvtest::FakeSourcePoints points;
  Proto_Addr dc;
  dc.setAddr("127.0.0.7:6000:6000");
  std::vector<Proto_Addr> others = {dc, dc};
  EXPECT_EQ(misc.setSPDC(kId, dc), -3102);
  EXPECT_EQ(misc.addSPOtherDC(kId, others), -3102);
  points.add(kId, sw::SourcePointAccess::Facts());
  EXPECT_EQ(misc.setSPDC(kId, dc), 0);
  EXPECT_EQ(misc.addSPOtherDC(kId, others), 0);
  EXPECT_EQ(points.calls, (std::vector<std::string>{"changeDC " + std::string(kId) + " " + dc.getAddrStr(),
                                                    "addOtherDC " + std::string(kId) + " 2"}));

  points.add("b-source", sw::SourcePointAccess::Facts());
  std::string text;
  misc.dumpSPContact("N/A", text);
  EXPECT_EQ(text, "[" + std::string(kId) + "][b-source]");
  text.clear();
  misc.dumpSPContact("b-source", text);
  misc.dumpSPContact("unknown", text);
  EXPECT_EQ(text, "[b-source]");

  // Only the first source's partners are printed.
  points.calls.clear();
  misc.dumpSourceStatus();
  EXPECT_EQ(points.calls, std::vector<std::string>{"printPartners " + std::string(kId)});
}

TEST_F(Misc, NoSourcePointPrintsNoUuid) {
  zvtest::FakeSourcePoints points;
  zvtest::ConsoleCapture console;
  misc.dumpSourceStatus();
  EXPECT_EQ(console.text(), "no uuid\n");
}

TEST_F(Misc, IndexBaseGoesToThePortalStarter) {
  {
    zvtest::LogCapture log;
    misc.setIndexBase(kId, 77);
    EXPECT_NE(log.text().find("no portal startor"), std::string::npos);
  }
  RecordingPortalStart* starter = new RecordingPortalStart();
  sw::Connector* connector = sw::Connector::instance();
  MediaCallNetworkInterface* media = nullptr;
  NetworkCallMediaInterface* ncmi = new P2P::P2PStream::NCMInterfaceDouble();
  connector->regStreamModule(ncmi, starter, media);
  misc.setIndexBase(kId, 77);
  EXPECT_EQ(starter->bases, std::vector<std::string>{std::string(kId) + "=77"});
  ncmi->release();
  starter->release();
}

TEST_F(Misc, ForwardsOfTheHelpers) {
  std::set<IndexTandem> set = {IndexTandem(1, 1 + 4 * 2048)};
  misc.removePIFromSet(set, IndexTandem(1 + 2 * 2048, 1 + 2 * 2048), 2048);
  EXPECT_EQ(set, (std::set<IndexTandem>{IndexTandem(1, 1 + 2048), IndexTandem(1 + 3 * 2048, 1 + 4 * 2048)}));
  EXPECT_EQ(misc.compareNodeRole(false, "a", "b", 1, 2), 3);
  std::vector<Proto_Addr> rs = rsList();
  EXPECT_EQ(misc.checkOCValid(rs, 5000, 4, 1000000, 1, 1, 500000, nullptr, nullptr), 10);
  EXPECT_EQ(misc.getDCOPri(rs), 255);
}
