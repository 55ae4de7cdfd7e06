// The source lookup of a started node: the web store's background fetches
// on a root server, and on a portal the questions to the root servers, with
// and without waiting, answered by root servers inside the test's process.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "Private_NetServer/NetServerInterfaceDouble.h"
#include "Private_Network/NetworkController.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/Source.h"
#include "Private_Switch/MNInterface/MNInterface.h"
#include "Private_Switch/MNInterface/TransportCheck.h"
#include "Private_Switch/SourceController/FloodSourcePoint.h"
#include "Private_Switch/SwitchControl/SwitchController.h"
#include "Private_System/ThreadRole.h"
#include "common/HeldPortal.h"
#include "common/LogCapture.h"
#include "common/NodeConfig.h"
#include "common/ServerRoles.h"
#include "common/SourceRootServers.h"
#include "common/TestBuffer.h"
#include "common/TestUtil.h"
#include "platform/Clock.h"

namespace sw = P2P::Switch;
using P2P::Network::NodeInformation;
using P2P::Network::Source;
using zvtest::SourceRootServers;
using zvtest::dword;
using zvtest::section;
using zvtest::text;

namespace {

// Each case runs in a process of its own, side by side: case k has the node
// on 127.0.37.(10k + 1) and its two root servers on .(10k + 2) and .(10k + 3),
// each with a port of its own.
typedef zvtest::HeldPortal::Site Site;

Site siteOf(int k) {
  const std::string base = "127.0.37.";
  const unsigned short port = static_cast<unsigned short>(37000 + 10 * k);
  return Site{base + std::to_string(10 * k + 1), base + std::to_string(10 * k + 2), base + std::to_string(10 * k + 3),
              static_cast<unsigned short>(port + 1), static_cast<unsigned short>(port + 2),
              static_cast<unsigned short>(port + 3)};
}

const char kLive[] = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";
const char kLive2[] = "1f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";
const char kLive3[] = "2f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";
const char kLive4[] = "3f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";
const char kLive5[] = "4f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";
const char kFile[] = "0123456789abcdef0123456789abcdef01234567";

bool transportsUp() { return true; }

bool waitFor(const std::function<bool()>& done, int ms = 10000) {
  for (int i = 0; i < ms; i += 5) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

std::atomic<int> g_seedFolderCalls{0};
std::wstring countSeedFolder(const std::string&) {
  ++g_seedFolderCalls;
  return std::wstring();
}

// A node on 127.0.37.1 in its own working folder (the process's current
// folder), started as the host starts the core.
class Lookup : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(zvtest::enterWorkDir(dir_));
    sw::testing::setTransportProbe(&transportsUp);
  }
  void TearDown() override {
    // The servers' threads first: the core's stop waits for every thread.
    SourceRootServers::get().stop();
    if (started_) _finiP2PCore();
    sw::testing::setTransportProbe(nullptr);
    sw::testing::setSeedFolderOf(nullptr);
    P2P::NetServer::testing::clearWebTables();
  }
  // role: the "Network" flag ("ISROOT" or "ISPORTAL"); k: the case's site.
  void start(const char* role, int k) {
    site_ = siteOf(k);
    zvtest::writeFile("config/config.ini",
                      section("Network") + text("LOCALIP", site_.node) + dword("TCPPORT", site_.nodePort) +
                          dword("UDPPORT", site_.nodePort) + text("SERVER", site_.rsList()) + dword(role, 1) +
                          section("Switch") + dword("MODEOFSOURCE", 1) + text("SourceURL", "http://127.0.37.9/get") +
                          text("SaveSourceURL", "http://127.0.37.9/save"));
    SourceRootServers::get().registerResponder();
    MediaCallNetworkInterface* media = nullptr;
    ASSERT_EQ(_initP2PCore(nullptr, nullptr, site_.rsList().c_str(), media), 0);
    started_ = true;
  }
  // A portal whose root servers answer in the given modes.
  void startPortal(int k, SourceRootServers::Mode first, SourceRootServers::Mode second) {
    SourceRootServers::get().setSource(zvtest::liveSource(kLive, L"http://127.0.37.9/answered"));
    start("ISPORTAL", k);
    ASSERT_TRUE(SourceRootServers::get().start(site_.rs1.c_str(), site_.rs1Port, first));
    ASSERT_TRUE(SourceRootServers::get().start(site_.rs2.c_str(), site_.rs2Port, second));
    ASSERT_NE(NodeInformation::instance()->getType() & NodeInformation::TYPE_PORTAL, 0);
  }
  int requests1() { return SourceRootServers::get().requests(site_.rs1Port); }
  int requests2() { return SourceRootServers::get().requests(site_.rs2Port); }
  sw::SwitchController* controller() { return sw::SwitchController::instance(); }

