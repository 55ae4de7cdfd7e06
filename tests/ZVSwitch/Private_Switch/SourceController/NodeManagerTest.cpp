#include "Private_Switch/SourceController/NodeManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Private_Network/NodeInformation.h"
#include "Private_Network/NodeSmartPt.h"
#include "Private_Switch/SourceController/ConnLinkManager.h"
#include "Private_Switch/SourceController/SourcePointAccess.h"
#include "Private_Switch/SwitchControl/SwitchController.h"
#include "common/RegistryFixture.h"
#include "platform/Clock.h"

using P2P::Network::NodeInformation;
using P2P::Network::NodeSmartPt;
using P2P::Switch::CmdLinkInfo;
using P2P::Switch::ConnLinkManager;
using P2P::Switch::NodeManager;
using P2P::Switch::RegistrySPFacts;
using zvtest::PeerFacts;
using zvtest::RegistryWorld;
using zvtest::makePeer;
using zvtest::peerIP;
using zvtest::peerName;

namespace {

const char* const SRC = "0123456789abcdef0123456789abcdef01234567";

class NodeManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zvtest::installRegistryWorld();
    PeerFacts local;
    local.uuid = "local-node";
    local.outsideIP = "127.0.77.10";
    local.udpPort = 6000;
    zvtest::describe(NodeInformation::instance(), local);
  }

  NodeManager* nm() { return NodeManager::instance(); }

  // Adds the peer of desc to src; the answer of addNode.
  int addFacts(const PeerFacts& desc, uint8_t role = 255, const char* src = SRC) {
    NodeSmartPt held;
    held.setNode(makePeer(desc), false);
    return nm()->addNode(src, held.node(), role);
  }

  // Adds peer i (role, type) to SRC; the answer of addNode.
  int add(int i, uint8_t role = 255, unsigned char type = 0, unsigned int region = 1) {
    PeerFacts desc;
    desc.uuid = peerName(i);
    std::string ip = peerIP(i);
    desc.outsideIP = ip.c_str();
    desc.type = type;
    desc.region = region;
    return addFacts(desc, role);
  }

  bool known(const std::string& uuid) {
    NodeSmartPt out;
    return nm()->getNode(SRC, uuid.c_str(), out) == 0;
  }

  std::vector<std::string> tryAc(uint32_t count, bool useTries, const std::set<std::string>& skip = {}) {
    std::vector<NodeSmartPt> out;
    nm()->getOcToTryAc(SRC, nullptr, count, skip, useTries, out);
    std::vector<std::string> names;
    for (auto& n : out) names.push_back(n.node()->getUUID());
    return names;
  }

  bool listed(uint32_t ip) {
    std::vector<uint32_t> ips;
    nm()->getExistedIP(SRC, ips);
    return std::find(ips.begin(), ips.end(), ip) != ips.end();
  }
};

uint32_t intIP(const std::string& text) {
  P2P::Network::Proto_Addr a;
  a.setIP(text.c_str());
  return a.getIntIP();
}

TEST_F(NodeManagerTest, The121stNodeDropsTheHighestPlainOCNodeWhoseAddressStaysListedFor30s) {
  // Highest keys: a CDS node (passed over), then the one to drop.
  ASSERT_EQ(add(0, 250, NodeInformation::TYPE_CDS), 0);
  ASSERT_EQ(add(1, 200), 0);
  for (int i = 2; i < 120; ++i) ASSERT_EQ(add(i, 10), 0);
  ASSERT_EQ(nm()->getNodeSize(SRC), 120u);

  EXPECT_EQ(add(120, 10), 0);
  EXPECT_EQ(nm()->getNodeSize(SRC), 120u);
  EXPECT_TRUE(known(peerName(0)));
  EXPECT_FALSE(known(peerName(1)));
  EXPECT_TRUE(known(peerName(120)));

  EXPECT_TRUE(listed(intIP(peerIP(1))));
  zv::platform::advanceClock(29900);
  EXPECT_TRUE(listed(intIP(peerIP(1))));
  zv::platform::advanceClock(1100);
  EXPECT_FALSE(listed(intIP(peerIP(1))));
}

