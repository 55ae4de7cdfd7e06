/*
 * Exercises the per-source link registry through its singleton, together with the node, partner,
 * flow and version managers it works with. Tests first state facts about source points and nodes
 * in a fake registry world, then add command links and data links and compare return codes, counts
 * and free capability with worked-out figures. Links belong to a source id, and data links name
 * the command link they hang from, so a command link is set up first. Time-dependent results are
 * reached by advancing the platform clock. The last test runs the add, query and remove calls from
 * six threads at once.
 */
#include "Private_Switch/SourceController/ConnLinkManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "Private_Network/NodeInformation.h"
#include "Private_Network/NodeSmartPt.h"
#include "Private_Network/Source.h"
#include "Private_Switch/DistControl/DistController.h"
#include "Private_Switch/SourceController/DataFlowManager.h"
#include "Private_Switch/SourceController/LinkVerManager.h"
#include "Private_Switch/SourceController/NodeManager.h"
#include "Private_Switch/SourceController/PartnerManager.h"
#include "Private_Switch/SourceController/SourceStream.h"
#include "common/RegistryFixture.h"
#include "platform/Clock.h"

using P2P::Network::NodeInformation;
using P2P::Network::NodeSmartPt;
using P2P::Switch::ACTransferStatus;
using P2P::Switch::CmdLinkInfo;
using P2P::Switch::ConnLinkManager;
using P2P::Switch::DataFlowManager;
using P2P::Switch::LinkVerManager;
using P2P::Switch::NodeManager;
using P2P::Switch::PartnerManager;
using P2P::Switch::RegistrySPFacts;
using zvtest::PeerFacts;
using zvtest::RegistryWorld;
using zvtest::spTag;

namespace {

// Many tests reuse this id with low link numbers. A repeated link returns 1 rather than 0, so
// those tests need it to have no links left when they start.
const char* const SRC = "fedcba9876543210fedcba9876543210fedcba98";

// Holds no state of its own. The managers are process-wide singletons, and the fake world set up
// before each test supplies the facts they are asked about.
class ConnLinkManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zvtest::installRegistryWorld();
    PeerFacts local;
    local.uuid = "local-node";
    local.outsideIP = "127.0.85.10";
    zvtest::describe(NodeInformation::instance(), local);
  }

  ConnLinkManager* clm() { return ConnLinkManager::instance(); }

  // n links without a node, ids from first; every one must be admitted.
  void fill(const char* uuid, uint32_t first, uint32_t n, P2P::Switch::FloodSourcePoint* sp = nullptr) {
    // ASSERT_EQ needs a void function and, on failure, leaves only fill; the calling test runs on.
    // The last argument is the protocol version recorded for the link, and the empty string means
    // no node.
    for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(clm()->addCmdLink(uuid, sp, first + i, "", false, false, 1), 0) << i;
  }

  // Facts are keyed by the pointer value, so a test must pass the same spTag to the manager later.
  // No lock is taken, which suits only the single-threaded part of a test.
  void setFacts(P2P::Switch::FloodSourcePoint* sp, const RegistrySPFacts& f) {
    RegistryWorld::get().facts[sp] = f;
  }
};

// The relay figures fit 40 percent of the free places with the flag and 60 percent without: 35
// links of 45 leave 10, giving 4 and 6, and an empty source gives 18 and 27. A fixed portal has
// twice its child number, 2 * 5 = 10, plus one with the flag. The seed role has 45 - 40 = 5 either
// way.
TEST_F(ConnLinkManagerTest, FreeCapabilityTable) {
  RegistrySPFacts fixedPortal;
  fixedPortal.roleState = 3;
  fixedPortal.fixPortalChildNum = 5;
  setFacts(spTag(3), fixedPortal);
  RegistrySPFacts seed;
  seed.roleState = 5;
  setFacts(spTag(5), seed);
  // One row is a source, its number of existing links, its source point (null for a plain relay)
  // and the capability expected with and without the flag.
  struct Case {
    const char* uuid;
    uint32_t links;
    P2P::Switch::FloodSourcePoint* sp;
    uint8_t withFlag;
    uint8_t withoutFlag;
  } cases[] = {
      {"relay-45", 45, nullptr, 0, 0},
      {"relay-35", 35, nullptr, 4, 6},
      {"relay-0", 0, nullptr, 18, 27},
      {"portal-0", 0, spTag(3), 11, 10},
      {"portal-10", 10, spTag(3), 1, 0},
      {"seed-40", 40, spTag(5), 5, 5},
  };
  for (const Case& c : cases) {
    // Every row starts at link 1000, which works because links are counted per source and each row
    // has its own uuid.
    fill(c.uuid, 1000, c.links);
    EXPECT_EQ(clm()->getFreeCapability(c.uuid, c.sp, true), c.withFlag) << c.uuid;
    EXPECT_EQ(clm()->getFreeCapability(c.uuid, c.sp, false), c.withoutFlag) << c.uuid;
  }
}

