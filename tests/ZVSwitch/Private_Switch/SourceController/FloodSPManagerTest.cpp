// The source-point table and the source points it builds: handles and use
// counts, streams handed out, seed upload times, role changes running the
// parts, a stuck part beside the table's lock, and the stop's order.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "Private_Switch/SourceController/FloodSPManager.h"
#include "Private_Switch/SourceController/FloodSPSmartPt.h"
#include "Private_Switch/SourceController/FloodSourcePoint.h"
#include "Private_Switch/SourceController/MetaData.h"
#include "Private_Switch/SourceController/SourceStream.h"
#include "Private_Switch/SourceController/RegistrySeam.h"
#include "Private_Switch/SourceController/SourcePointAccess.h"
#include "common/SourcePointNode.h"

namespace sw = P2P::Switch;
using sw::FloodSourcePoint;
using zvtest::waitFor;

namespace {

// kA and kB become file sources in SetUp. kUnknown is never added, so it stands for a uuid that
// lookups miss and createSP refuses.
const char kA[] = "0123456789abcdef0123456789abcdef01234567";
const char kB[] = "1123456789abcdef0123456789abcdef01234567";
const char kUnknown[] = "9123456789abcdef0123456789abcdef01234567";

sw::FloodSPManager* manager() { return sw::FloodSPManager::instance(); }

class FloodSPManagerTest : public ::testing::Test {
 protected:
  // A failed ASSERT here makes gtest skip the test body, so no test runs on a half-built node. The
  // last argument of fileSource comes back as the stream's step: 4096 for kA.
  void SetUp() override {
    ASSERT_TRUE(node.switchUp);
    ASSERT_TRUE(node.foldersUp);
    ASSERT_TRUE(node.add(zvtest::fileSource(kA, 100000, 4096)));
    ASSERT_TRUE(node.add(zvtest::fileSource(kB, 50000, 2048)));
  }
  // Runs before the fixture's members are destroyed, so source points a test leaves running are
  // stopped while node and build still exist.
  void TearDown() override { sw::DistSPStartStopManager::instance()->fini(); }
  // createSP of a file source point with role code role.
  int create(const char* uuid, int role = 4) {
    std::vector<MetaData> metas;
    return manager()->createSP(uuid, 0, 0, role, 0, metas, 0, 0);
  }
  // Stops uuid's source point and gives back its table use.
  void stopAndRelease(const char* uuid) {
    // The order matters: a release drops the table entry only once the source point is stopped. An
    // unknown uuid is silently skipped.
    sw::FloodSPSmartPt sp;
    if (manager()->getSP(uuid, sp) != 0) return;
    sp->stop();
    manager()->releaseSP(uuid, false);
  }