TEST_F(NodeManagerTest, TwoHundredCdsFlaggedNodesFromOnePeerLeaveTheTableAt120) {
  std::vector<NodeSmartPt> nodes;
  std::vector<uint8_t> roles;
  for (int i = 0; i < 200; ++i) {
    PeerFacts desc;
    desc.uuid = peerName(i);
    std::string ip = peerIP(i);
    desc.outsideIP = ip.c_str();
    desc.type = NodeInformation::TYPE_CDS;
    NodeSmartPt held;
    held.setNode(makePeer(desc), false);
    nodes.push_back(held);
  }
  nm()->addNodeVec(SRC, nodes, roles);
  EXPECT_EQ(nm()->getNodeSize(SRC), 120u);
  std::vector<std::string> cds;
  nm()->getCdsNodeUUID(SRC, cds);
  EXPECT_EQ(cds.size(), 120u);
}

TEST_F(NodeManagerTest, ANodeWhoseCommandLinkClosesGoesBehindTheUntriedNodesOfRole255) {
  ASSERT_EQ(add(0), 0);
  ASSERT_EQ(add(1), 0);
  ASSERT_EQ(ConnLinkManager::instance()->addCmdLink(SRC, nullptr, 77, peerName(2).c_str(), true, false, 1), 0);
  ASSERT_EQ(add(2, 5), 0);  // has a link: stored as AC
  EXPECT_EQ(nm()->getNodeNotBeenACSize(SRC), 2u);
  EXPECT_EQ(nm()->oc2ac(SRC, peerName(2).c_str()), 1);
  // The link still stands: removing the node is refused.
  EXPECT_EQ(nm()->removeNode(SRC, peerName(2).c_str(), false), -1);

  std::string node;
  ASSERT_EQ(ConnLinkManager::instance()->removeCmdLink(SRC, 77, node), 0);
  EXPECT_EQ(node, peerName(2));
  EXPECT_EQ(nm()->getNodeNotBeenACSize(SRC), 3u);
  EXPECT_EQ(tryAc(3, false), (std::vector<std::string>{peerName(0), peerName(1), peerName(2)}));
  EXPECT_EQ(NodeManager::getOCPri(255, 1, 0), 255u * 65536 + 256);
}

TEST_F(NodeManagerTest, RetryIntervalsGrowWithTheTriesWhenAsked) {
  ASSERT_EQ(add(0), 0);  // tried three times
  ASSERT_EQ(add(1), 0);  // tried once
  const std::string thrice = peerName(0), once = peerName(1);
  EXPECT_EQ(tryAc(1, true, {once}), std::vector<std::string>{thrice});
  zv::platform::advanceClock(20000);
  EXPECT_EQ(tryAc(1, true, {once}), std::vector<std::string>{thrice});
  zv::platform::advanceClock(40000);
  EXPECT_EQ(tryAc(1, true, {once}), std::vector<std::string>{thrice});
  EXPECT_EQ(tryAc(1, true, {thrice}), std::vector<std::string>{once});

  struct Case {
    uint64_t afterMs;
    std::vector<std::string> chosen;
  } cases[] = {
      {19000, {}},
      {1000, {once}},      // 20 s: one try waits 20 s
      {39000, {}},         // 59 s: three tries wait 60 s, two tries of once 40 s
      {1000, {thrice, once}},
  };
  for (const Case& c : cases) {
    zv::platform::advanceClock(c.afterMs);
    std::vector<std::string> got = tryAc(2, true);
    std::sort(got.begin(), got.end());
    std::vector<std::string> want = c.chosen;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want) << "after " << c.afterMs;
  }
}

TEST_F(NodeManagerTest, WithoutUseTriesEveryNodeWaits20s) {
  ASSERT_EQ(add(0), 0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(tryAc(1, false).size(), 1u);
    zv::platform::advanceClock(19000);
    EXPECT_TRUE(tryAc(1, false).empty());
    zv::platform::advanceClock(1000);
  }
}