  zvtest::TempDir dir_;
  bool started_ = false;
  Site site_;
};

}  // namespace

// ---- a root server's web store ----

TEST_F(Lookup, TheWebStoreFetchesInTheBackgroundAtMostThreeAtOnce) {
  start("ISROOT", 1);
  ASSERT_EQ(controller()->getPersistenceKind(), 2);
  for (const char* uuid : {kLive, kLive2, kLive3, kLive4}) {
    Source web = zvtest::liveSource(uuid, L"http://127.0.37.9/web");
    P2P::NetServer::testing::setWebSource(uuid, &web);
  }
  P2P::NetServer::testing::holdWebFetches(true);
  Source out;
  EXPECT_EQ(controller()->findSourceInformation(kLive, false, out), 4005);
  EXPECT_EQ(controller()->getPendingLookupCount(), 1);
  // Asked already: no second task for the uuid.
  EXPECT_EQ(controller()->findSourceInformation(kLive, false, out), 4005);
  EXPECT_EQ(controller()->getPendingLookupCount(), 1);
  EXPECT_EQ(controller()->findSourceInformation(kLive2, false, out), 4005);
  EXPECT_EQ(controller()->findSourceInformation(kLive3, false, out), 4005);
  EXPECT_TRUE(waitFor([] { return P2P::NetServer::testing::webFetchesWaiting() == 3; }));
  // Three pending: the fourth waits its turn.
  EXPECT_EQ(controller()->findSourceInformation(kLive4, false, out), 4005);
  EXPECT_EQ(controller()->getPendingLookupCount(), 3);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(P2P::NetServer::testing::webFetchCalls(), 3);

  P2P::NetServer::testing::holdWebFetches(false);
  ASSERT_TRUE(waitFor([this] { return controller()->getPendingLookupCount() == 0; }));
  Source found;
  EXPECT_EQ(controller()->findSourceInformation(kLive, false, found), 0);
  EXPECT_EQ(std::wstring(found.getURL()), L"http://127.0.37.9/web");
  EXPECT_EQ(controller()->findSourceInformation(kLive4, false, out), 4005);
  ASSERT_TRUE(waitFor([this] { return controller()->getPendingLookupCount() == 0; }));
  EXPECT_EQ(controller()->findSourceInformation(kLive4, false, out), 0);

  // A uuid the web server lacks keeps answering 4005: the call that finds
  // its task finished takes the task away, the next one starts another.
  EXPECT_EQ(controller()->findSourceInformation(kLive5, false, out), 4005);
  ASSERT_TRUE(waitFor([this] { return controller()->getPendingLookupCount() == 0; }));
  EXPECT_EQ(controller()->findSourceInformation(kLive5, false, out), 4005);
  EXPECT_EQ(P2P::NetServer::testing::webFetchCalls(), 5);
  EXPECT_EQ(controller()->findSourceInformation(kLive5, false, out), 4005);
  ASSERT_TRUE(waitFor([] { return P2P::NetServer::testing::webFetchCalls() == 6; }));
  // The web store fetches live channels only: a file's task ends at once,
  // without asking the web server.
  EXPECT_EQ(controller()->findSourceInformation(kFile, false, out), 4005);
  ASSERT_TRUE(waitFor([this] { return controller()->getPendingLookupCount() == 0; }));
  EXPECT_EQ(P2P::NetServer::testing::webFetchCalls(), 6);
}