  zvtest::SourcePointNode node;
  // Outlives the source points, which TearDown stops.
  zvtest::CountingBuild build;
};

TEST_F(FloodSPManagerTest, AnUnknownUuidGivesMinusOneAndAnEmptyHandle) {
  sw::FloodSPSmartPt handle;
  EXPECT_EQ(manager()->getSP(kUnknown, handle), -1);
  EXPECT_TRUE(handle.empty());
  EXPECT_FALSE(manager()->isSPExisted(kUnknown));
}

TEST_F(FloodSPManagerTest, CreateStartsOnceAndTheTaskRunsOnThePool) {
  EXPECT_EQ(create(kA), 0);
  // A second create of the same uuid answers 1 instead of 0 and adds no second entry, so the count
  // below stays 1.
  EXPECT_EQ(create(kA), 1);
  EXPECT_EQ(manager()->getSPCount(), 1u);
  sw::FloodSPSmartPt sp;
  ASSERT_EQ(manager()->getSP(kA, sp), 0);
  EXPECT_EQ(sp->getState(), FloodSourcePoint::STATE_RUNNING);
  EXPECT_EQ(sp->getRoleState(), 4);
  ASSERT_NE(sp->getPlay(), nullptr);
  EXPECT_EQ(sp->getPlay()->getSourceStream()->getSource().getStep(), 4096u);
  // Each step gated by its own period: the data download every tick, the
  // play part every other; while no peer is linked the server contact
  // runs every tick too, so its answers are taken up at once.
  ASSERT_TRUE(waitFor([&] { return sp->getStepRuns(FloodSourcePoint::STEP_DATA_DOWNLOAD) >= 6; }));
  EXPECT_LT(sp->getStepRuns(FloodSourcePoint::STEP_PLAY), sp->getStepRuns(FloodSourcePoint::STEP_DATA_DOWNLOAD));
  // The task keeps ticking while the two counters are read, so the server count may trail by one:
  // with 6 downloads, 5 server runs still pass.
  EXPECT_GE(sp->getStepRuns(FloodSourcePoint::STEP_SERVER) + 1, sp->getStepRuns(FloodSourcePoint::STEP_DATA_DOWNLOAD));
  std::list<std::string> uuids;
  manager()->getAllSPUUID(uuids);
  EXPECT_EQ(uuids, std::list<std::string>({kA}));
  // A failed create gives a negative code and must leave no entry behind.
  EXPECT_LT(create(kUnknown), 0);
  EXPECT_FALSE(manager()->isSPExisted(kUnknown));
}

TEST_F(FloodSPManagerTest, ExtraReleasesAreHarmlessAndOnlyAStoppedSourcePointLeaves) {
  ASSERT_EQ(create(kA), 0);
  sw::FloodSPSmartPt held;
  ASSERT_EQ(manager()->getSP(kA, held), 0);
  // createSP and getSP can account for at most two uses, so three releases go past the count. The
  // flag runs true, false, true, which covers both values.
  for (int i = 0; i < 3; ++i) manager()->releaseSP(kA, i % 2 == 0);
  // Count 0, still running: it stays, and the holder's handle stays good.
  EXPECT_TRUE(manager()->isSPExisted(kA));
  EXPECT_EQ(held->getState(), FloodSourcePoint::STATE_RUNNING);
  // Stopping alone does not remove the entry; the next release does. The release after that meets
  // a uuid already gone and must do nothing.
  held->stop();
  EXPECT_EQ(held->getState(), FloodSourcePoint::STATE_STOPPED);
  EXPECT_TRUE(manager()->isSPExisted(kA));
  manager()->releaseSP(kA, true);
  manager()->releaseSP(kA, true);
  EXPECT_FALSE(manager()->isSPExisted(kA));
  // The handle keeps the source point alive after the table has dropped it.
  EXPECT_EQ(held->getUUID(), kA);
}

TEST_F(FloodSPManagerTest, StreamsHandedOutGoBackToTheirCounts) {
  ASSERT_EQ(create(kA), 0);
  ASSERT_EQ(create(kB), 0);
  // The counts are compared with a baseline, because the source point's own parts may hold uses of
  // the stream too.
  std::map<std::string, unsigned short> before;
  for (const char* uuid : {kA, kB}) {
    sw::FloodSPSmartPt sp;
    ASSERT_EQ(manager()->getSP(uuid, sp), 0);
    before[uuid] = sp->getPlay()->getSourceStream()->ref_count();
  }
  std::map<std::string, SourceStream*> streams;
  manager()->getAllSourceStream(streams);
  ASSERT_EQ(streams.size(), 2u);
  for (auto& s : streams) {
    EXPECT_EQ(s.second->getSource().getUUID(), s.first);
    // Each stream is handed out with one use added for the caller, who must release it exactly
    // once, as the loop below does.
    EXPECT_EQ(s.second->ref_count(), before[s.first] + 1);
  }
  for (auto& s : streams) s.second->release();
  for (const char* uuid : {kA, kB}) {
    sw::FloodSPSmartPt sp;
    ASSERT_EQ(manager()->getSP(uuid, sp), 0);
    EXPECT_EQ(sp->getPlay()->getSourceStream()->ref_count(), before[uuid]);
  }
}

TEST_F(FloodSPManagerTest, SeedUploadTimesListOnlySeedRoles) {
  // Must come before createSP, since the parts are made while the source point is built.
  zvtest::useCountingParts(build);
  ASSERT_EQ(create(kA, 4), 0);
  ASSERT_EQ(create(kB, 5), 0);
  std::list<std::pair<std::string, ACE_Time_Value> > uploads;
  manager()->getSeedUploadTime(uploads);
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads.front().first, kB);
  sw::FloodSPSmartPt a;
  ASSERT_EQ(manager()->getSP(kA, a), 0);
  // Role 4 was left out of the list and role 5 was in it. Moving kA to 6 brings it in, so the list
  // follows the current role, not the one given at creation.
  a->getRoleSwitch()->setRoleState(6);
  uploads.clear();
  manager()->getSeedUploadTime(uploads);
  EXPECT_EQ(uploads.size(), 2u);
}