TEST_F(NodeManagerTest, TrackersRespectTheTimeTheyWereTaken) {
  ASSERT_EQ(add(0), 0);
  ASSERT_EQ(add(1), 0);
  auto take = [&](uint32_t count) {
    std::vector<NodeSmartPt> out;
    nm()->getTracker(SRC, count, true, out);
    std::vector<std::string> names;
    for (auto& n : out) names.push_back(n.node()->getUUID());
    return names;
  };
  // Newest at the front, never taken yet.
  EXPECT_EQ(take(1), std::vector<std::string>{peerName(1)});
  EXPECT_EQ(take(1), std::vector<std::string>{peerName(0)});
  EXPECT_TRUE(take(1).empty());
  zv::platform::advanceClock(60000);
  EXPECT_TRUE(take(1).empty());
  EXPECT_EQ(take(2).size(), 2u);  // more than one: 60 s
  zv::platform::advanceClock(119000);
  EXPECT_TRUE(take(1).empty());
  zv::platform::advanceClock(1000);
  EXPECT_EQ(take(1).size(), 1u);
  std::vector<NodeSmartPt> all;
  nm()->getTracker(SRC, 5, false, all);
  EXPECT_EQ(all.size(), 2u);
}

TEST_F(NodeManagerTest, AMediaPlaySourceKeepsItsCdsNodes) {
  RegistryWorld::get().factsByUuid[SRC].mediaPlay = true;
  ASSERT_EQ(add(0, 255, NodeInformation::TYPE_CDS), 0);
  ASSERT_EQ(add(1), 0);
  ASSERT_EQ(add(2, 255, NodeInformation::TYPE_CDS), 0);
  tryAc(0, false);  // sets the keep flag from the source point
  EXPECT_EQ(nm()->removeNode(SRC, peerName(0).c_str(), false), 1);
  EXPECT_TRUE(known(peerName(0)));
  EXPECT_EQ(nm()->removeNode(SRC, peerName(1).c_str(), false), 0);
  EXPECT_FALSE(known(peerName(1)));

  RegistryWorld::get().factsByUuid[SRC].mediaPlay = false;
  tryAc(0, false);
  EXPECT_EQ(nm()->removeNode(SRC, peerName(0).c_str(), false), 0);
  EXPECT_FALSE(known(peerName(0)));
  // The last node stays.
  EXPECT_EQ(nm()->removeNode(SRC, peerName(2).c_str(), false), 1);
  EXPECT_EQ(nm()->removeNode("unknown-source", peerName(2).c_str(), false), -1);
}

TEST_F(NodeManagerTest, TheLocalNodeAndItsTwinAreRefused) {
  struct Case {
    const char* uuid;
    const char* outside;
    const char* own;
    unsigned short udp;
    int result;
  } cases[] = {
      {"local-node", "127.0.80.1", "127.0.80.1", 1, -1},
      {"twin", "127.0.77.10", "127.0.77.10", 6000, -1},
      {"other-port", "127.0.77.10", "127.0.77.10", 6001, 0},
      {"other-own-ip", "127.0.77.10", "127.0.80.2", 6000, 0},
      {"other-outside", "127.0.80.3", "127.0.77.10", 6000, 0},
  };
  EXPECT_EQ(nm()->addNode(SRC, NodeInformation::instance(), 255), -1);
  for (const Case& c : cases) {
    PeerFacts desc;
    desc.uuid = c.uuid;
    desc.outsideIP = c.outside;
    desc.ownIP = c.own;
    desc.udpPort = c.udp;
    NodeInformation* node = makePeer(desc);
    EXPECT_EQ(nm()->addNode(SRC, node, 255), c.result) << c.uuid;
    EXPECT_EQ(nm()->addNode(SRC, node, 255), c.result < 0 ? -1 : 1) << c.uuid;
    node->release_ref();
  }
}

