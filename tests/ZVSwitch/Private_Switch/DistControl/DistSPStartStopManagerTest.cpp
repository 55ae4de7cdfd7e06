// The start and stop threads of source points: queued starts, nudges of a
// running source point, cancelled starts, ended requests taken once, the
// piece step of the Source, seed roles by node type, and fini.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <list>
#include <mutex>
#include <string>

#include "Private_Network/NodeInformation.h"
#include "Private_Switch/DistControl/DistConnection.h"
#include "Private_Switch/DistControl/DistSPStartStopManager.h"
#include "Private_Switch/DistSeed/DistSeed.h"
#include "Private_Switch/SourceController/DistFileBuffer.h"
#include "Private_Switch/SourceController/FloodSPManager.h"
#include "Private_Switch/SourceController/FloodSPSmartPt.h"
#include "Private_Switch/SourceController/SourceStream.h"
#include "common/LogCapture.h"
#include "common/SourcePointNode.h"

namespace sw = P2P::Switch;
using sw::DistSPStartStopManager;
using sw::FloodSourcePoint;
using zvtest::waitFor;

namespace {

const char kA[] = "0123456789abcdef0123456789abcdef01234567";
const char kB[] = "1123456789abcdef0123456789abcdef01234567";
const char kC[] = "2123456789abcdef0123456789abcdef01234567";
const char kUnknown[] = "9123456789abcdef0123456789abcdef01234567";

DistSPStartStopManager* starter() { return DistSPStartStopManager::instance(); }
sw::FloodSPManager* manager() { return sw::FloodSPManager::instance(); }

int stateOf(const char* uuid) {
  sw::FloodSPSmartPt sp;
  return manager()->getSP(uuid, sp) == 0 ? sp->getState() : -1;
}

bool running(const char* uuid) { return stateOf(uuid) == FloodSourcePoint::STATE_RUNNING; }

std::list<std::string> ended(bool seed) {
  std::list<std::string> out;
  starter()->takeEndedRequests(seed, out);
  return out;
}

// The start thread waits in the builder of kA while the gate is shut.
struct StartGate {
  std::mutex lock;
  std::condition_variable cond;
  bool open = false;
  bool waiting = false;
  void hold(const std::string& uuid) {
    if (uuid != kA) return;
    std::unique_lock<std::mutex> g(lock);
    waiting = true;
    cond.notify_all();
    cond.wait(g, [this] { return open; });
  }
  void release() {
    std::lock_guard<std::mutex> g(lock);
    open = true;
    cond.notify_all();
  }
  bool isWaiting() {
    std::lock_guard<std::mutex> g(lock);
    return waiting;
  }
};

class DistSPStartStopManagerTest : public ::testing::Test {
 protected:
  explicit DistSPStartStopManagerTest(unsigned char type = 0) : node(type) {}
  void SetUp() override {
    ASSERT_TRUE(node.switchUp);
    ASSERT_TRUE(node.foldersUp);
    for (const char* uuid : {kA, kB, kC}) ASSERT_TRUE(node.add(zvtest::fileSource(uuid, 100000, 4096)));
    zvtest::useCountingParts(build);
  }
  void TearDown() override {
    gate.release();
    starter()->fini();
  }

