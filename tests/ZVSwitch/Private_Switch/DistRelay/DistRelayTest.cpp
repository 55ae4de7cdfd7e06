// The relay side's requests, scheduler, retries and ends, over source points
// the test keeps in a table, with the clock held.
#include <gtest/gtest.h>

#include <cstdio>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Private_Network/NodeInformation.h"
#include "Private_Switch/Cmd/CmdCDSRegister.h"
#include "Private_Switch/Cmd/CmdRemovePartner.h"
#include "Private_Switch/MNInterface/MNInterface.h"
#include "Private_Switch/MNInterface/TransportCheck.h"
#include "Private_Network/NodeSmartPt.h"
#include "Private_Network/Proto_Addr.h"
#include "Private_Switch/DistControl/DistController.h"
#include "Private_Switch/DistControl/DistTaskManager.h"
#include "Private_Switch/DistControl/SeedDirManager.h"
#include "Private_Switch/DistRelay/DistRelay.h"
#include "Private_Switch/DistSeed/DistSeed.h"
#include "Private_Switch/DistControl/DistSPStartStopManager.h"
#include "Private_Switch/SourceController/FloodSPManager.h"
#include "Private_System/SystemTimer.h"
#include "common/CountingServers.h"
#include "common/DistNode.h"
#include "common/FakeSourcePoints.h"
#include "common/HeldClock.h"
#include "common/LogCapture.h"
#include "common/NodeConfig.h"
#include "common/SourcePointNode.h"
#include "common/PartnerFixture.h"
#include "common/ConsoleCapture.h"
#include "common/TestUtil.h"
#include "platform/Clock.h"

namespace sw = P2P::Switch;
using P2P::Network::NodeInformation;
using P2P::Network::Proto_Addr;
using sw::DistRelay;
using zvtest::dword;
using zvtest::text;

namespace {

std::string uuidOf(unsigned n) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%040x", n);
  return buf;
}

uint64_t nowMs() {
  const ACE_Time_Value at = P2P::System::SystemTimer::gettimeofday();
  return static_cast<uint64_t>(at.sec()) * 1000u + static_cast<uint64_t>(at.usec() / 1000);
}

size_t countCalls(const zvtest::FakeSourcePoints& points, const std::string& prefix) {
  size_t n = 0;
  for (const std::string& c : points.calls)
    if (c.compare(0, prefix.size(), prefix) == 0) ++n;
  return n;
}

Proto_Addr addr(const char* text) {
  Proto_Addr a;
  a.setAddr(text);
  return a;
}

class Relay : public ::testing::Test {
 protected:
  void start(unsigned maxUpload, const std::string& more = "", bool cds = false) {
    node_.reset(new zvtest::DistNode(dword("MAXUPLOADTASK", maxUpload) + more));
    ASSERT_EQ(node_->readSettings(), 0);
    NodeInformation::instance()->setType(cds ? NodeInformation::TYPE_CDS : 0);
    relay_.reset(new DistRelay());
    relay_->startForTesting();
  }
  void TearDown() override {
    if (relay_) relay_->fini();
    NodeInformation::instance()->setType(0);
  }
  int request(const std::string& uuid, uint16_t type) {
    return relay_->registerDownloadRequest(uuid.c_str(), type, nullptr, nullptr, nullptr, nullptr);
  }
  // A source point of uuid in role state role (2: downloading).
  void point(const std::string& uuid, int role, int state = 3) {
    sw::SourcePointAccess::Facts f;
    f.roleState = role;
    f.spState = state;
    points_.add(uuid, f);
  }

  zvtest::HeldClock clock_;
  zvtest::FakeSourcePoints points_;
  std::unique_ptr<zvtest::DistNode> node_;
  std::unique_ptr<DistRelay> relay_;
};