TEST_F(NodeManagerTest, AllocateOCKeysPeersByTenthsAndTheLocalNodeByFifths) {
  RegistryWorld& w = RegistryWorld::get();
  // The AC candidate in another region with the same maintainer as the requester.
  ASSERT_EQ(ConnLinkManager::instance()->addCmdLink(SRC, nullptr, 10, peerName(0).c_str(), true, false, 1), 0);
  ASSERT_EQ(add(0, 4, 0, 7), 0);
  ASSERT_EQ(ConnLinkManager::instance()->addCmdLink(SRC, nullptr, 11, peerName(1).c_str(), true, false, 1), 0);
  ASSERT_EQ(add(1, 4, 0, 7), 0);
  w.ocAnswers[peerName(0)] = 2;
  w.ocAnswers[peerName(1)] = 3;
  w.ocAnswers["local-node"] = 1;
  w.ocAnswers["requester"] = 4;

  std::unordered_map<std::string, CmdLinkInfo*> links;
  ConnLinkManager::instance()->getAllNodeLinkInfo(SRC, true, links);
  ASSERT_EQ(links.size(), 2u);
  links[peerName(0)]->peerFreeCapability = 55;
  links[peerName(1)]->peerFreeCapability = 55;

  PeerFacts desc;
  desc.uuid = "requester";
  desc.outsideIP = "127.0.80.9";
  desc.region = 1;
  NodeInformation* requester = makePeer(desc);
  std::multimap<uint32_t, NodeSmartPt> out;
  std::unordered_map<std::string, uint8_t> roles;
  // Peer 1's outside IP is excluded.
  nm()->allocateOC(SRC, requester, 4, 20, 0, 1000, 4, 55, 0, {intIP(peerIP(1))}, links, out, roles);

  std::map<std::string, uint32_t> keys;
  for (auto& e : out) keys[e.second.node()->getUUID()] = e.first;
  EXPECT_EQ(keys, (std::map<std::string, uint32_t>{{peerName(0), 2u * 65536 + 20 * 256 + 1},
                                                    {"local-node", 1u * 65536 + 40 * 256 + 0}}));
  EXPECT_EQ(roles[peerName(0)], 2);
  EXPECT_EQ(roles["local-node"], 1);
  // The requester is stored with the local node's verdict on it.
  EXPECT_TRUE(known("requester"));

  // The local IP excluded: no local entry.
  out.clear();
  nm()->allocateOC(SRC, requester, 4, 20, 0, 1000, 4, 55, 0, {intIP("127.0.77.10")}, links, out, roles);
  EXPECT_EQ(out.size(), 2u);
  for (auto& e : out) EXPECT_NE(e.second.node()->getUUID(), "local-node");
  requester->release_ref();
  for (auto& l : links) delete l.second;
}

TEST_F(NodeManagerTest, NatPassThroughStartsOnlyForPeersThatNeedIt) {
  struct Case {
    const char* uuid;
    unsigned char nat;
    int peerUdpFirewall;
    int localUdpFirewall;
    const char* outside;
    bool starts;
  } cases[] = {
      {"nat1", 1, 0, 0, "127.0.81.1", true},
      {"nat3", 3, 0, 0, "127.0.81.2", true},
      {"nat0", 0, 0, 0, "127.0.81.3", false},
      {"nat2", 2, 0, 0, "127.0.81.4", false},
      {"peer-fw", 1, 1, 0, "127.0.81.5", false},
      {"local-fw", 1, 0, 1, "127.0.81.6", false},
      {"same-outside", 1, 0, 0, "127.0.77.10", false},
  };
  for (const Case& c : cases) {
    NodeInformation::instance()->setUDPFirewall(RegistryWorld::get().rs, c.localUdpFirewall);
    RegistryWorld::get().natStarts.clear();
    PeerFacts desc;
    desc.uuid = c.uuid;
    desc.outsideIP = c.outside;
    desc.ownIP = "127.0.82.1";
    desc.nat = c.nat;
    desc.udpFirewall = c.peerUdpFirewall;
    NodeInformation* node = makePeer(desc);
    ASSERT_EQ(nm()->addNode(SRC, node, 255), 0) << c.uuid;
    EXPECT_EQ(RegistryWorld::get().natStarts.size(), c.starts ? 1u : 0u) << c.uuid;
    // A known node starts nothing again.
    RegistryWorld::get().natStarts.clear();
    nm()->addNode(SRC, node, 255);
    EXPECT_TRUE(RegistryWorld::get().natStarts.empty()) << c.uuid;
    node->release_ref();
  }
}