// ---- a portal asks its root servers ----

TEST_F(Lookup, TheWaitingQueryEndsWithTheFirstAnswer) {
  startPortal(2, SourceRootServers::ANSWER, SourceRootServers::HOLD);
  Source out;
  const uint64_t start = zv::platform::monotonicMs();
  EXPECT_EQ(controller()->findSourceInformation(kLive, false, out), 0);
  EXPECT_LT(zv::platform::monotonicMs() - start, 5000u);
  EXPECT_EQ(std::wstring(out.getURL()), L"http://127.0.37.9/answered");
  EXPECT_EQ(requests1(), 1);
  // Both were asked before the wait; the holding server may count its request late.
  EXPECT_TRUE(waitFor([this] { return requests2() == 1; }));
  // Stored: the next lookup asks nobody.
  Source again;
  EXPECT_EQ(controller()->findSourceInformation(kLive, true, again), 0);
  EXPECT_EQ(requests1(), 1);
}

TEST_F(Lookup, TheWaitingQueryFailsOnceEveryServerAnsweredWithoutIt) {
  startPortal(3, SourceRootServers::REFUSE, SourceRootServers::REFUSE);
  Source out;
  zvtest::LogCapture log;
  const uint64_t start = zv::platform::monotonicMs();
  EXPECT_EQ(controller()->findSourceInformation(kLive, false, out), -1);
  EXPECT_LT(zv::platform::monotonicMs() - start, 5000u);
  EXPECT_NE(log.text().find(std::string("Failed to get src, uuid:") + kLive), std::string::npos);
}

TEST_F(Lookup, TheWaitingQueryFailsAfterFifteenSeconds) {
  startPortal(4, SourceRootServers::HOLD, SourceRootServers::HOLD);
  std::atomic<int> result{1};
  std::thread asker([&] {
    Source out;
    result = controller()->findSourceInformation(kLive, false, out);
  });
  ASSERT_TRUE(waitFor([this] { return requests1() == 1 && requests2() == 1; }));
  zv::platform::advanceClock(14000);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(result.load(), 1) << "still waiting at 14 s";
  zv::platform::advanceClock(1001);
  asker.join();
  EXPECT_EQ(result.load(), -1);
}