// MAXUPLOADTASK / 5 sources download at once; the rest wait their turn and
// start as running ones end.
TEST_F(Relay, DownloadsAtMostAFifthOfTheUploadTasks) {
  const struct {
    unsigned maxUpload;
    size_t capacity;
  } cases[] = {{200, 40}, {199, 39}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.maxUpload);
    points_.calls.clear();
    start(c.maxUpload);
    EXPECT_EQ(relay_->getFreeCapability(0, 0), c.capacity);
    for (unsigned i = 0; i < 45; ++i) ASSERT_EQ(request(uuidOf(i), DistRelay::REQUEST_DOWNLOAD), 0);
    relay_->checkRegisteredSrc();
    // Relay source points at the Source's own step.
    EXPECT_EQ(countCalls(points_, "startSP "), c.capacity);
    EXPECT_TRUE(points_.called("startSP " + uuidOf(0) + " 0 0 0"));
    EXPECT_EQ(relay_->getFreeCapability(0, 0), 0u);
    EXPECT_EQ(relay_->getScheduleForTesting().size(), 45 - c.capacity);
    std::set<std::string> downloading;
    relay_->getDownloadingSrc(downloading);
    EXPECT_EQ(downloading.size(), c.capacity);
    // A second pass starts nothing more.
    relay_->checkRegisteredSrc();
    EXPECT_EQ(countCalls(points_, "startSP "), c.capacity);

    // Five end: the waiting ones take their places, the ended ones wait 10 s.
    std::list<std::string> ended;
    for (unsigned i = 0; i < 5; ++i) ended.push_back(uuidOf(i));
    relay_->rescheduleEnded(ended);
    EXPECT_EQ(relay_->getFreeCapability(0, 0), 5u);
    relay_->checkRegisteredSrc();
    EXPECT_EQ(countCalls(points_, "startSP "), c.capacity + 5);
    EXPECT_FALSE(relay_->isDownloadingSrc(uuidOf(0)));
    EXPECT_TRUE(relay_->isDownloadingSrc(uuidOf(static_cast<unsigned>(c.capacity) + 4)));
    relay_->fini();
    relay_.reset();
    for (unsigned i = 0; i < 45; ++i) points_.remove(uuidOf(i));
  }
}

TEST_F(Relay, AFourthPushDownloadWaitsWhileThreeRun) {
  start(200);
  for (unsigned i = 0; i < 4; ++i) ASSERT_EQ(request(uuidOf(i), DistRelay::REQUEST_PUSH), 0);
  ASSERT_EQ(request(uuidOf(9), DistRelay::REQUEST_DOWNLOAD), 0);
  relay_->checkRegisteredSrc();
  EXPECT_EQ(relay_->getPushDownloadCountForTesting(), 3u);
  EXPECT_FALSE(relay_->isDownloadingSrc(uuidOf(3)));
  // A request of another type behind it is not held up.
  EXPECT_TRUE(relay_->isDownloadingSrc(uuidOf(9)));
  relay_->rescheduleEnded({uuidOf(0)});
  relay_->checkRegisteredSrc();
  EXPECT_TRUE(relay_->isDownloadingSrc(uuidOf(3)));
}

// Pushed data whose seed and meta files are here goes before every other
// request; without them it is due when it came.
TEST_F(Relay, PushedDataAlreadyHereIsDueAtOnce) {
  zvtest::TempDir seeds;
  start(200, text("SEEDDIR", seeds.path() + "/"));
  const std::string here = uuidOf(1), absent = uuidOf(2);
  const std::wstring folder = sw::SeedDirManager::instance()->getSeedDir(here);
  ASSERT_FALSE(folder.empty());
  zvtest::writeFile(zv::platform::toUtf8(sw::DistController::getSeedFileName(folder, here)), "seed");
  zvtest::writeFile(zv::platform::toUtf8(sw::DistController::getMetFileName(folder, here)), "meta");
  const uint64_t at = nowMs();
  ASSERT_EQ(request(absent, DistRelay::REQUEST_PUSH), 0);
  ASSERT_EQ(request(here, DistRelay::REQUEST_PUSH), 0);
  const auto schedule = relay_->getScheduleForTesting();
  ASSERT_EQ(schedule.size(), 2u);
  EXPECT_EQ(schedule[0], std::make_pair(uint64_t(0), here));
  EXPECT_EQ(schedule[1], std::make_pair(at, absent));
}