TEST_F(NodeManagerTest, ChecksWaitThirtySecondsAndSkipAcNodes) {
  ASSERT_EQ(add(0, 255), 0);  // front, time 0
  ASSERT_EQ(add(1, 4), 0);    // back, now
  std::vector<NodeSmartPt> out;
  nm()->getOcToCheckValid(SRC, 5, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].node()->getUUID(), peerName(0));
  zv::platform::advanceClock(30000);
  EXPECT_EQ(nm()->oc2ac(SRC, peerName(1).c_str()), 0);
  out.clear();
  nm()->getOcToCheckValid(SRC, 5, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].node()->getUUID(), peerName(0));
}

TEST_F(NodeManagerTest, UpdateOcTryPriMovesTheNodeByItsNewRole) {
  ASSERT_EQ(add(0, 9), 0);
  ASSERT_EQ(add(1, 8), 0);
  EXPECT_EQ(tryAc(1, false), std::vector<std::string>{peerName(1)});
  nm()->clearLastTryTime(SRC);
  nm()->updateOcTryPri(SRC, peerName(0).c_str(), 1);
  EXPECT_EQ(tryAc(2, false), (std::vector<std::string>{peerName(0), peerName(1)}));
}

TEST_F(NodeManagerTest, RegionPriorityAgainstTheLocalNode) {
  struct Case {
    const char* uuid;
    const char* outside;
    const char* mtn;
    unsigned int region;
    uint8_t pri;
  } cases[] = {
      {"same-ip", "127.0.77.10", "x", 9, 0}, {"same-both", "127.0.83.1", "mtn", 1, 0},
      {"same-mtn", "127.0.83.2", "mtn", 2, 1}, {"same-region", "127.0.83.3", "x", 1, 2},
      {"neither", "127.0.83.4", "x", 2, 3},
  };
  for (const Case& c : cases) {
    PeerFacts desc;
    desc.uuid = c.uuid;
    desc.outsideIP = c.outside;
    desc.ownIP = "127.0.83.99";
    desc.mtn = c.mtn;
    desc.region = c.region;
    ASSERT_EQ(addFacts(desc, 255), 0) << c.uuid;
    EXPECT_EQ(nm()->getMtnRegionPRI(SRC, c.uuid), c.pri) << c.uuid;
  }
  EXPECT_EQ(nm()->getMtnRegionPRI(SRC, "nobody"), 255);
  EXPECT_EQ(nm()->getMtnRegionPRI("no-source", "same-ip"), 255);
}

TEST_F(NodeManagerTest, UnknownSourcesCreateNothing) {
  std::vector<NodeSmartPt> out;
  nm()->getTracker(SRC, 3, false, out);
  nm()->getOcToTryAc(SRC, nullptr, 3, {}, true, out);
  nm()->clearLastTryTime(SRC);
  EXPECT_EQ(nm()->oc2ac(SRC, "x"), -1);
  EXPECT_EQ(nm()->getNodeSize(SRC), 0u);
  EXPECT_EQ(nm()->getNodeNotBeenACSize(SRC), 0u);
  EXPECT_TRUE(out.empty());
  // A null uuid is the "NA" source.
  PeerFacts desc;
  desc.uuid = "p";
  desc.outsideIP = "127.0.84.1";
  NodeSmartPt held;
  held.setNode(makePeer(desc), false);
  ASSERT_EQ(nm()->addNode(nullptr, held.node(), 255), 0);
  EXPECT_EQ(nm()->getNodeSize("NA"), 1u);
  nm()->removeSP("NA");
  EXPECT_EQ(nm()->getNodeSize("NA"), 0u);
}

}  // namespace