// The limit is 2 * 5 = 10 links, and the sixth argument of addCmdLink opens one place more. Links
// 1 to 10 fill the portal, 11 gets in only with the flag, and 12 is refused even with it.
TEST_F(ConnLinkManagerTest, AFixedPortalAcceptsTwiceItsChildNumber) {
  RegistrySPFacts fixedPortal;
  fixedPortal.roleState = 3;
  fixedPortal.fixPortalChildNum = 5;
  setFacts(spTag(3), fixedPortal);
  fill(SRC, 1, 10, spTag(3));
  EXPECT_EQ(clm()->addCmdLink(SRC, spTag(3), 11, "", false, false, 1), -3201);
  EXPECT_EQ(clm()->addCmdLink(SRC, spTag(3), 11, "", false, true, 1), 0);
  EXPECT_EQ(clm()->addCmdLink(SRC, spTag(3), 12, "", false, true, 1), -3201);
  // A known link is answered with 1 before fullness matters: the source already has 11 links here,
  // yet the result is not -3201, and the count stays at 11.
  EXPECT_EQ(clm()->addCmdLink(SRC, spTag(3), 11, "", false, true, 1), 1);
  EXPECT_EQ(clm()->getCmdLinkSize(SRC, true), 11u);
}

TEST_F(ConnLinkManagerTest, CdsPeersAreAdmittedForFilesOnly) {
  PeerFacts desc;
  desc.uuid = "cds-peer";
  desc.outsideIP = "127.0.85.20";
  desc.type = NodeInformation::TYPE_CDS;
  NodeSmartPt cds;
  cds.setNode(zvtest::makePeer(desc), false);
  // The link calls below name the peer only by uuid, so the node with its CDS type is registered
  // first.
  ASSERT_EQ(NodeManager::instance()->addNode(SRC, cds.node(), 255), 0);
  RegistrySPFacts file;
  file.sourceValid = true;
  setFacts(spTag(1), file);
  RegistrySPFacts play = file;
  play.mediaPlay = true;
  setFacts(spTag(2), play);
  // Uses up all 45 relay places, so a later success can only come from the exception for CDS
  // peers, not from spare room.
  fill(SRC, 1, 45);
  ASSERT_EQ(clm()->getFreeCapability(SRC, spTag(1), false), 0);
  // The two source points differ only in mediaPlay. The same link and peer are refused for
  // playback and then admitted for the file, so the refusal must have left nothing behind, or the
  // second call would return 1.
  EXPECT_EQ(clm()->addCmdLink(SRC, spTag(2), 100, "cds-peer", false, false, 1), -3201);
  EXPECT_EQ(clm()->addCmdLink(SRC, spTag(1), 100, "cds-peer", false, false, 1), 0);
  uint32_t link = 0;
  EXPECT_EQ(clm()->getCmdLinkByNodeUUID(SRC, "cds-peer", link), 0);
  EXPECT_EQ(link, 100u);
  // Now it has a link it counts as AC.
  EXPECT_EQ(NodeManager::instance()->oc2ac(SRC, "cds-peer"), 0);
}