// Each ended start waits attempts x 5 s, at most 60 s, before the next.
TEST_F(Relay, EndedStartsComeBackAfterTheirBackOff) {
  start(200);
  const struct {
    uint16_t before;  // 0: as registered
    uint64_t waitMs;
  } cases[] = {{0, 10000}, {4, 25000}, {11, 60000}, {30, 60000}};
  unsigned n = 0;
  for (const auto& c : cases) {
    const std::string uuid = uuidOf(++n);
    SCOPED_TRACE(uuid);
    ASSERT_EQ(request(uuid, DistRelay::REQUEST_DOWNLOAD), 0);
    relay_->checkRegisteredSrc();
    ASSERT_TRUE(relay_->isDownloadingSrc(uuid));
    if (c.before != 0) relay_->setAttemptCountForTesting(uuid, c.before);
    const uint64_t at = nowMs();
    relay_->rescheduleEnded({uuid});
    EXPECT_FALSE(relay_->isDownloadingSrc(uuid));
    bool found = false;
    for (const auto& entry : relay_->getScheduleForTesting())
      if (entry.second == uuid) {
        found = true;
        EXPECT_EQ(entry.first, at + c.waitMs);
      }
    EXPECT_TRUE(found);
    // Not before its time.
    zv::platform::advanceClock(c.waitMs - 1);
    relay_->checkRegisteredSrc();
    EXPECT_FALSE(relay_->isDownloadingSrc(uuid));
    zv::platform::advanceClock(1);
    relay_->checkRegisteredSrc();
    EXPECT_TRUE(relay_->isDownloadingSrc(uuid));
  }
}

TEST_F(Relay, ARelayRequestOverridesAndRepeatsAreRefused) {
  start(200);
  const std::string u = uuidOf(1);
  EXPECT_EQ(request(u, DistRelay::REQUEST_DOWNLOAD), 0);
  EXPECT_EQ(relay_->getRequestType(u), DistRelay::REQUEST_DOWNLOAD);
  EXPECT_EQ(request(u, DistRelay::REQUEST_RELAY), 0);
  EXPECT_EQ(relay_->getRequestType(u), DistRelay::REQUEST_RELAY);
  EXPECT_EQ(request(u, DistRelay::REQUEST_DOWNLOAD), 2);
  EXPECT_EQ(relay_->getRequestType(u), DistRelay::REQUEST_RELAY);
  EXPECT_EQ(relay_->getScheduleForTesting().size(), 1u);
  // Downloading: a plain request answers 1; a relay request is taken again.
  relay_->checkRegisteredSrc();
  ASSERT_TRUE(relay_->isDownloadingSrc(u));
  EXPECT_EQ(request(u, DistRelay::REQUEST_DOWNLOAD), 1);
  // A relay source point already there is not forced.
  point(u, 4);
  EXPECT_EQ(request(u, DistRelay::REQUEST_RELAY), 1);
  EXPECT_EQ(relay_->getRequestType(uuidOf(7)), -1);
}

TEST_F(Relay, RefusedRequests) {
  start(200);
  const std::string stopping = uuidOf(4);
  point(stopping, 2, 4);
  EXPECT_EQ(request(sw::DistTaskManager::BACKGROUND_UUID, DistRelay::REQUEST_DOWNLOAD), -1);
  EXPECT_EQ(request(stopping, DistRelay::REQUEST_DOWNLOAD), -3228);
  EXPECT_EQ(relay_->registerDownloadRequest(nullptr, 2, nullptr, nullptr, nullptr, nullptr), -1);
  relay_->fini();
  EXPECT_EQ(request(uuidOf(5), DistRelay::REQUEST_DOWNLOAD), -1);
  EXPECT_TRUE(relay_->getScheduleForTesting().empty());
}