namespace {

TEST_F(NodeManagerTest, AddressesUseTheOwnAddressBehindASharedOutsideIP) {
  struct Case {
    const char* uuid;
    const char* outside;
    const char* own;
    const char* fromSource;  // getAllNodeAddr
    const char* fromOther;   // getOtherNodeAddr of 127.0.86.1
  } cases[] = {
      {"behind-local", "127.0.77.10", "127.0.86.50", "127.0.86.50", "127.0.86.50"},
      {"behind-other", "127.0.86.1", "127.0.86.51", "127.0.86.1", "127.0.86.51"},
      {"plain", "127.0.86.2", "127.0.86.52", "127.0.86.2", "127.0.86.2"},
  };
  for (const Case& c : cases) {
    PeerFacts desc;
    desc.uuid = c.uuid;
    desc.outsideIP = c.outside;
    desc.ownIP = c.own;
    ASSERT_EQ(addFacts(desc, 255), 0) << c.uuid;
  }
  std::vector<P2P::Network::Proto_Addr> fromSource, fromOther;
  nm()->getAllNodeAddr(SRC, fromSource);
  nm()->getOtherNodeAddr(intIP("127.0.86.1"), fromOther);
  std::set<uint32_t> gotSource, gotOther, wantSource, wantOther;
  for (auto& a : fromSource) gotSource.insert(a.getIntIP());
  for (auto& a : fromOther) gotOther.insert(a.getIntIP());
  for (const Case& c : cases) {
    wantSource.insert(intIP(c.fromSource));
    wantOther.insert(intIP(c.fromOther));
  }
  EXPECT_EQ(gotSource, wantSource);
  EXPECT_EQ(gotOther, wantOther);
}

TEST_F(NodeManagerTest, NodeInformationChangesReachEverySource) {
  std::vector<P2P::Network::Proto_Addr>& rs = RegistryWorld::get().rs;
  for (const char* src : {"src-1", "src-2"}) {
    PeerFacts desc;
    desc.uuid = "mover";
    desc.outsideIP = "127.0.87.1";
    ASSERT_EQ(addFacts(desc, 255, src), 0);
  }
  PeerFacts moved;
  moved.uuid = "mover";
  moved.outsideIP = "127.0.87.2";
  moved.region = 9;
  moved.nat = 3;
  NodeInformation* info = makePeer(moved);
  nm()->nodeInfoChanged(rs, info);
  nm()->saveRemoteUDPPort(rs, "mover", 4321);
  info->release_ref();
  for (const char* src : {"src-1", "src-2"}) {
    NodeSmartPt stored;
    ASSERT_EQ(nm()->getNode(src, "mover", stored), 0);
    EXPECT_EQ(stored.node()->getRemoteIntIP(rs), intIP("127.0.87.2")) << src;
    EXPECT_EQ(stored.node()->getRegionCode(rs), 9u) << src;
    EXPECT_EQ(stored.node()->getNATType(rs), 3) << src;
    EXPECT_EQ(stored.node()->getRemoteUDPPort(rs), 4321) << src;
    std::vector<uint32_t> ips;
    nm()->getExistedIP(src, {"mover", "nobody"}, ips);
    EXPECT_EQ(ips, std::vector<uint32_t>{intIP("127.0.87.2")}) << src;
  }
}

TEST_F(NodeManagerTest, FirewallTestersAreOpenNodesWithDistinctAddresses) {
  struct Case {
    const char* uuid;
    unsigned char nat;
    int udpFirewall;
    unsigned short port;
  } cases[] = {
      {"open-1", 0, 0, 5000}, {"nat-1", 1, 0, 5001}, {"fw", 0, 1, 5002},
      {"open-2", 0, 0, 5003}, {"open-3", 0, 0, 5004}, {"open-4", 0, 0, 5005},
  };
  for (const Case& c : cases) {
    PeerFacts desc;
    desc.uuid = c.uuid;
    desc.outsideIP = "127.0.88.1";
    desc.ownIP = "127.0.88.2";
    desc.nat = c.nat;
    desc.udpFirewall = c.udpFirewall;
    desc.udpPort = c.port;
    ASSERT_EQ(addFacts(desc, 255), 0) << c.uuid;
  }
  std::list<NodeInformation> testers;
  std::set<ACE_INET_Addr> seen;
  nm()->getFirewallTester(SRC, testers, seen);
  EXPECT_EQ(testers.size(), 3u);
  for (auto& n : testers) EXPECT_EQ(n.getUUID().compare(0, 5, "open-"), 0) << n.getUUID();
  // Addresses already seen are not offered again.
  std::list<NodeInformation> more;
  nm()->getFirewallTester(SRC, more, seen);
  EXPECT_EQ(more.size(), 1u);
}

}  // namespace

