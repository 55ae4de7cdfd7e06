// The switch controller's services that need no network: NAT pass-through
// bookkeeping, DCO priority, the reaction to a reported outside address, the
// firewall testers' pace, speed limits and bit-rate tallies.
#include <gtest/gtest.h>

#include <ace/INET_Addr.h>

#include <mutex>
#include <string>
#include <vector>

#include "Private_Network/NodeInformation.h"
#include "Private_Network/NodeSmartPt.h"
#include "Private_Switch/SourceController/NodeManager.h"
#include "Private_Switch/SwitchControl/SwitchController.h"
#include "Private_System/ZVSystem.h"
#include "common/RegistryFixture.h"
#include "common/ServerRoles.h"
#include "common/StubTransport.h"
#include "platform/Clock.h"

namespace sw = P2P::Switch;
using P2P::Network::NodeInformation;
using P2P::Network::NodeSmartPt;
using P2P::Network::Proto_Addr;
using zvtest::PeerFacts;
using zvtest::RegistryWorld;

namespace {

const char kSource[] = "0123456789abcdef0123456789abcdef01234567";

std::mutex g_stepsLock;
std::vector<std::string> g_steps;
void recordStep(const std::string& step) {
  std::lock_guard<std::mutex> guard(g_stepsLock);
  g_steps.push_back(step);
}
std::vector<std::string> takeSteps(const std::string& prefix) {
  std::lock_guard<std::mutex> guard(g_stepsLock);
  std::vector<std::string> out;
  for (const std::string& s : g_steps)
    if (s.compare(0, prefix.size(), prefix) == 0) out.push_back(s);
  g_steps.clear();
  return out;
}

ACE_INET_Addr at(const char* ip, unsigned short port) { return ACE_INET_Addr(port, ip, AF_INET); }

// The local node "self" seen by one root server at 127.0.37.20:6000.
class SwitchServices : public ::testing::Test {
 protected:
  void SetUp() override {
    P2P::System::ZVSystem::init();
    zvtest::installRegistryWorld(true);
    PeerFacts self;
    self.uuid = "self";
    self.outsideIP = "127.0.37.20";
    self.udpPort = 6000;
    zvtest::describe(NodeInformation::instance(), self);
    sw::testing::setStepRecorder(&recordStep);
    takeSteps("");
  }
  void TearDown() override {
    sw::testing::setStepRecorder(nullptr);
    P2P::System::ZVSystem::fini();
  }
  std::vector<Proto_Addr>& rs() { return RegistryWorld::get().rs; }
  sw::SwitchController* controller() { return sw::SwitchController::instance(); }
  NodeInformation* self() { return NodeInformation::instance(); }
  // A peer of kSource in the node registry; the registry takes its reference.
  void addPeer(const char* uuid, const char* outsideIP, unsigned short udpPort) {
    PeerFacts desc;
    desc.uuid = uuid;
    desc.outsideIP = outsideIP;
    desc.udpPort = udpPort;
    NodeSmartPt held;
    held.setNode(zvtest::makePeer(desc), false);
    sw::NodeManager::instance()->addNode(kSource, held.node(), 255);
  }
  unsigned short registryUDPPort(const char* uuid) {
    NodeSmartPt node;
    if (sw::NodeManager::instance()->getNode(kSource, uuid, node) < 0 || node.node() == nullptr) return 0;
    return node.node()->getRemoteUDPPort(rs());
  }
};

}  // namespace

// ---- NAT pass-through ----

TEST_F(SwitchServices, ARequestIsTakenOncePerMinuteAndRenewsItsStamp) {
  const ACE_INET_Addr peer = at("127.0.37.21", 7001);
  controller()->addNATPass(rs(), "peer", peer);
  EXPECT_EQ(controller()->getNATPassCount(rs(), "peer"), 0);
  controller()->removeNATPass(rs(), "peer", 0);
  EXPECT_EQ(controller()->getNATPassCount(rs(), "peer"), -1);

  struct Step {
    uint64_t advanceMs;
    bool entryAfter;
  } steps[] = {
      {30000, false},  // 30 s after the first: ignored
      {31000, true},   // 61 s: taken, the stamp renewed
      {30000, false},  // 30 s after the renewal: ignored again
      {31000, true},   // 61 s after the renewal
  };
  for (const Step& s : steps) {
    zv::platform::advanceClock(s.advanceMs);
    controller()->addNATPass(rs(), "peer", peer);
    EXPECT_EQ(controller()->getNATPassCount(rs(), "peer") == 0, s.entryAfter);
    controller()->removeNATPass(rs(), "peer", 0);
  }
  // A taken request keeps an entry that is already there.
  controller()->addNATPass(rs(), "other", peer);
  controller()->OCNatPassthough();
  EXPECT_EQ(controller()->getNATPassCount(rs(), "other"), 1);
  zv::platform::advanceClock(61000);
  controller()->addNATPass(rs(), "other", peer);
  EXPECT_EQ(controller()->getNATPassCount(rs(), "other"), 1);
}