TEST_F(Relay, DedicatedSyncCDSAndOutDirsAreMerged) {
  start(200);
  const std::string u = uuidOf(1);
  std::vector<std::string> nodes = {"cds-a", "cds-b"};
  std::vector<ACE_INET_Addr> addrs = {ACE_INET_Addr(17101, "127.0.171.1"), ACE_INET_Addr(17102, "0.0.0.0"),
                                      ACE_INET_Addr(static_cast<unsigned short>(0), "127.0.171.3")};
  std::vector<std::string> dirs = {"out-1"};
  ASSERT_EQ(relay_->registerDownloadRequest(u.c_str(), 2, nullptr, &nodes, &addrs, &dirs), 0);
  std::set<std::string> dedicated, out;
  relay_->getDedicatedSyncCDS(u, dedicated);
  relay_->getDedicatedOutDir(u, out);
  EXPECT_EQ(dedicated, std::set<std::string>(nodes.begin(), nodes.end()));
  EXPECT_EQ(out, std::set<std::string>{"out-1"});
  // Only addresses with an address and a port are kept, also as starting CDS.
  std::set<ACE_INET_Addr> sync, starting;
  relay_->getSyncCDSAddr(u, sync);
  relay_->getStartingCDS(u, starting);
  EXPECT_EQ(sync, std::set<ACE_INET_Addr>{addrs[0]});
  EXPECT_EQ(starting, std::set<ACE_INET_Addr>{addrs[0]});
  relay_->checkDedicatedOutDir(u, "node-9");
  out.clear();
  relay_->getDedicatedOutDir(u, out);
  EXPECT_EQ(out.count("node-9"), 1u);
  relay_->clearDedicatedSyncCDS(u);
  dedicated.clear();
  sync.clear();
  relay_->getDedicatedSyncCDS(u, dedicated);
  relay_->getSyncCDSAddr(u, sync);
  EXPECT_TRUE(dedicated.empty());
  EXPECT_TRUE(sync.empty());
  // More than 20 sync addresses start afresh with the next addition.
  std::vector<ACE_INET_Addr> many;
  for (unsigned short i = 1; i <= 21; ++i) many.push_back(ACE_INET_Addr(static_cast<unsigned short>(17100 + i), "127.0.171.1"));
  std::vector<std::string> none;
  relay_->registerDownloadRequest(u.c_str(), 2, nullptr, &none, &many, nullptr);
  std::vector<ACE_INET_Addr> one = {ACE_INET_Addr(17199, "127.0.171.2")};
  relay_->registerDownloadRequest(u.c_str(), 2, nullptr, &none, &one, nullptr);
  sync.clear();
  relay_->getSyncCDSAddr(u, sync);
  EXPECT_EQ(sync, std::set<ACE_INET_Addr>{one[0]});
}

// A source every sync CDS reports as failing its digest is given up;
// reports from some of them, or from elsewhere, change nothing.
TEST_F(Relay, EverySyncCDSReportingADigestFailureGivesTheSourceUp) {
  start(200, text("SYNCCDS", "127.0.171.1:17101:17101;127.0.171.2:17102:17102"));
  const std::string all = uuidOf(1), some = uuidOf(2);
  for (const std::string& u : {all, some}) ASSERT_EQ(request(u, DistRelay::REQUEST_DOWNLOAD), 0);
  relay_->checkRegisteredSrc();
  for (const std::string& u : {all, some}) point(u, 2);
  relay_->receivedFailedSHA(all, addr("127.0.171.1:17101:17101"));
  relay_->receivedFailedSHA(all, addr("127.0.171.2:17102:17102"));
  relay_->receivedFailedSHA(some, addr("127.0.171.1:17101:17101"));
  relay_->receivedFailedSHA(some, addr("127.0.171.9:17109:17109"));
  EXPECT_EQ(relay_->cdsRegister(), 0);
  EXPECT_TRUE(points_.called("stopSP " + all));
  EXPECT_FALSE(points_.called("setDataLevel " + all + " 1"));
  EXPECT_EQ(relay_->getRequestType(all), -1);
  EXPECT_FALSE(points_.called("stopSP " + some));
  EXPECT_TRUE(relay_->isDownloadingSrc(some));
}

TEST_F(Relay, RegistrationNeedsATarget) {
  start(200);
  EXPECT_EQ(relay_->cdsRegister(), -1);
}