TEST_F(ConnLinkManagerTest, CdsFreeCapabilityIsCachedForOneSecond) {
  // Must come before the links are added: a plain relay is full at 45 links, and each source below
  // takes 58.
  NodeInformation::instance()->setType(NodeInformation::TYPE_CDS);
  // The default of "Dist"/"MAXCONNNODE" on a CDS node.
  P2P::Switch::testing::setMaxConnNode(300);
  // Relay role states get 255 on a CDS node; the seed role the CDS figure.
  RegistrySPFacts seed;
  seed.roleState = 6;
  setFacts(spTag(6), seed);
  for (int s = 0; s < 5; ++s) {
    std::string uuid = "source-" + std::to_string(s);
    fill(uuid.c_str(), 1, 58);
  }
  // 5 * 58 = 290 links over all sources leave 300 - 290 = 10. SRC itself has no links, so the
  // figure is for the whole node and not for one source.
  EXPECT_EQ(clm()->getFreeCapability(SRC, spTag(6), false), 10);
  EXPECT_EQ(clm()->getFreeCapability(SRC, nullptr, false), 255);
  // Brings the total to 295, but the cached 10 is still returned until more than a second has
  // passed; then 300 - 295 = 5.
  fill("source-0", 100, 5);
  EXPECT_EQ(clm()->getCDSFC(), 10);
  zv::platform::advanceClock(1100);
  EXPECT_EQ(clm()->getCDSFC(), 5);
  // Now 305 links stand against a limit of 300, and the result stops at 0 instead of going
  // negative.
  fill("source-1", 100, 10);
  zv::platform::advanceClock(1100);
  EXPECT_EQ(clm()->getCDSFC(), 0);
  // Kicked links do not count.
  for (uint32_t l = 1; l <= 58; ++l) clm()->setKickForTesting("source-2", l, 1);
  zv::platform::advanceClock(1100);
  // Kicking the 58 links of source-2 leaves 305 - 58 = 247 that count, so 300 - 247 = 53.
  EXPECT_EQ(clm()->getCDSFC(), 53);
  for (int s = 0; s < 5; ++s) clm()->removeSP(("source-" + std::to_string(s)).c_str());
  zv::platform::advanceClock(1100);
  // With every source dropped 300 places are free, but the figure is capped at 255, the largest
  // value of a uint8_t.
  EXPECT_EQ(clm()->getCDSFC(), 255);
}

// Link 502 is not among the alive links, so the whole batch gives -3205 and 501 is not kept
// either, although it is alive. The same call without 502 then succeeds.
TEST_F(ConnLinkManagerTest, DataLinksAreAdmittedAllOrNone) {
  RegistryWorld& w = RegistryWorld::get();
  w.aliveLinks = {501, 503};
  fill(SRC, 1, 1);
  PeerFacts desc;
  desc.uuid = "peer";
  desc.outsideIP = "127.0.85.30";
  NodeSmartPt peer;
  peer.setNode(zvtest::makePeer(desc), false);
  EXPECT_EQ(clm()->addDataLink(SRC, {501, 502, 503}, 1, peer.node(), 2), -3205);
  EXPECT_EQ(clm()->getDataLinkSize(SRC), 0u);
  ACTransferStatus status;
  EXPECT_EQ(clm()->getDataLinkStatus(SRC, 501, status), -1);

  EXPECT_EQ(clm()->addDataLink(SRC, {501, 503}, 1, peer.node(), 2), 0);
  EXPECT_EQ(clm()->getDataLinkSize(SRC), 2u);
  ASSERT_EQ(clm()->getDataLinkStatus(SRC, 503, status), 0);
  EXPECT_EQ(status.cmdLinkId, 1u);
  // A new data link starts with fixed transfer figures: 1000 ms, a window of 1 and no smoothed
  // round trip yet.
  EXPECT_EQ(status.timeMs, 1000u);
  EXPECT_EQ(status.cwnd, 1);
  EXPECT_EQ(status.srttp, 0);
  EXPECT_EQ(clm()->addDataLink(SRC, {503}, 1, peer.node(), 2), 1);

  NodeSmartPt node;
  uint32_t type = 0;
  // This overload removes one link and hands back its node and type through the last two
  // arguments; the one taking a list only returns a code.
  EXPECT_EQ(clm()->removeDataLink(SRC, 503, 1, node, type), 0);
  ASSERT_NE(node.node(), nullptr);
  EXPECT_EQ(node.node()->getUUID(), "peer");
  EXPECT_EQ(type, 2u);
  EXPECT_EQ(clm()->removeDataLink(SRC, {501}), 0);
  EXPECT_EQ(clm()->getDataLinkSize(SRC), 0u);
}