TEST_F(Lookup, TheNonWaitingQueryAsksEachServerOnceUntilTheAnswer) {
  startPortal(5, SourceRootServers::HOLD, SourceRootServers::HOLD);
  Source out;
  for (int i = 0; i < 5; ++i) {
    const uint64_t start = zv::platform::monotonicMs();
    EXPECT_EQ(controller()->findSourceInformation(nullptr, kLive, false, out, true), 4005);
    EXPECT_LT(zv::platform::monotonicMs() - start, 1000u);
  }
  ASSERT_TRUE(waitFor([this] { return requests1() == 1 && requests2() == 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(requests1(), 1);
  EXPECT_EQ(requests2(), 1);

  SourceRootServers::get().answerHeld();
  ASSERT_TRUE(waitFor([&] { return controller()->findSourceInformation(nullptr, kLive, false, out, true) == 0; }));
  EXPECT_EQ(std::wstring(out.getURL()), L"http://127.0.37.9/answered");
  EXPECT_EQ(requests1(), 1);
}

TEST_F(Lookup, AWaitingQueryOnADeliveringThreadDoesNotWait) {
  startPortal(6, SourceRootServers::HOLD, SourceRootServers::HOLD);
  std::string logged;
  std::thread loop([&] {
    P2P::System::ThreadRole::mark(P2P::System::ThreadRole::ROLE_MESSAGE_LOOP);
    zvtest::LogCapture log;
    Source out;
    EXPECT_EQ(controller()->findSourceInformation(kLive, false, out), 4005);
    EXPECT_EQ(controller()->findSourceInformation(kLive, false, out), 4005);
    EXPECT_EQ(controller()->findSourceInformation(kLive2, false, out), 4005);
    logged = log.text();
  });
  loop.join();
  size_t lines = 0;
  for (size_t at = logged.find("no waiting lookup"); at != std::string::npos; at = logged.find("no waiting lookup", at + 1))
    ++lines;
  EXPECT_EQ(lines, 1u) << logged;
  ASSERT_TRUE(waitFor([this] { return requests1() == 2 && requests2() == 2; }));
}

TEST_F(Lookup, AUuidOfTheWrongShapeIsRefusedBeforeAnyFile) {
  startPortal(7, SourceRootServers::HOLD, SourceRootServers::HOLD);
  sw::testing::setSeedFolderOf(&countSeedFolder);
  const std::string crafted = "../x" + std::string(kFile).substr(4);
  ASSERT_EQ(crafted.size(), 40u);
  Source out;
  zvtest::LogCapture log;
  EXPECT_EQ(controller()->findSourceInformation(crafted.c_str(), false, out), -1);
  EXPECT_EQ(controller()->findSourceInformation(nullptr, crafted.c_str(), false, out, true), -1);
  EXPECT_FALSE(controller()->isSourceInLocal(crafted.c_str()));
  EXPECT_EQ(g_seedFolderCalls.load(), 0);
  EXPECT_NE(log.text().find("not a source uuid, refused"), std::string::npos);
  // A well-formed uuid reaches the seed folder (local only: no question to the servers).
  EXPECT_EQ(controller()->findSourceInformation(kFile, true, out), -1);
  EXPECT_EQ(g_seedFolderCalls.load(), 1);
  EXPECT_EQ(requests1(), 0);
}

TEST_F(Lookup, ANodeThatIsNoPortalAsksNoRootServer) {
  start("ISPORTAL", 8);
  ASSERT_TRUE(SourceRootServers::get().start(site_.rs1.c_str(), site_.rs1Port, SourceRootServers::ANSWER));
  NodeInformation::instance()->removeTypeMask(NodeInformation::TYPE_PORTAL);
  Source out;
  zvtest::LogCapture log;
  EXPECT_EQ(controller()->findSourceInformation(kLive, false, out), -1);
  EXPECT_NE(log.text().find(std::string("not portal type,no need get from rs, uuid:") + kLive), std::string::npos);
  EXPECT_EQ(requests1(), 0);
  NodeInformation::instance()->addTypeMask(NodeInformation::TYPE_PORTAL);
}

// A live source point that is not downloading asks the group it serves the
// source in; any other source point, and none, the group filed for the uuid.
TEST_F(Lookup, ALiveSourcePointAsksItsOwnGroupFirst) {
  startPortal(9, SourceRootServers::HOLD, SourceRootServers::HOLD);
  const unsigned short ownPort = 37094;
  ASSERT_TRUE(SourceRootServers::get().start("127.0.37.94", ownPort, SourceRootServers::HOLD));
  const struct {
    const char* what;
    const char* uuid;
    int bufferKind;
    bool ownGroup;
  } cases[] = {
      {"live source point", kLive, sw::FloodSPBuffer::KIND_LIVE, true},
      {"file source point", kLive2, sw::FloodSPBuffer::KIND_FILE, false},
  };
  int own = 0, filed = 0;
  for (const auto& c : cases) {
    zvtest::TestBuffer buffer;
    buffer.kind = c.bufferKind;
    sw::FloodSourcePoint* sp = new sw::FloodSourcePoint(c.uuid);
    sp->setDistParts(&buffer, nullptr, nullptr);
    P2P::Network::Proto_Addr server;
    server.setAddr("127.0.37.94:37094:37094");
    sp->setRS({server});
    Source out;
    EXPECT_EQ(controller()->findSourceInformation(sp, c.uuid, false, out, true), 4005) << c.what;
    sp->release();
    (c.ownGroup ? own : filed) += 1;
    EXPECT_TRUE(waitFor([&] {
      return SourceRootServers::get().requests(ownPort) == own && requests1() == filed && requests2() == filed;
    })) << c.what << ": own group " << SourceRootServers::get().requests(ownPort) << ", filed " << requests1();
  }
}