TEST_F(Relay, EndsOfADownload) {
  const struct {
    bool cds;
    bool completed;
    bool drop;
    std::vector<std::string> calls;
  } cases[] = {
      {false, false, true, {"setDataLevel @ 1", "stopSP @"}},
      {false, false, false, {"stopSP @"}},
      {false, true, false, {"setRoleState @ 5", "contactRDC @"}},
      {true, true, false, {"setRoleState @ 6", "contactRDC @"}},
  };
  unsigned n = 0;
  for (const auto& c : cases) {
    const std::string u = uuidOf(++n);
    SCOPED_TRACE(n);
    start(200, "", c.cds);
    ASSERT_EQ(request(u, DistRelay::REQUEST_DOWNLOAD), 0);
    relay_->checkRegisteredSrc();
    point(u, 2);
    points_.calls.clear();
    relay_->downloadFinished(u.c_str(), c.completed, c.drop);
    std::vector<std::string> want;
    for (std::string call : c.calls) want.push_back(call.replace(call.find('@'), 1, u));
    EXPECT_EQ(points_.calls, want);
    // A downloading source point leaves every table.
    EXPECT_FALSE(relay_->isDownloadingSrc(u));
    EXPECT_EQ(relay_->getRequestType(u), -1);
    relay_->fini();
    relay_.reset();
  }
}

TEST_F(Relay, AnEndWithoutASourcePointOnlyClearsTheTables) {
  start(200);
  const std::string u = uuidOf(1);
  ASSERT_EQ(request(u, DistRelay::REQUEST_DOWNLOAD), 0);
  points_.calls.clear();
  relay_->downloadFinished(u.c_str(), false, true);
  EXPECT_TRUE(points_.calls.empty());
  EXPECT_EQ(relay_->getRequestType(u), -1);
}

TEST_F(Relay, ProductRequestsExpireAfterAMinute) {
  start(200);
  const std::string playing = uuidOf(1), quiet = uuidOf(2);
  std::set<P2P::Network::IndexTandem> pieces = {P2P::Network::IndexTandem(1, 4097)};
  relay_->refreshPvRequestTime(playing, pieces);
  relay_->refreshPvRequestTime(quiet, {});
  point(playing, 2);
  points_.find(playing)->facts.playing = true;
  point(quiet, 2);
  std::set<P2P::Network::IndexTandem> got;
  ASSERT_TRUE(relay_->isPvRequest(playing, got));
  EXPECT_EQ(got, pieces);
  zv::platform::advanceClock(59000);
  relay_->checkPvRequestTimeout();
  EXPECT_TRUE(relay_->isPvRequest(playing, got));
  // A refresh with no pieces keeps the ones it has.
  relay_->refreshPvRequestTime(playing, {});
  zv::platform::advanceClock(2000);
  relay_->checkPvRequestTimeout();
  EXPECT_TRUE(relay_->isPvRequest(playing, got));
  EXPECT_EQ(got, pieces);
  EXPECT_FALSE(relay_->isPvRequest(quiet, got));
  zv::platform::advanceClock(60000);
  relay_->checkPvRequestTimeout();
  EXPECT_FALSE(relay_->isPvRequest(playing, got));
  EXPECT_TRUE(points_.called("setBufferKeep " + playing + " true"));
  EXPECT_FALSE(points_.called("setBufferKeep " + quiet + " true"));
}

TEST_F(Relay, SmallTables) {
  start(200);
  const std::string u = uuidOf(1);
  relay_->addNotDispNode(u, "n1");
  relay_->addNotDispNode(u, "n2");
  relay_->removeNotDispNode(u, "n1");
  Proto_Addr a = addr("127.0.171.1:17101:17101");
  relay_->addRegisteredSyncCDS(a, "cds-a");
  std::map<Proto_Addr, std::string> registered;
  relay_->getRegisterSyncCDS(registered);
  EXPECT_EQ(registered.size(), 1u);
  relay_->registeredCDSTimeout(a);
  registered.clear();
  relay_->getRegisterSyncCDS(registered);
  EXPECT_TRUE(registered.empty());
  std::list<MetaData> metas(2), got;
  EXPECT_EQ(relay_->getHookMetaDataList(u, got), -1);
  relay_->saveHookMetaList(u, metas);
  EXPECT_EQ(relay_->getHookMetaDataList(u, got), 0);
  EXPECT_EQ(got.size(), 2u);
  std::map<uint32_t, uint8_t> sync, notDisp;
  relay_->getSyncCDSCmdLink(u, sync, notDisp);
  EXPECT_TRUE(sync.empty());
  EXPECT_TRUE(notDisp.empty());
  EXPECT_TRUE(relay_->isActive());
}