  zvtest::SourcePointNode node;
  zvtest::CountingBuild build;
  StartGate gate;
};

TEST_F(DistSPStartStopManagerTest, ASecondStartOfARunningSourcePointNudgesIt) {
  EXPECT_EQ(starter()->startSP(kA, DistSPStartStopManager::KIND_RELAY, 0, 0, nullptr), 0);
  ASSERT_TRUE(waitFor([] { return running(kA); }));
  EXPECT_EQ(build.lastRole.load(), 4);
  EXPECT_EQ(build.lastStep.load(), 4096u);
  EXPECT_EQ(starter()->getRequestState(kA), DistSPStartStopManager::REQ_STARTED);
  EXPECT_EQ(starter()->startSP(kA, DistSPStartStopManager::KIND_RELAY, 0, 4096, nullptr), 1);
  sw::FloodSPSmartPt sp;
  ASSERT_EQ(manager()->getSP(kA, sp), 0);
  EXPECT_TRUE(dynamic_cast<sw::DistConnection*>(sp->getConnection())->isPositionChanged());
  EXPECT_EQ(build.builds.load(), 1);
  // Its task runs on the switch's pool.
  ASSERT_TRUE(waitFor([&] { return sp->getStepRuns(FloodSourcePoint::STEP_UPLOAD) >= 2; }));
}

TEST_F(DistSPStartStopManagerTest, AStopBeforeTheStartThreadCameToItCancelsTheStart) {
  build.onBuild = [this](const std::string& uuid) { gate.hold(uuid); };
  ASSERT_EQ(starter()->startSP(kA, DistSPStartStopManager::KIND_RELAY, 0, 0, nullptr), 0);
  ASSERT_TRUE(waitFor([this] { return gate.isWaiting(); }));
  ASSERT_EQ(starter()->startSP(kB, DistSPStartStopManager::KIND_RELAY_WITH_DATA, 0, 0, nullptr), 0);
  EXPECT_EQ(starter()->startSP(kB, DistSPStartStopManager::KIND_RELAY_WITH_DATA, 0, 0, nullptr), 1);
  EXPECT_EQ(starter()->stopSP(kB), 0);
  EXPECT_EQ(starter()->getRequestState(kB), -1);
  gate.release();
  ASSERT_TRUE(waitFor([] { return running(kA); }));
  // The start thread has gone past kB by the time a later start of kC runs.
  ASSERT_EQ(starter()->startSP(kC, DistSPStartStopManager::KIND_RELAY, 0, 0, nullptr), 0);
  ASSERT_TRUE(waitFor([] { return running(kC); }));
  EXPECT_FALSE(manager()->isSPExisted(kB));
  EXPECT_TRUE(ended(false).empty());
}

TEST_F(DistSPStartStopManagerTest, AfterAStopTheEndedRequestIsTakenOnce) {
  ASSERT_EQ(starter()->startSP(kA, DistSPStartStopManager::KIND_RELAY, 0, 0, nullptr), 0);
  ASSERT_TRUE(waitFor([] { return running(kA); }));
  EXPECT_TRUE(ended(false).empty());
  sw::FloodSPSmartPt sp;
  ASSERT_EQ(manager()->getSP(kA, sp), 0);
  EXPECT_EQ(starter()->stopSP(kA), 0);
  ASSERT_TRUE(waitFor([] { return !manager()->isSPExisted(kA); }));
  EXPECT_EQ(sp->getState(), FloodSourcePoint::STATE_STOPPED);
  EXPECT_TRUE(ended(true).empty());
  EXPECT_EQ(ended(false), std::list<std::string>({kA}));
  EXPECT_TRUE(ended(false).empty());
}

TEST_F(DistSPStartStopManagerTest, ASourcePointThatGoesOtherwiseEndsItsRequestToo) {
  ASSERT_EQ(starter()->startSP(kA, DistSPStartStopManager::KIND_SEED, 0, 0, nullptr), 0);
  ASSERT_TRUE(waitFor([] { return running(kA); }));
  EXPECT_EQ(build.lastRole.load(), 5);
  {
    sw::FloodSPSmartPt sp;
    ASSERT_EQ(manager()->getSP(kA, sp), 0);
    sp->stop();
  }
  EXPECT_TRUE(ended(false).empty());
  EXPECT_EQ(ended(true), std::list<std::string>({kA}));
  EXPECT_TRUE(ended(true).empty());
}

TEST_F(DistSPStartStopManagerTest, ASeedMarkedAsRelayEndsAsARelayStart) {
  ASSERT_EQ(starter()->startSP(kA, DistSPStartStopManager::KIND_SEED, 0, 0, nullptr), 0);
  starter()->markAsRelayRequest(kA);
  ASSERT_TRUE(waitFor([] { return running(kA); }));
  starter()->stopSP(kA);
  ASSERT_TRUE(waitFor([] { return !manager()->isSPExisted(kA); }));
  EXPECT_TRUE(ended(true).empty());
  EXPECT_EQ(ended(false), std::list<std::string>({kA}));
}

TEST_F(DistSPStartStopManagerTest, AStepOtherThanTheSourcesIsRefused) {
  zvtest::LogCapture log;
  EXPECT_EQ(starter()->startSP(kA, DistSPStartStopManager::KIND_RELAY, 0, 8192, nullptr), -1);
  EXPECT_NE(log.text().find("[DistSPStartStopManager::startSP]step 8192 differs from the source's step 4096, "
                            "refused, uuid:" +
                            std::string(kA)),
            std::string::npos);
  EXPECT_EQ(starter()->getRequestState(kA), -1);
  EXPECT_EQ(starter()->startSP(kA, DistSPStartStopManager::KIND_RELAY, 0, 4096, nullptr), 0);
  ASSERT_TRUE(waitFor([] { return running(kA); }));
  EXPECT_EQ(build.lastStep.load(), 4096u);
}

TEST_F(DistSPStartStopManagerTest, BadRequestsAndUnknownSourcesAreRefusedOrEnded) {
  zvtest::LogCapture log;
  EXPECT_EQ(starter()->startSP(nullptr, 0, 0, 0, nullptr), -1);
  EXPECT_EQ(starter()->startSP("../../etc", 0, 0, 0, nullptr), -1);
  EXPECT_EQ(starter()->startSP(kA, 3, 0, 0, nullptr), -1);
  SourceStream* stream = new SourceStream();
  EXPECT_EQ(starter()->startSP(kA, DistSPStartStopManager::KIND_SEED, 1, 0, stream), -1);
  EXPECT_EQ(stream->ref_count(), 1);
  stream->release();
  // Not known anywhere: the start thread ends the request.
  ASSERT_EQ(starter()->startSP(kUnknown, DistSPStartStopManager::KIND_RELAY, 0, 0, nullptr), 0);
  ASSERT_TRUE(waitFor([] { return starter()->getRequestState(kUnknown) == DistSPStartStopManager::REQ_ENDED; }));
  EXPECT_NE(log.text().find("[DistSPStartStopManager::startOne]source not found, uuid:" + std::string(kUnknown)),
            std::string::npos);
  EXPECT_EQ(ended(false), std::list<std::string>({kUnknown}));
  EXPECT_FALSE(manager()->isSPExisted(kUnknown));
}

TEST_F(DistSPStartStopManagerTest, FiniWithQueuedStartsReturnsAndLeavesNoSourcePoint) {
  build.onBuild = [this](const std::string& uuid) { gate.hold(uuid); };
  ASSERT_EQ(starter()->startSP(kA, DistSPStartStopManager::KIND_RELAY, 0, 0, nullptr), 0);
  ASSERT_TRUE(waitFor([this] { return gate.isWaiting(); }));
  ASSERT_EQ(starter()->startSP(kB, DistSPStartStopManager::KIND_RELAY, 0, 0, nullptr), 0);
  ASSERT_EQ(starter()->startSP(kC, DistSPStartStopManager::KIND_SEED, 0, 0, nullptr), 0);
  std::thread opener([this] {
    zv::platform::sleepMs(100);
    gate.release();
  });
  starter()->fini();
  opener.join();
  EXPECT_EQ(manager()->getSPCount(), 0u);
  EXPECT_EQ(starter()->getRequestState(kB), -1);
  EXPECT_EQ(starter()->getRequestState(kC), -1);
  // The threads come back for the next request.
  ASSERT_EQ(starter()->startSP(kB, DistSPStartStopManager::KIND_RELAY, 0, 0, nullptr), 0);
  ASSERT_TRUE(waitFor([] { return running(kB); }));
  starter()->fini();
  EXPECT_EQ(manager()->getSPCount(), 0u);
}

// On a CDS node a seed takes role 6.
class DistSPStartStopManagerCDSTest : public DistSPStartStopManagerTest {
 protected:
  DistSPStartStopManagerCDSTest() : DistSPStartStopManagerTest(P2P::Network::NodeInformation::TYPE_CDS) {}
};

TEST_F(DistSPStartStopManagerCDSTest, ASeedTakesRoleSixAndKeepsItsDownloadPartsStopped) {
  ASSERT_EQ(starter()->startSP(kA, DistSPStartStopManager::KIND_SEED, 0, 0, nullptr), 0);
  ASSERT_TRUE(waitFor([] { return running(kA); }));
  sw::FloodSPSmartPt sp;
  ASSERT_EQ(manager()->getSP(kA, sp), 0);
  EXPECT_EQ(sp->getRoleState(), 6);
  EXPECT_TRUE(build.counts.take().empty());
  ASSERT_EQ(starter()->startSP(kB, DistSPStartStopManager::KIND_RELAY, 0, 0, nullptr), 0);
  ASSERT_TRUE(waitFor([] { return running(kB); }));
  EXPECT_EQ(build.lastRole.load(), 4);
}

}  // namespace