TEST_F(SwitchServices, OwnUuidAndOwnOutsideAddressGoNoFurther) {
  controller()->addNATPass(rs(), "self", at("127.0.37.21", 7001));
  EXPECT_EQ(controller()->getNATPassCount(rs(), "self"), -1);
  controller()->addNATPass(rs(), "twin", at("127.0.37.20", 6000));
  EXPECT_EQ(controller()->getNATPassCount(rs(), "twin"), -1);
  // The same outside ip with another port is someone else.
  controller()->addNATPass(rs(), "neighbour", at("127.0.37.20", 6001));
  EXPECT_EQ(controller()->getNATPassCount(rs(), "neighbour"), 0);
}

TEST_F(SwitchServices, AnEntryIsSentFourTimesOneRoundEveryTwentySeconds) {
  controller()->addNATPass(rs(), "peer", at("127.0.37.21", 7001));
  const int expected[] = {1, 2, 3, -1};
  controller()->OCNatPassthough();
  EXPECT_EQ(controller()->getNATPassCount(rs(), "peer"), 1);
  // No round within 20 s of the last.
  zv::platform::advanceClock(19000);
  controller()->OCNatPassthough();
  EXPECT_EQ(controller()->getNATPassCount(rs(), "peer"), 1);
  for (int i = 1; i < 4; ++i) {
    zv::platform::advanceClock(20001);
    controller()->OCNatPassthough();
    EXPECT_EQ(controller()->getNATPassCount(rs(), "peer"), expected[i]) << "round " << i + 1;
  }
}

TEST_F(SwitchServices, TheProbesAnswerStoresAPortOnlyFromTheNamedNodesOwnAddress) {
  addPeer("known", "127.0.37.22", 7002);
  addPeer("victim", "127.0.37.23", 7003);
  ASSERT_EQ(registryUDPPort("known"), 7002);
  // The registry knows "known" at 127.0.37.22.
  controller()->receivedNATPass(rs(), "known", 9002, at("127.0.37.22", 9002));
  EXPECT_EQ(registryUDPPort("known"), 9002);
  // Someone at .22 names another node: nothing stored.
  controller()->receivedNATPass(rs(), "victim", 9999, at("127.0.37.22", 9999));
  EXPECT_EQ(registryUDPPort("victim"), 7003);
  // A pending entry sent to the sender's ip makes the uuid the sender's.
  controller()->addNATPass(rs(), "victim", at("127.0.37.24", 7004));
  controller()->receivedNATPass(rs(), "victim", 9004, at("127.0.37.24", 9004));
  EXPECT_EQ(registryUDPPort("victim"), 9004);
  // removeNATPass stores the port only when an entry went.
  controller()->removeNATPass(rs(), "victim", 9005);
  EXPECT_EQ(registryUDPPort("victim"), 9005);
  controller()->removeNATPass(rs(), "victim", 9006);
  EXPECT_EQ(registryUDPPort("victim"), 9005);
}

// ---- DCO priority ----