// ---- a started node registering at its sync CDS ----

bool transportsUp() { return true; }

// A started core (its distribution controller and relay too) on 127.0.170.10 whose "SYNCCDS" names a counting server on
// 127.0.171.1; its root server (never asked here) on 127.0.171.2.
class RelayNode : public ::testing::Test {
 protected:
  static constexpr unsigned short kPort = 17101;
  static constexpr uint16_t kCDSRegister = 134;

  void SetUp() override {
    ASSERT_TRUE(zvtest::enterWorkDir(dir_));
    sw::testing::setTransportProbe(&transportsUp);
    const std::string rs = "127.0.171.2:17102:17102";
    zvtest::writeFile("config/config.ini",
                      zvtest::section("Network") + text("LOCALIP", "127.0.170.10") + dword("TCPPORT", 17010) +
                          dword("UDPPORT", 17010) + text("SERVER", rs) + zvtest::section("Dist") +
                          dword("MAXUPLOADTASK", 200) + text("SYNCCDS", "127.0.171.1:17101:17101") +
                          text("SYNCSOURCETAG", "tag-7"));
    zvtest::CountingServers::get().registerCounter({kCDSRegister});
    MediaCallNetworkInterface* media = nullptr;
    ASSERT_EQ(_initP2PCore(nullptr, nullptr, rs.c_str(), media), 0);
    started_ = true;
    ASSERT_TRUE(zvtest::CountingServers::get().start("127.0.171.1", kPort));
    rs_ = {addr(rs.c_str())};
    NodeInformation::instance()->setFirewallValue(rs_, 0);
    NodeInformation::instance()->setNATType(rs_, 0);
    ASSERT_EQ(sw::DistController::instance()->initParameter(), 0);
  }
  void TearDown() override {
    zvtest::CountingServers::get().stop();
    if (started_) _finiP2PCore();
    sw::testing::setTransportProbe(nullptr);
  }
  int count() { return zvtest::CountingServers::get().count(kPort, kCDSRegister); }

  zvtest::TempDir dir_;
  zvtest::FakeSourcePoints points_;
  std::vector<Proto_Addr> rs_;
  // The started distribution controller's.
  DistRelay* relay_ = nullptr;
  bool started_ = false;
};