// The boolean of the size and query calls says whether kicked links are included. The size without
// them is a difference of two counts, and the kick list may name links the source does not have.
TEST_F(ConnLinkManagerTest, CmdLinkSizeWithoutKickedLinksNeverGoesBelowZero) {
  fill(SRC, 1, 2);
  clm()->setKickForTesting(SRC, 1, 1);
  EXPECT_EQ(clm()->getCmdLinkSize(SRC, false), 1u);
  std::string node;
  clm()->removeCmdLink(SRC, 2, node);
  // Links 40 and 41 were never added. One link remains against three kicks, and 1 - 3 in unsigned
  // arithmetic would wrap to a huge number, so the result is held at 0.
  clm()->setKickForTesting(SRC, 40, 1);
  clm()->setKickForTesting(SRC, 41, 1);
  EXPECT_EQ(clm()->getKickLinkSize(SRC), 3u);
  EXPECT_EQ(clm()->getCmdLinkSize(SRC, true), 1u);
  EXPECT_EQ(clm()->getCmdLinkSize(SRC, false), 0u);
  CmdLinkInfo info;
  EXPECT_EQ(clm()->getCmdLinkInfo(SRC, 1, false, info), -1);
  EXPECT_EQ(clm()->getCmdLinkInfo(SRC, 1, true, info), 0);
  std::vector<uint32_t> links;
  clm()->getAllCmdLink(SRC, false, links);
  EXPECT_TRUE(links.empty());
}

TEST_F(ConnLinkManagerTest, UnknownSourcesCreateNothing) {
  const char* none = "no-such-source";
  std::string text;
  uint32_t link = 0;
  CmdLinkInfo info;
  ACTransferStatus status;
  NodeSmartPt node;
  uint32_t type = 0;
  EXPECT_EQ(clm()->removeCmdLink(none, 1, text), -1);
  EXPECT_EQ(clm()->removeDataLink(none, 1, 1, node, type), -1);
  EXPECT_EQ(clm()->removeDataLink(none, std::vector<uint32_t>{1}), -1);
  EXPECT_EQ(clm()->getCmdLinkInfo(none, 1, true, info), -1);
  EXPECT_EQ(clm()->getCmdLinkNodeUUID(none, 1, text), -1);
  EXPECT_EQ(clm()->getCmdLinkByNodeUUID(none, "n", link), -1);
  EXPECT_EQ(clm()->getDataLinkStatus(none, 1, status), -1);
  EXPECT_EQ(clm()->getCmdLinkSize(none, true), 0u);
  EXPECT_EQ(clm()->getDataLinkSize(none), 0u);
  EXPECT_EQ(clm()->getKickLinkSize(none), 0u);
  EXPECT_FALSE(clm()->isPortalOrCdsChild(none, nullptr));
  std::vector<uint32_t> links;
  clm()->getAllCmdLink(none, true, links);
  EXPECT_TRUE(links.empty());
  // Null here shows that none of the calls above made a registry for the source as a side effect;
  // once one exists, the same call returns a manager.
  EXPECT_EQ(clm()->getPartnerManager(none), nullptr);
  // A statement of changes is still taken over and freed.
  std::unordered_map<uint32_t, ACTransferStatus*> changed{{1, new ACTransferStatus()}};
  clm()->saveChangedDataLinkStatus(none, {1}, changed);
  EXPECT_TRUE(changed.empty());
  // The free capability makes the registry.
  EXPECT_EQ(clm()->getFreeCapability(none, nullptr, false), 27);
  PartnerManager* pm = clm()->getPartnerManager(none);
  ASSERT_NE(pm, nullptr);
  EXPECT_EQ(pm->getUUID(), none);
  clm()->removeSP(none);
  // The caller's reference outlives the registry.
  pm->release();
}