// With the file buffer: a relay's data file in the temporary folder, a
// seed's buffer over the seed's own data.
class DistSPStartStopManagerBufferTest : public DistSPStartStopManagerTest {
 protected:
  void SetUp() override {
    DistSPStartStopManagerTest::SetUp();
    build.fileBuffer = true;
  }
  void TearDown() override {
    DistSPStartStopManagerTest::TearDown();
    sw::testing::setSeedDataOf(nullptr);
  }
};

std::string g_seedData;
std::wstring seedDataOf(const std::string& uuid) {
  return uuid == kA ? zv::platform::fromUtf8(g_seedData) : std::wstring();
}

TEST_F(DistSPStartStopManagerBufferTest, ARelayCreatesItsDataFileAtFullLength) {
  ASSERT_EQ(starter()->startSP(kA, DistSPStartStopManager::KIND_RELAY, 0, 0, nullptr), 0);
  ASSERT_TRUE(waitFor([] { return running(kA); }));
  struct stat st;
  ASSERT_EQ(::stat((node.downloadDir(kA) + "data.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 100000);
  sw::FloodSPSmartPt sp;
  ASSERT_EQ(manager()->getSP(kA, sp), 0);
  ASSERT_NE(sp->getBuffer(), nullptr);
  EXPECT_TRUE(sp->getBuffer()->isFileReady());
  EXPECT_EQ(sp->getBuffer()->getStep(), 4096u);
  EXPECT_EQ(sp->getBuffer()->getPICount(P2P::Network::IndexTandem(0, 0)), 0u);
}

TEST_F(DistSPStartStopManagerBufferTest, ASeedOnAClientReadsTheSeedsData) {
  std::string data(100000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + 3);
  g_seedData = node.dir.file("seeded.bin");
  zvtest::writeFile(g_seedData, data);
  sw::testing::setSeedDataOf(&seedDataOf);
  ASSERT_EQ(starter()->startSP(kA, DistSPStartStopManager::KIND_SEED, 0, 0, nullptr), 0);
  ASSERT_TRUE(waitFor([] { return running(kA); }));
  sw::FloodSPSmartPt sp;
  ASSERT_EQ(manager()->getSP(kA, sp), 0);
  EXPECT_EQ(sp->getRoleState(), 5);
  sw::DistFileBuffer* buffer = dynamic_cast<sw::DistFileBuffer*>(sp->getBuffer());
  ASSERT_NE(buffer, nullptr);
  sw::TandemSet held;
  buffer->getSavedPI(held);
  EXPECT_EQ(sw::tandemSetToString(held, 1), sw::tandemSetToString(sw::TandemSet{P2P::Network::IndexTandem(1, 98305)}, 1));
  for (uint64_t index : {uint64_t(1), uint64_t(4097), uint64_t(98305)}) {
    ACE_Message_Block block(4096);
    const int got = buffer->readPiece(index, block);
    ASSERT_GT(got, 0);
    EXPECT_EQ(std::string(block.rd_ptr(), block.length()), data.substr(index - 1, got)) << index;
  }
  // A seed without its data fails to start and its request ends.
  ASSERT_EQ(starter()->startSP(kB, DistSPStartStopManager::KIND_SEED, 0, 0, nullptr), 0);
  ASSERT_TRUE(waitFor([] { return starter()->getRequestState(kB) == DistSPStartStopManager::REQ_ENDED; }));
  EXPECT_FALSE(manager()->isSPExisted(kB));
  EXPECT_EQ(ended(true), std::list<std::string>({kB}));
}

namespace {

// The seeding side's start request of kind 0 starts a real seed; 120 s
// without upload (on the test's clock) stop it through the task list.
TEST_F(DistSPStartStopManagerBufferTest, ASeedOfTheSeedingSideEndsAfterItsUploadTimeOut) {
  std::string data(50000, 'd');
  g_seedData = node.dir.file("seeded.bin");
  zvtest::writeFile(g_seedData, data);
  sw::testing::setSeedDataOf(&seedDataOf);
  sw::DistSeed seed;
  sw::DistController::instance()->setDistSeed(&seed);
  ASSERT_TRUE(node.add(zvtest::fileSource(kA, data.size(), 4096)));
  ASSERT_EQ(seed.receiveStartRequest(kA, 0).getErrorCode(), 0);
  ASSERT_TRUE(waitFor([] { return running(kA); }));
  {
    sw::FloodSPSmartPt sp;
    ASSERT_EQ(manager()->getSP(kA, sp), 0);
    EXPECT_EQ(sp->getRoleState(), 5);
    EXPECT_EQ(sp->getBuffer()->getPICount(P2P::Network::IndexTandem(0, 0)), 1u);
  }
  std::list<std::pair<std::string, ACE_Time_Value> > uploads;
  manager()->getSeedUploadTime(uploads);
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads.front().first, kA);
  zv::platform::advanceClock(60000);
  seed.checkUploadTimeout();
  EXPECT_TRUE(running(kA));
  zv::platform::advanceClock(61000);
  seed.checkUploadTimeout();
  EXPECT_TRUE(waitFor([] { return !manager()->isSPExisted(kA); }));
  EXPECT_EQ(ended(true), std::list<std::string>({kA}));
  EXPECT_TRUE(ended(true).empty());
  sw::DistController::instance()->setDistSeed(nullptr);
}

}  // namespace