TEST(DCOFormula, MinutesFirewallAndSpeed) {
  struct Case {
    uint64_t seconds;
    bool tcpFirewall;
    uint32_t speed;
    int pri;
  } cases[] = {
      {40 * 60, true, 120000, 45},
      {95 * 60, false, 400000, 0},
      {19 * 3600, false, 400000, 0},  // the whole time counts, no wrap at 65 536 s
      {0, true, 0, 63},
      {29 * 60, false, 51199, 55},
      {60 * 60, true, 51200 * 10, 8 * 3 + 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(sw::SwitchController::dcoFormula(c.seconds, c.tcpFirewall, c.speed), c.pri);
  }
}

TEST_F(SwitchServices, ExclusionsGive255AndEveryGroupIsComputed) {
  zvtest::giveServerRoles();
  // No UDP firewall, no TCP firewall, NAT type 2: a candidate.
  self()->setFirewallValue(rs(), 0x00);
  self()->setNATType(rs(), 2);
  std::vector<Proto_Addr> second(1);
  second[0].setIP("127.0.37.30");
  second[0].setTCPPort(6100);
  second[0].setUDPPort(6100);
  self()->setRemoteAddr(second, second[0]);
  self()->setFirewallValue(second, 0x01);
  self()->setNATType(second, 0);
  controller()->computeDCOPri(rs());
  controller()->computeDCOPri(second);
  // Not started: the minutes count from zero; no speed measured.
  EXPECT_EQ(controller()->getDCOPri(rs()), 8 * 6 + 7);
  EXPECT_EQ(controller()->getDCOPri(second), 8 * 7 + 7);

  struct Exclusion {
    const char* name;
    unsigned char firewall;
    unsigned char nat;
    unsigned char type;
  } cases[] = {
      {"UDP firewall", 0x10, 2, 0},
      {"UDP not known", 0xF0, 2, 0},
      {"NAT type 1", 0x00, 1, 0},
      {"NAT type 3", 0x00, 3, 0},
      {"RS", 0x00, 2, NodeInformation::TYPE_RS},
      {"RDC", 0x00, 2, NodeInformation::TYPE_RDC},
  };
  for (const Exclusion& c : cases) {
    SCOPED_TRACE(c.name);
    self()->setFirewallValue(rs(), c.firewall);
    self()->setNATType(rs(), c.nat);
    self()->setType(c.type);
    EXPECT_EQ(controller()->getDCOPri(rs()), 255);
    zv::platform::advanceClock(2001);
    controller()->computeDCOPri(rs());
    EXPECT_EQ(controller()->findDCOPri(rs()), 255);
  }
  std::vector<Proto_Addr> unknown(1);
  unknown[0].setIP("127.0.37.31");
  EXPECT_EQ(controller()->findDCOPri(unknown), 255);
}

TEST_F(SwitchServices, ComputationsOfOneGroupComeAtMostEveryTwoSeconds) {
  zvtest::giveServerRoles();
  self()->setFirewallValue(rs(), 0x00);
  self()->setNATType(rs(), 0);
  controller()->computeDCOPri(rs());
  EXPECT_EQ(controller()->findDCOPri(rs()), 55);
  controller()->saveDCOPri(rs(), 7);
  zv::platform::advanceClock(1500);
  controller()->computeDCOPri(rs());
  EXPECT_EQ(controller()->findDCOPri(rs()), 7);
  zv::platform::advanceClock(600);
  controller()->computeDCOPri(rs());
  EXPECT_EQ(controller()->findDCOPri(rs()), 55);
}

// ---- the reported outside address ----

TEST_F(SwitchServices, ALocalReportedAddressClearsTheFirewallAndNAT) {
  self()->setFirewallValue(rs(), 0x11);
  self()->setNATType(rs(), 3);
  zvtest::StubTransport udp(P2P::Network::TransportLayer::TYPE_UDP);
  uint32_t region = 12;
  controller()->checkRemoteIPChange(rs(), &udp, at("127.0.37.25", 6000), "CNC", &region);
  // A private address never replaces a known outside ip.
  EXPECT_EQ(self()->getRemoteAddr(rs()).getIntIP(), at("127.0.37.20", 1).get_ip_address());
  EXPECT_EQ(self()->getFirewallValue(rs()), 0x00);
  EXPECT_EQ(self()->getNATType(rs()), 0);
  EXPECT_EQ(self()->getMtnBy(rs()), "CNC");
  EXPECT_EQ(self()->getRegionCode(rs()), 12u);
  EXPECT_TRUE(takeSteps("FirewallManagerHandler").empty());
}

TEST_F(SwitchServices, APublicReportedAddressRestartsProbingAndTellsThePeers) {
  addPeer("peer", "127.0.37.26", 7006);
  self()->setFirewallValue(rs(), 0x01);
  self()->setNATType(rs(), 0);
  zvtest::StubTransport tcp(P2P::Network::TransportLayer::TYPE_TCP);
  uint32_t unknownRegion = 2000;
  // An address outside every private range, as data only: nothing is sent there.
  controller()->checkRemoteIPChange(rs(), &tcp, at("198.51.100.7", 6000), "UNK", &unknownRegion);
  EXPECT_EQ(self()->getRemoteAddr(rs()).getIntIP(), at("198.51.100.7", 1).get_ip_address());
  EXPECT_EQ(self()->getNATType(rs()), 1);
  EXPECT_EQ(self()->getFirewallValue(rs()), 0x01);
  EXPECT_EQ(self()->getMtnBy(rs()), "mtn");
  EXPECT_EQ(self()->getRegionCode(rs()), 1u);
  EXPECT_EQ(takeSteps("FirewallManagerHandler"),
            std::vector<std::string>({"FirewallManagerHandler::remoteIPChanged"}));
  // The peers the registry knows are told (their own address, as the old outside ip was not theirs).
  zvtest::StubTransport none;
  controller()->checkRemoteIPChange(rs(), &tcp, at("198.51.100.7", 6000), nullptr, nullptr);
  EXPECT_TRUE(takeSteps("CmdNodeInfoChange").empty()) << "unchanged address tells nobody";

  controller()->checkRemoteIPChange(rs(), &tcp, at("198.51.100.8", 6000), nullptr, nullptr);
  EXPECT_EQ(takeSteps("CmdNodeInfoChange"), std::vector<std::string>({"CmdNodeInfoChange 127.0.37.26:7006:7006"}));

  // A private outside address changes the address but restarts nothing.
  controller()->checkRemoteIPChange(rs(), &tcp, at("192.168.7.7", 6000), nullptr, nullptr);
  EXPECT_EQ(self()->getRemoteAddr(rs()).getIntIP(), at("198.51.100.8", 1).get_ip_address())
      << "a private report never replaces a known outside ip";
  EXPECT_TRUE(takeSteps("FirewallManagerHandler").empty());
}

TEST_F(SwitchServices, AReportOverUDPClearsTheUDPFirewall) {
  self()->setFirewallValue(rs(), 0x10);
  self()->setNATType(rs(), 2);
  zvtest::StubTransport udp(P2P::Network::TransportLayer::TYPE_UDP);
  controller()->checkRemoteIPChange(rs(), &udp, at("198.51.100.9", 6000), nullptr, nullptr);
  EXPECT_EQ(self()->getFirewallValue(rs()), 0x00);
  EXPECT_EQ(self()->getNATType(rs()), 2);
}

// ---- firewall testers ----

TEST_F(SwitchServices, FirewallTestersAreGatheredAtMostOncePerTenSeconds) {
  std::list<NodeInformation> nodes;
  const struct {
    uint64_t advanceMs;
    bool gathered;
  } steps[] = {{0, true}, {0, false}, {9000, false}, {1001, true}, {5000, false}, {5001, true}};
  for (const auto& s : steps) {
    zv::platform::advanceClock(s.advanceMs);
    controller()->getFirewallTestingNode(rs(), nodes);
    EXPECT_EQ(takeSteps("getFirewallTestingNode").size(), s.gathered ? 1u : 0u) << s.advanceMs;
  }
  EXPECT_TRUE(nodes.empty());
}

// ---- speed limits and bit rates ----

TEST_F(SwitchServices, SpeedLimitsRollOverWithTheSecond) {
  sw::SwitchController* c = controller();
  // No limit: never limited.
  c->checkSecChange(10);
  c->addDispedStep(1000);
  EXPECT_FALSE(c->isDownloadLimited(10));
  EXPECT_FALSE(c->isDownloadLimited());

  c->setDownloadSpeedLimit(3);
  c->checkSecChange(10);
  c->addDispedStep(2);
  EXPECT_FALSE(c->isDownloadLimited(10));
  c->addDispedStep(1);
  EXPECT_TRUE(c->isDownloadLimited(10));
  EXPECT_TRUE(c->isDownloadLimited());
  EXPECT_FALSE(c->isDownloadLimited(11));
  c->checkSecChange(11);
  EXPECT_FALSE(c->isDownloadLimited(11));
  EXPECT_FALSE(c->isDownloadLimited());

  c->setUploadSpeedLimit(1000);
  c->addSentBytes(20, 600);
  EXPECT_FALSE(c->isUploadLimited(20));
  c->addSentBytes(20, 400);
  EXPECT_TRUE(c->isUploadLimited(20));
  EXPECT_FALSE(c->isUploadLimited(21));
  c->addSentBytes(21, 10);
  EXPECT_FALSE(c->isUploadLimited(21));
  c->setUploadSpeedLimit(0);
  c->addSentBytes(21, 5000);
  EXPECT_FALSE(c->isUploadLimited(21));
}

TEST_F(SwitchServices, TheMostFrequentBitRateWinsAndTheSmallerOnTies) {
  sw::SwitchController* c = controller();
  EXPECT_EQ(c->getMostlySavedBR(1, true), 51200u);
  c->saveReadyBR(1, true, 20000);
  EXPECT_EQ(c->getMostlySavedBR(1, true), 51200u);
  c->saveReadyBR(1, true, 20479);
  c->saveReadyBR(1, false, 64000);
  EXPECT_EQ(c->getMostlySavedBR(1, true), 51200u);
  c->saveReadyBR(1, true, 96000);
  c->saveReadyBR(1, true, 96000);
  c->saveReadyBR(1, true, 128000);
  EXPECT_EQ(c->getMostlySavedBR(1, true), 96000u);
  EXPECT_EQ(c->getMostlySavedBR(1, false), 51200u);
  // Kinds other than 1 share their own tally.
  EXPECT_EQ(c->getMostlySavedBR(2, true), 51200u);
  c->saveReadyBR(2, true, 128000);
  c->saveReadyBR(3, true, 64000);
  EXPECT_EQ(c->getMostlySavedBR(4, true), 64000u);
  c->saveReadyBR(3, true, 128000);
  EXPECT_EQ(c->getMostlySavedBR(2, true), 128000u);
  EXPECT_EQ(c->getMostlySavedBR(1, true), 96000u);
}