// Three links cover the combinations: 7 has a node and was opened here, 8 has a node but was not,
// and 9 was opened here without a node.
TEST_F(ConnLinkManagerTest, QueriesOfTheCommandLinks) {
  ASSERT_EQ(clm()->addCmdLink(SRC, nullptr, 7, "n7", true, false, 1), 0);
  ASSERT_EQ(clm()->addCmdLink(SRC, nullptr, 8, "n8", false, false, 1), 0);
  ASSERT_EQ(clm()->addCmdLink(SRC, nullptr, 9, "", true, false, 1), 0);
  CmdLinkInfo info;
  ASSERT_EQ(clm()->getCmdLinkInfo(SRC, 7, true, info), 0);
  EXPECT_EQ(info.linkId, 7u);
  EXPECT_EQ(info.openedHere, 1);
  EXPECT_EQ(info.regionPriority, 255);  // not a known node
  clm()->updateNodeMtnRegionPri(SRC, "n7", 2);
  ASSERT_EQ(clm()->getCmdLinkInfo(SRC, 7, true, info), 0);
  EXPECT_EQ(info.regionPriority, 2);

  std::vector<uint32_t> active;
  std::vector<std::string> nodes;
  clm()->getAllActiveLink(SRC, active, nodes);
  // Links 7 and 9, the two opened here; having no node does not keep 9 out.
  EXPECT_EQ(active.size(), 2u);

  std::map<uint32_t, uint8_t> byNode;
  clm()->getCmdLinkByNodeUUID(SRC, {"n7", "n8", "n9"}, byNode);
  // A node without a link, such as n9, is left out of the result and gets no placeholder entry.
  EXPECT_EQ(byNode, (std::map<uint32_t, uint8_t>{{7, 0}, {8, 0}}));

  std::unordered_map<std::string, CmdLinkInfo*> nodeInfo;
  std::vector<uint32_t> linkIds;
  clm()->getAllNodeLinkInfo(SRC, true, nodeInfo, &linkIds);
  // Keyed by node uuid, so link 9 is missing here, while the map by link id below holds all three.
  EXPECT_EQ(nodeInfo.size(), 2u);
  EXPECT_EQ(linkIds.size(), 2u);
  // The caller owns the CmdLinkInfo objects in both maps and has to delete them.
  for (auto& e : nodeInfo) delete e.second;
  std::map<uint32_t, CmdLinkInfo*> all;
  clm()->getAllCmdLinkInfo(SRC, true, all);
  EXPECT_EQ(all.size(), 3u);
  for (auto& e : all) delete e.second;

  std::string node;
  EXPECT_EQ(clm()->getCmdLinkNodeUUID(SRC, 8, node), 0);
  EXPECT_EQ(node, "n8");
  // Emptied so that the next n8 can only have been written by removeCmdLink.
  node.clear();
  clm()->removeCmdLink(SRC, 8, node);
  EXPECT_EQ(node, "n8");
  uint32_t link = 0;
  EXPECT_EQ(clm()->getCmdLinkByNodeUUID(SRC, "n8", link), -1);
}

TEST_F(ConnLinkManagerTest, PortalOrCdsChildFollowsTheFixPoSLinksAndTheBuffer) {
  RegistrySPFacts live;
  live.bufferKind = 1;
  setFacts(spTag(1), live);
  RegistrySPFacts onDemand;
  onDemand.bufferKind = 2;
  setFacts(spTag(2), onDemand);
  fill(SRC, 1, 2);
  EXPECT_FALSE(clm()->isPortalOrCdsChild(SRC, spTag(2)));
  clm()->setFixPoSForTesting(SRC, 2);
  EXPECT_TRUE(clm()->isPortalOrCdsChild(SRC, spTag(2)));
  // A live buffer needs the FixPoS link among its partners, and there are none yet.
  EXPECT_FALSE(clm()->isPortalOrCdsChild(SRC, spTag(1)));
  // No source point of the source: false.
  EXPECT_FALSE(clm()->isPortalOrCdsChild(SRC, nullptr));
  // With a null source point the facts are found by source uuid, so the same question now gives
  // true.
  RegistryWorld::get().factsByUuid[SRC] = onDemand;
  EXPECT_TRUE(clm()->isPortalOrCdsChild(SRC, nullptr));
  std::map<uint32_t, uint8_t> fixed;
  clm()->getAllCmdFixPoSLink(SRC, fixed);
  EXPECT_EQ(fixed.size(), 1u);
  std::string node;
  clm()->removeCmdLink(SRC, 2, node);
  // Link 1 is still there, but the FixPoS mark went away with link 2.
  EXPECT_FALSE(clm()->isPortalOrCdsChild(SRC, spTag(2)));
}