// Every 10 s: the node, the sync tag and the uuids: the most retried one
// (its count then starts again) and the push downloads without a sync link.
TEST_F(RelayNode, RegistersAtItsSyncCDSEvery10s) {
  relay_ = sw::DistController::instance()->getDistRelay();
  ASSERT_NE(relay_, nullptr);
  ASSERT_TRUE(relay_->isActive());
  const std::string retried = uuidOf(1), pushed = uuidOf(2);
  ASSERT_EQ(relay_->registerDownloadRequest(retried.c_str(), DistRelay::REQUEST_DOWNLOAD, nullptr, nullptr, nullptr,
                                            nullptr),
            0);
  ASSERT_EQ(
      relay_->registerDownloadRequest(pushed.c_str(), DistRelay::REQUEST_PUSH, nullptr, nullptr, nullptr, nullptr), 0);
  relay_->checkRegisteredSrc();
  ASSERT_EQ(relay_->getPushDownloadCountForTesting(), 1u);
  relay_->setAttemptCountForTesting(retried, 5);
  std::vector<std::vector<std::string> > lists;
  for (int step = 0; step < 30 && lists.size() < 2; ++step) {
    const int before = count();
    zv::platform::advanceClock(1000);
    for (int i = 0; i < 50 && count() == before; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (count() == before) continue;
    P2P::Network::Command* got = zvtest::CountingServers::get().last(kPort, kCDSRegister);
    sw::CmdCDSRegister* reg = dynamic_cast<sw::CmdCDSRegister*>(got);
    ASSERT_NE(reg, nullptr);
    std::vector<std::string> uuids;
    EXPECT_EQ(reg->getUUIDList(uuids), 0);
    lists.push_back(uuids);
    EXPECT_EQ(reg->getName(), "tag-7");
    P2P::Network::NodeSmartPt node;
    ASSERT_EQ(reg->getNode(rs_, node), 0);
    ASSERT_NE(node.node(), nullptr);
    EXPECT_EQ(node.node()->getUUID(), NodeInformation::instance()->getUUID());
    got->release();
  }
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_EQ(lists[0], (std::vector<std::string>{retried, pushed}));
  EXPECT_EQ(lists[1], (std::vector<std::string>{pushed}));
  const std::vector<uint64_t> at = zvtest::CountingServers::get().times(kPort, kCDSRegister);
  ASSERT_EQ(at.size(), 2u);
  EXPECT_GE(at[1] - at[0] + 1500, 10000u);
}

// ---- relay source points of known sources ----

// A CDS node's switch with 45 known sources cut at 8192 bytes: the relay
// starts 40 source points (a fifth of 200 upload tasks), each at its
// Source's step and with a task entry; as some stop, the waiting ones take
// their places and the stopped ones wait their back-off.
TEST(RelaySourcePoints, FortyOfFortyFiveStartAtTheirSourcesStep) {
  zvtest::SourcePointNode node(NodeInformation::TYPE_CDS);
  ASSERT_TRUE(node.switchUp);
  ASSERT_TRUE(node.foldersUp);
  zvtest::writeFile(node.dir.file("config/config.ini"), zvtest::section("Switch") + dword("MODEOFSOURCE", 2) +
                                                           zvtest::section("Dist") + dword("MAXUPLOADTASK", 200));
  {
    zvtest::ConsoleCapture console;
    sw::SwitchController::instance()->reloadConfig();
  }
  ASSERT_EQ(sw::DistController::instance()->getMaxUploadTask(), 200);
  zvtest::CountingBuild build;
  zvtest::useCountingParts(build);
  // Before the counting parts go, also on a failure: the task list's stops
  // of the relay's tasks would start the stop thread again.
  struct StopStarts {
    ~StopStarts() {
      sw::DistTaskManager::instance()->fini();
      sw::DistSPStartStopManager::instance()->fini();
    }
  } stopStarts;
  for (unsigned i = 0; i < 45; ++i) ASSERT_TRUE(node.add(zvtest::fileSource(uuidOf(i), 100000, 8192)));
  DistRelay relay;
  relay.startForTesting();
  for (unsigned i = 0; i < 45; ++i)
    ASSERT_EQ(relay.registerDownloadRequest(uuidOf(i).c_str(), DistRelay::REQUEST_DOWNLOAD, nullptr, nullptr, nullptr,
                                            nullptr),
              0);
  relay.checkRegisteredSrc();
  auto running = [] {
    std::list<std::string> all;
    sw::FloodSPManager::instance()->getAllSPUUID(all);
    return all.size();
  };
  ASSERT_TRUE(zvtest::waitFor([&] { return running() == 40; }));
  EXPECT_EQ(build.lastStep.load(), 8192u);
  EXPECT_EQ(relay.getScheduleForTesting().size(), 5u);
  sw::DistTaskManager* tasks = sw::DistTaskManager::instance();
  for (unsigned i = 0; i < 45; ++i) {
    sw::DistTaskInfo info;
    EXPECT_EQ(tasks->getTaskInfo(uuidOf(i).c_str(), info, false), i < 40 ? 0 : -1) << i;
  }

  sw::DistSPStartStopManager* starter = sw::DistSPStartStopManager::instance();
  for (unsigned i = 0; i < 5; ++i) starter->stopSP(uuidOf(i).c_str());
  ASSERT_TRUE(zvtest::waitFor([&] {
    relay.checkSPStart();
    return relay.getFreeCapability(0, 0) == 5;
  }));
  const uint64_t at = nowMs();
  relay.checkRegisteredSrc();
  ASSERT_TRUE(zvtest::waitFor([&] { return running() == 40; }));
  for (unsigned i = 40; i < 45; ++i) EXPECT_TRUE(relay.isDownloadingSrc(uuidOf(i))) << i;
  const auto schedule = relay.getScheduleForTesting();
  ASSERT_EQ(schedule.size(), 5u);
  for (const auto& entry : schedule) {
    EXPECT_GE(entry.first, at + 9000);
    EXPECT_LE(entry.first, at + 10000);
  }
  relay.fini();
}

// ---- a finished download's partners on a CDS node ----

class RelayPartners : public zvtest::PartnerFixture {
 protected:
  size_t removals(uint32_t link) {
    std::set<P2P::Network::Command*> seen;
    for (size_t i = 0; i < sent(link).size(); ++i)
      if (sent(link).as<sw::CmdRemovePartner>(i) != nullptr) seen.insert(sent(link).at(i).command);
    return seen.size();
  }
};

// The seed a CDS node's relay became keeps no partners: each partner and
// candidate is told and leaves the table.
TEST_F(RelayPartners, ACompletedDownloadOnACDSNodeDropsEveryPartner) {
  setLocalType(NodeInformation::TYPE_CDS);
  zvtest::FakeSourcePoints points;
  sw::SourcePointAccess::Facts f;
  f.roleState = 2;
  f.spState = 3;
  points.add(SRC, f);
  const uint32_t a = addPeer(), b = addPeer(), c = addPeer(), d = addPeer();
  ASSERT_EQ(ask(a), 0);
  ASSERT_EQ(ask(b), 0);
  ASSERT_EQ(pm()->checkPartner(SRC, true, nullptr, 4, 51200, 0, 0, 0, 0), 2);
  ASSERT_TRUE(pm()->isCandidateForTesting(c));
  ASSERT_TRUE(pm()->isCandidateForTesting(d));
  DistRelay relay;
  relay.startForTesting();
  relay.downloadFinished(SRC, true, false);
  for (uint32_t link : {a, b, c, d}) EXPECT_EQ(removals(link), 1u) << link;
  EXPECT_EQ(pm()->getPartnerNum(true, false), 0u);
  EXPECT_TRUE(points.called(std::string("setRoleState ") + SRC + " 6"));
  relay.fini();
}

// ---- a source this node seeds as a file ----

TEST(RelaySeeded, ASourceHeldHereAsAFileIsRefused) {
  zvtest::SourcePointNode node;
  ASSERT_TRUE(node.switchUp);
  ASSERT_TRUE(node.foldersUp);
  const std::string u = uuidOf(7);
  P2P::Network::Source source = zvtest::fileSource(u, 5, 4096);
  source.setFileName(L"movie.dat", true);
  source.setAttrEx("tallpack", "1");
  source.setOK();
  ASSERT_TRUE(node.add(source));
  const std::string data = node.share() + "movie.dat";
  zvtest::writeFile(data, "12345");
  zvtest::FakeSourcePoints points;
  points.add(u, sw::SourcePointAccess::Facts());
  points.find(u)->stream->setSource(source);
  sw::DistSeed seed;
  sw::DistController::instance()->setDistSeed(&seed);
  // The controller forgets the seeding side before it goes, also on a failure.
  struct Forget {
    ~Forget() { sw::DistController::instance()->setDistSeed(nullptr); }
  } forget;
  int added;
  {
    zvtest::ConsoleCapture console;
    added = seed.addSPStartedSHA(u.c_str(), zv::platform::fromUtf8(data));
  }
  ASSERT_EQ(added, 0);
  std::wstring full;
  ASSERT_EQ(seed.getFullNameBySHA(u.c_str(), full), 0);
  DistRelay relay;
  relay.startForTesting();
  zvtest::LogCapture log;
  EXPECT_EQ(relay.registerDownloadRequest(u.c_str(), DistRelay::REQUEST_DOWNLOAD, nullptr, nullptr, nullptr, nullptr),
            -3274);
  EXPECT_NE(log.text().find("File:" + data + " with the SHA:" + u + " already existed"), std::string::npos)
      << log.text();
  EXPECT_TRUE(relay.getScheduleForTesting().empty());
  relay.fini();
}

}  // namespace