TEST_F(FloodSPManagerTest, RoleChangesStopAndStartTheDownloadParts) {
  zvtest::useCountingParts(build);
  ASSERT_EQ(create(kA, 4), 0);
  // take() also empties the record, so each later check sees only the events since the previous
  // one.
  EXPECT_EQ(build.counts.take(), std::vector<std::string>({"index start", "download start"}));
  sw::FloodSPSmartPt sp;
  ASSERT_EQ(manager()->getSP(kA, sp), 0);
  sw::FloodSPRoleSwitch* role = sp->getRoleSwitch();
  EXPECT_TRUE(role->isDownloadRole());
  role->setRoleState(6);
  EXPECT_FALSE(role->isDownloadRole());
  // Parts stop in the reverse of their start order: index starts first and stops last.
  EXPECT_EQ(build.counts.take(), std::vector<std::string>({"download stop", "index stop"}));
  // Setting the role it already has must not stop or restart anything.
  role->setRoleState(6);
  EXPECT_TRUE(build.counts.take().empty());
  role->setRoleState(4);
  EXPECT_EQ(build.counts.take(), std::vector<std::string>({"index start", "download start"}));
  EXPECT_FALSE(role->isPortalRole());
}

TEST_F(FloodSPManagerTest, ASeedStartsWithItsDownloadPartsStopped) {
  zvtest::useCountingParts(build);
  ASSERT_EQ(create(kA, 5), 0);
  EXPECT_TRUE(build.counts.take().empty());
  sw::FloodSPSmartPt sp;
  ASSERT_EQ(manager()->getSP(kA, sp), 0);
  sp->getRoleSwitch()->setRoleState(4);
  EXPECT_EQ(build.counts.take(), std::vector<std::string>({"index start", "download start"}));
}

TEST_F(FloodSPManagerTest, AStuckPartDoesNotHoldTheTable) {
  zvtest::GatedConnection* gate = new zvtest::GatedConnection();
  gate->open = false;
  bool handed = false;
  // Only the first connection built is the gate. Later calls get nullptr, so kB cannot end up
  // waiting on the same gate.
  build.connection = [gate, &handed]() -> sw::FloodSPConnectionBase* {
    if (handed) return nullptr;
    handed = true;
    return gate;
  };
  zvtest::useCountingParts(build);
  ASSERT_EQ(create(kA), 0);
  // Go on only when a thread is really waiting in the gate; otherwise the table would be tried
  // before anything is stuck.
  ASSERT_TRUE(waitFor([&] {
    std::lock_guard<std::mutex> g(gate->lock);
    return gate->waiting;
  }));
  bool found = false;
  // If the stuck part held the table's lock, getSP or createSP would block here and join would
  // never return. The join also makes found safe to read afterwards.
  std::thread other([&] {
    sw::FloodSPSmartPt sp;
    found = manager()->getSP(kA, sp) == 0;
    std::vector<MetaData> metas;
    manager()->createSP(kB, 0, 0, 4, 0, metas, 0, 0);
  });
  other.join();
  EXPECT_TRUE(found);
  EXPECT_TRUE(manager()->isSPExisted(kB));
  // Opened before the stop, so that the stuck part can finish.
  gate->openGate();
  stopAndRelease(kA);
  EXPECT_FALSE(manager()->isSPExisted(kA));
}

// Global because the recorder is a plain function pointer and cannot capture a local.
std::vector<std::string> g_fini;
void recordFini(const char* registry, const std::string& uuid) { g_fini.push_back(std::string(registry) + " " + uuid); }