// Three nodes are known and two have links, so two are connected and one is backup. Removing a
// link moves its node back to backup, giving 1 and 2, because the node itself stays registered.
TEST_F(ConnLinkManagerTest, ASourceStreamsStatisticsShowTheLinkAndNodeCounts) {
  for (int i = 0; i < 3; ++i) {
    PeerFacts desc;
    desc.uuid = zvtest::peerName(i);
    // Kept in a named string so that the c_str() pointer stays valid through the makePeer call.
    std::string ip = zvtest::peerIP(i);
    desc.outsideIP = ip.c_str();
    NodeSmartPt held;
    held.setNode(zvtest::makePeer(desc), false);
    ASSERT_EQ(NodeManager::instance()->addNode(SRC, held.node(), 255), 0);
  }
  ASSERT_EQ(clm()->addCmdLink(SRC, nullptr, 1, zvtest::peerName(0).c_str(), true, false, 1), 0);
  ASSERT_EQ(clm()->addCmdLink(SRC, nullptr, 2, zvtest::peerName(1).c_str(), true, false, 1), 0);
  SourceStream* stream = new SourceStream();
  P2P::Network::Source source;
  source.setUUID(SRC);
  stream->setSource(source);
  EXPECT_EQ(stream->getConnectNum(), 2u);
  EXPECT_EQ(stream->getBackupConnS(), 1u);
  std::string node;
  clm()->removeCmdLink(SRC, 2, node);
  EXPECT_EQ(stream->getConnectNum(), 1u);
  EXPECT_EQ(stream->getBackupConnS(), 2u);
  stream->release();
}

namespace {
// The cycles of a long period, so the real milliseconds round away.
void nextFlowCycle(DataFlowManager& flow) {
  zv::platform::advanceClock(1000000);
  flow.doSpeedStat();
}
}  // namespace

TEST_F(ConnLinkManagerTest, ClearingTheSpeedsOfLinkZeroClearsEveryCommandLinkOfTheSource) {
  fill(SRC, 1, 2);
  DataFlowManager flow;
  flow.doSpeedStat();
  for (uint32_t link : {1u, 2u, 3u}) flow.saveOutFlow(SRC, 10 + link, link, 1);
  nextFlowCycle(flow);
  // 3,072,500 over 1000 seconds and divided by 1024 gives 3. The extra 500 keep the quotient from
  // falling to 2 when the period runs up to about 160 ms long.
  for (uint32_t link : {1u, 2u, 3u}) flow.saveOutFlow(SRC, 10 + link, link, 3 * 1024 * 1000 + 500);
  nextFlowCycle(flow);
  ASSERT_EQ(flow.getCmdLinkStatSpeed(1).outSpeed, 3u);
  // Link 0 stands for all command links that the connection manager lists for the source. Link 3
  // carried flow under the same uuid but was never added there, so it keeps its speed.
  flow.clearCmdLinkStatSpeed(SRC, false, 0);
  EXPECT_EQ(flow.getCmdLinkStatSpeed(1).outSpeed, 0u);
  EXPECT_EQ(flow.getCmdLinkStatSpeed(2).outSpeed, 0u);
  EXPECT_EQ(flow.getCmdLinkStatSpeed(3).outSpeed, 3u);  // not a link of the source
}