namespace {

// Which of a portal, a CDS node and a far plain node the OC choice takes.
TEST_F(NodeManagerTest, TheOCChoiceSkipsByNodeKindAndSourceState) {
  P2P::Switch::FloodSourcePoint* sp = zvtest::spTag(1);
  struct Case {
    const char* name;
    bool localPortal;
    bool mediaPlay;
    bool playActive;
    uint32_t bufferedMs;
    std::vector<std::string> chosen;
  } cases[] = {
      {"plain node", false, false, false, 0, {"cds", "portal", "far"}},
      {"portal node", true, false, false, 0, {"cds", "far"}},
      {"playing, urgent", false, true, true, 0, {"cds", "portal", "far"}},
      {"playing, 30 s buffered", false, true, true, 30000, {"portal", "far"}},
      {"media play, not playing", false, true, false, 30000, {"cds", "portal", "far"}},
  };
  for (const Case& c : cases) {
    nm()->removeSP(SRC);
    NodeInformation::instance()->setType(c.localPortal ? NodeInformation::TYPE_PORTAL : 0);
    RegistrySPFacts facts;
    facts.mediaPlay = c.mediaPlay;
    facts.playActive = c.playActive;
    facts.bufferedMs = c.bufferedMs;
    facts.byteRate = 1000;
    RegistryWorld::get().facts[sp] = facts;
    const struct {
      const char* uuid;
      unsigned char type;
      const char* mtn;
      uint8_t role;
    } peers[] = {{"cds", NodeInformation::TYPE_CDS, "mtn", 1},
                 {"portal", NodeInformation::TYPE_PORTAL, "mtn", 2},
                 {"far", 0, "elsewhere", 3}};
    for (int i = 0; i < 3; ++i) {
      PeerFacts desc;
      desc.uuid = peers[i].uuid;
      std::string ip = peerIP(i);
      desc.outsideIP = ip.c_str();
      desc.type = peers[i].type;
      desc.mtn = peers[i].mtn;
      desc.region = 5;
      ASSERT_EQ(addFacts(desc, peers[i].role), 0) << c.name;
    }
    std::vector<NodeSmartPt> out;
    nm()->getOcToTryAc(SRC, sp, 5, {}, false, out);
    std::vector<std::string> names;
    for (auto& n : out) names.push_back(n.node()->getUUID());
    EXPECT_EQ(names, c.chosen) << c.name;
  }
}

TEST_F(NodeManagerTest, APortalWithOneFreeLinkStopsAtTheFirstFarNode) {
  P2P::Switch::FloodSourcePoint* sp = zvtest::spTag(2);
  RegistrySPFacts seed;
  seed.roleState = 5;  // the whole free count
  RegistryWorld::get().facts[sp] = seed;
  NodeInformation::instance()->setType(NodeInformation::TYPE_PORTAL);
  for (uint32_t l = 1; l <= 44; ++l)
    ASSERT_EQ(ConnLinkManager::instance()->addCmdLink(SRC, sp, l, "", false, false, 1), 0);
  const struct {
    const char* uuid;
    const char* mtn;
    unsigned int region;
    uint8_t role;
  } peers[] = {{"near", "mtn", 1, 4}, {"same-mtn", "mtn", 2, 4}, {"far", "x", 2, 4}, {"after-far", "mtn", 1, 4},
               {"later", "mtn", 1, 5}};
  for (int i = 0; i < 5; ++i) {
    PeerFacts desc;
    desc.uuid = peers[i].uuid;
    std::string ip = peerIP(i);
    desc.outsideIP = ip.c_str();
    desc.mtn = peers[i].mtn;
    desc.region = peers[i].region;
    ASSERT_EQ(addFacts(desc, peers[i].role), 0);
  }
  std::vector<NodeSmartPt> out;
  nm()->getOcToTryAc(SRC, sp, 5, {}, false, out);
  std::vector<std::string> names;
  for (auto& n : out) names.push_back(n.node()->getUUID());
  // Keys: near and after-far (4,0,0), same-mtn (4,0,1), far (4,0,3), later (5,0,0).
  EXPECT_EQ(names, (std::vector<std::string>{"near", "after-far", "same-mtn"}));
}

TEST_F(NodeManagerTest, PortalNodesWait120s) {
  PeerFacts desc;
  desc.uuid = "portal";
  desc.outsideIP = "127.0.89.1";
  desc.type = NodeInformation::TYPE_PORTAL;
  ASSERT_EQ(addFacts(desc, 255), 0);
  EXPECT_EQ(tryAc(1, true).size(), 1u);
  zv::platform::advanceClock(119000);
  EXPECT_TRUE(tryAc(1, true).empty());
  zv::platform::advanceClock(1000);
  EXPECT_EQ(tryAc(1, true).size(), 1u);
}

// The real OC check of the switch controller decides who is offered.
TEST(NodeManagerOCCheckTest, AllocateOCAsksTheSwitchController) {
  zvtest::installRegistryWorld(true);
  std::vector<P2P::Network::Proto_Addr>& rs = RegistryWorld::get().rs;
  PeerFacts local;
  local.uuid = "local-node";
  local.outsideIP = "127.0.90.10";
  zvtest::describe(NodeInformation::instance(), local);
  PeerFacts desc;
  desc.uuid = "requester";
  desc.outsideIP = "127.0.90.20";
  NodeSmartPt requester;
  requester.setNode(makePeer(desc), false);
  const uint32_t step = 1000;
  const int c = P2P::Switch::SwitchController::checkOCValid(rs, step, 4, 0, 4, 100, 20000, requester.node(),
                                                            NodeInformation::instance());
  ASSERT_GE(c, 0);
  std::unordered_map<std::string, CmdLinkInfo*> links;
  std::multimap<uint32_t, NodeSmartPt> out;
  std::unordered_map<std::string, uint8_t> roles;
  NodeManager::instance()->allocateOC(SRC, requester.node(), 4, 30, 0, step, 4, 100, 20000, {}, links, out, roles);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out.begin()->first, static_cast<uint32_t>(c) * 65536 + ((255 - 100) / 5) * 256 + 0);
  EXPECT_EQ(out.begin()->second.node(), NodeInformation::instance());
  NodeSmartPt stored;
  EXPECT_EQ(NodeManager::instance()->getNode(SRC, "requester", stored), 0);
  // The local node is never offered to itself.
  out.clear();
  NodeManager::instance()->allocateOC(SRC, NodeInformation::instance(), 4, 30, 0, step, 4, 100, 20000, {}, links, out,
                                      roles);
  EXPECT_TRUE(out.empty());
}

TEST_F(NodeManagerTest, APlayPositionChangeClearsTheTriesOfTheSourcesPeers) {
  ASSERT_EQ(add(0), 0);
  EXPECT_EQ(tryAc(1, false).size(), 1u);
  EXPECT_TRUE(tryAc(1, false).empty());
  P2P::Switch::SourcePointAccess::instance()->clearLastTryTime(SRC);
  EXPECT_EQ(tryAc(1, false).size(), 1u);
}

}  // namespace