TEST_F(FloodSPManagerTest, StopRemovesTheSourceFromTheRegistriesInOrder) {
  ASSERT_EQ(create(kA), 0);
  sw::testing::setFiniRecorder(&recordFini);
  sw::FloodSPSmartPt sp;
  ASSERT_EQ(manager()->getSP(kA, sp), 0);
  sp->stop();
  // The second stop must add nothing: the expected list names each registry once.
  sp->stop();
  // Cleared before TearDown, so that its stops are not recorded.
  sw::testing::setFiniRecorder(nullptr);
  const std::string a(kA);
  EXPECT_EQ(g_fini, std::vector<std::string>({"NodeManager " + a, "FloodLinkRelation " + a, "ConnLinkManager " + a,
                                              "DataFlowManager " + a}));
  EXPECT_EQ(sp->getState(), FloodSourcePoint::STATE_STOPPED);
  const unsigned int runs = sp->getStepRuns(FloodSourcePoint::STEP_DATA_DOWNLOAD);
  zv::platform::sleepMs(200);
  // An unchanged count over 200 ms shows that the task no longer ticks.
  EXPECT_EQ(sp->getStepRuns(FloodSourcePoint::STEP_DATA_DOWNLOAD), runs);
}

}  // namespace

namespace {

TEST_F(FloodSPManagerTest, TheAccessOfTheOtherPartsReadsTheSourcePoint) {
  zvtest::useCountingParts(build);
  ASSERT_EQ(create(kA, 5), 0);
  sw::SourcePointAccess* access = sw::SourcePointAccess::instance();
  sw::SourcePointAccess::Facts facts;
  EXPECT_FALSE(access->getFacts(kUnknown, facts));
  ASSERT_TRUE(access->getFacts(kA, facts));
  EXPECT_EQ(facts.roleCode, 5);
  EXPECT_EQ(facts.roleState, 5);
  EXPECT_TRUE(facts.hasDataDownload);
  ASSERT_NE(access->getStream(kA), nullptr);
  EXPECT_EQ(access->getStream(kA)->getSource().getUUID(), kA);
  // Starts as true so that the false below proves the call wrote it. wasSet reports the mark as it
  // was before the call: false first, then true.
  bool wasSet = true;
  EXPECT_TRUE(access->markClosing(kA, wasSet));
  EXPECT_FALSE(wasSet);
  EXPECT_TRUE(access->markClosing(kA, wasSet));
  EXPECT_TRUE(wasSet);
  access->setRoleCode(kA, 4);
  // Nothing was taken since creation, so this exact list also shows that the start in role 5
  // recorded no events.
  EXPECT_EQ(build.counts.take(), std::vector<std::string>({"index start", "download start"}));
  sw::RegistrySPFacts registry;
  ASSERT_TRUE(sw::RegistrySeam::spFacts(kA, nullptr, registry));
  EXPECT_EQ(registry.roleState, 4);
  EXPECT_TRUE(registry.sourceValid);
}

TEST_F(FloodSPManagerTest, ThePlayPartsStopEndsTheTask) {
  zvtest::useCountingParts(build);
  std::vector<MetaData> metas;
  // Called directly because create() passes 0 as the second argument; with 1 the play part is
  // already playing on return.
  ASSERT_EQ(manager()->createSP(kA, 1, 0, 4, 0, metas, 0, 0), 0);
  sw::FloodSPSmartPt sp;
  ASSERT_EQ(manager()->getSP(kA, sp), 0);
  EXPECT_TRUE(sp->getPlay()->isPlaying());
  ASSERT_TRUE(waitFor([&] { return sp->getStepRuns(FloodSourcePoint::STEP_PLAY) >= 2; }));
  sp->getPlay()->stop(true);
  EXPECT_FALSE(sp->getPlay()->isPlaying());
  sp->getPlay()->stop(false);
  const unsigned int runs = sp->getStepRuns(FloodSourcePoint::STEP_DATA_DOWNLOAD);
  zv::platform::sleepMs(200);
  EXPECT_EQ(sp->getStepRuns(FloodSourcePoint::STEP_DATA_DOWNLOAD), runs);
  // Ending the task through the play part does not change the source point's state; that takes its
  // own stop, left here to TearDown.
  EXPECT_EQ(sp->getState(), FloodSourcePoint::STATE_RUNNING);
}

}  // namespace