// Command and data links share one version table keyed by link id. Removing a link takes its entry
// out, and an id without an entry reads as 0.
TEST_F(ConnLinkManagerTest, LinksRecordTheirPeersProtocolVersion) {
  RegistryWorld::get().aliveLinks = {600};
  LinkVerManager* versions = LinkVerManager::instance();
  ASSERT_EQ(clm()->addCmdLink(SRC, nullptr, 5, "n5", true, false, 7), 0);
  ASSERT_EQ(clm()->addDataLink(SRC, {600}, 5, nullptr, 8), 0);
  EXPECT_EQ(versions->getLinkVer(5), 7u);
  EXPECT_EQ(versions->getLinkVer(600), 8u);
  NodeSmartPt node;
  uint32_t type = 0;
  clm()->removeDataLink(SRC, 600, 5, node, type);
  std::string uuid;
  clm()->removeCmdLink(SRC, 5, uuid);
  EXPECT_EQ(versions->getLinkVer(5), 0u);
  EXPECT_EQ(versions->getLinkVer(600), 0u);
}

// Links come and go on shared sources while sources are dropped.
TEST_F(ConnLinkManagerTest, StressAddRemoveAndRemoveSPFromSeveralThreads) {
  const char* sources[] = {"stress-a", "stress-b", "stress-c"};
  {
    // Data links are admitted only if alive. The threads use 10000 + t * 60 + 0 to 59, at most
    // 10359, which this range covers.
    std::lock_guard<std::mutex> g(RegistryWorld::get().lock);
    for (uint32_t l = 10000; l < 10400; ++l) RegistryWorld::get().aliveLinks.insert(l);
  }
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    // Each thread keeps its own link and node ids, while the three sources are shared. Thread 2 in
    // round 53 uses stress-b, command link 2004, node-2-3 and data link 10173. Return codes are
    // ignored, as another thread may drop the source between two calls.
    threads.emplace_back([&, t] {
      uint32_t round = 0;
      std::vector<NodeSmartPt> peers;
      for (int i = 0; i < 50; ++i) {
        PeerFacts desc;
        desc.uuid = "node-" + std::to_string(t) + "-" + std::to_string(i);
        std::string ip = zvtest::peerIP(t * 50 + i);
        desc.outsideIP = ip.c_str();
        NodeSmartPt held;
        held.setNode(zvtest::makePeer(desc), false);
        peers.push_back(held);
      }
      while (!stop.load()) {
        const char* src = sources[(t + round) % 3];
        uint32_t cmd = 1 + (t * 1000) + (round % 50);
        std::string node = "node-" + std::to_string(t) + "-" + std::to_string(round % 50);
        NodeManager::instance()->addNode(src, peers[round % 50].node(), 255);
        clm()->addCmdLink(src, nullptr, cmd, node.c_str(), true, (round & 1) != 0, 1);
        uint32_t data = 10000 + t * 60 + (round % 60);
        clm()->addDataLink(src, {data}, cmd, NodeInformation::instance(), 1);
        clm()->getCmdLinkSize(src, false);
        std::vector<uint32_t> links;
        clm()->getAllCmdLink(src, true, links);
        PartnerManager* pm = clm()->getPartnerManager(src);
        // The manager comes with a reference for the caller, to be released each round; null is
        // normal when the source has just been dropped.
        if (pm != nullptr) pm->release();
        NodeSmartPt peer;
        uint32_t type = 0;
        clm()->removeDataLink(src, data, cmd, peer, type);
        std::string out;
        clm()->removeCmdLink(src, cmd, out);
        // Two threads drop shared state on different rhythms: thread 0 the links of a source,
        // thread 1 its nodes, so the two registries are out of step at times.
        if (t == 0 && round % 40 == 0) clm()->removeSP(sources[round % 3]);
        if (t == 1 && round % 25 == 0) NodeManager::instance()->removeSP(sources[round % 3]);
        ++round;
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  stop.store(true);
  for (auto& th : threads) th.join();
  // Only after all threads have joined can no link be added again, so the sizes checked next must
  // be 0.
  for (const char* s : sources) clm()->removeSP(s);
  for (const char* s : sources) EXPECT_EQ(clm()->getCmdLinkSize(s, true), 0u);
}

}  // namespace
