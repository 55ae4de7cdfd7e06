#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Private_Network/Cmd/CommandFactory.h"
#include "Private_Network/NetworkController.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Switch/DistControl/DistSeedLock.h"
#include "Private_Switch/MNInterface/MNInterface.h"
#include "Private_Switch/MNInterface/TransportCheck.h"
#include "Private_Switch/Portal/PortalController.h"
#include "Private_Switch/SourceController/FloodSPManager.h"
#include "Private_Switch/SwitchControl/SwitchController.h"
#include "Private_System/Configuration.h"
#include "Private_Util/ZVApp.h"
#include "common/ConsoleCapture.h"
#include "common/LogCapture.h"
#include "common/NodeConfig.h"
#include "common/TestUtil.h"
#include "platform/Clock.h"
#include "platform/Utf.h"

namespace sw = P2P::Switch;
using P2P::Network::NodeInformation;
using P2P::Util::ZVApp;
using zvtest::dword;
using zvtest::section;

namespace {

// What the controller reported doing, from any thread.
std::mutex g_stepsLock;
std::vector<std::string> g_steps;

void recordStep(const std::string& step) {
  std::lock_guard<std::mutex> guard(g_stepsLock);
  g_steps.push_back(step);
}

bool isTickStep(const std::string& step) {
  return step == "tick" || step == "OCNatPassthough" || step.rfind("computeDCOPri ", 0) == 0 ||
         step == "sendAsyncCmdInMap";
}

// The steps so far; without ticks unless asked: the 0.1 s timer runs by the
// real clock from the schedule step on, and a tick already under way when
// fini cancels the timer still ends, so under load ticks fall anywhere in
// the start and stop steps.
std::vector<std::string> takeSteps(bool withTicks = false) {
  std::lock_guard<std::mutex> guard(g_stepsLock);
  std::vector<std::string> steps;
  steps.swap(g_steps);
  if (!withTicks) steps.erase(std::remove_if(steps.begin(), steps.end(), isTickStep), steps.end());
  return steps;
}

// The start steps every node takes, up to the seed locks.
const std::vector<std::string> kCommonIni = {
    "FloodLinkRelation::init", "initParameter",      "DistController::initParameter", "initPersistence",
    "initCommandFactory",      "schedule",           "registerConsoleCmd",            "saveNSI",
    "DistSeedLock::init"};
const std::vector<std::string> kParameterSteps = {"FloodLinkRelation::init", "initParameter",
                                                  "DistController::initParameter", "initPersistence",
                                                  "initCommandFactory"};

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const std::vector<std::string> kDistributionStop = {"SessionKeyEDcry::fini", "FileHashThread::fini",
                                                    "DistTaskManager::fini", "DataFlowManager::fini",
                                                    "ThreadPool::fini"};

bool hasKey(char key, std::string* text = nullptr) {
  if (ZVApp::m_lock == nullptr) return false;
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(*ZVApp::m_lock);
  if (ZVApp::m_consoleCmdMap == nullptr) return false;
  auto found = ZVApp::m_consoleCmdMap->find(key);
  if (found == ZVApp::m_consoleCmdMap->end()) return false;
  if (text != nullptr) *text = found->second.text;
  return true;
}

// The core's application object (settings, timer thread, console table) in
// its own working folder, without the network; the switch controller runs
// on top of it.
class SwitchStart : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("ZV_KEY_DIR", dir_.file("keys").c_str(), 1);
    setenv("ZV_DUMP_DIR", dir_.path().c_str(), 1);
    ::mkdir(dir_.file("config").c_str(), 0700);
    takeSteps();
    sw::testing::setStepRecorder(&recordStep);
  }
  void TearDown() override {
    sw::testing::setStepRecorder(nullptr);
    sw::testing::setMachineFigures(0, 0);
    if (started_) ZVApp::stopApp();
    // The network controller's stop destroys the factories; it never ran here.
    P2P::Network::CommandFactory::destroyFactory();
  }
  void start(const std::string& ini = "", unsigned char typeBits = 0) {
    zvtest::writeFile(configIni(), ini);
    std::wstring w = zv::platform::fromUtf8(dir_.path() + "/");
    ASSERT_EQ(ZVApp::startApp(w.c_str(), nullptr, nullptr, P2P::Util::START_AS_CONFIGED, nullptr, 0), 0);
    started_ = true;
    NodeInformation::instance()->addTypeMask(typeBits);
  }
  std::string configIni() const { return dir_.file("config/config.ini"); }
  ACE_Configuration_Heap* heap() { return P2P::System::Configuration::instance()->getConfigHeap(); }
  void setValue(const char* sectionName, const char* key, int value) {
    ACE_Configuration_Section_Key k;
    ASSERT_EQ(heap()->open_section(heap()->root_section(), sectionName, 1, k), 0);
    if (value < 0)
      heap()->remove_value(k, key);
    else
      ASSERT_EQ(heap()->set_integer_value(k, key, static_cast<u_int>(value)), 0);
  }
  sw::SwitchController* controller() { return sw::SwitchController::instance(); }

  zvtest::TempDir dir_;
  bool started_ = false;
};

}  // namespace

TEST_F(SwitchStart, OrdinaryNodeStartsAndStopsInItsOrder) {
  sw::testing::setMachineFigures(0, 500);
  start();
  ASSERT_EQ(controller()->ini(), 0);
  EXPECT_EQ(takeSteps(),
            concat(kCommonIni, {"ThreadPool::init 7", "DataFlowManager::init", "DistTaskManager::init",
                                "FileHashThread::instance", "DistSPStartStopManager::instance",
                                "SessionKeyEDcry::init"}));
  std::string text;
  EXPECT_TRUE(hasKey('L', &text));
  EXPECT_EQ(text, "Load Config");
  EXPECT_TRUE(hasKey('P', &text));
  EXPECT_EQ(text, "Portal Control");
  EXPECT_GE(controller()->getTimerId(), 0);
  EXPECT_EQ(P2P::Network::NetworkController::instance()->getNSI(),
            static_cast<P2P::Network::NodeSrcInterface*>(controller()));
  // The family-3 factory answers for the ids entered without a row.
  EXPECT_NE(P2P::Network::CommandFactory::find(P2P::Network::CMD_PRE_SWITCH, 108), nullptr);

  EXPECT_EQ(controller()->fini(), 0);
  EXPECT_EQ(takeSteps(), concat(concat({"DistSPStartStopManager::fini", "releaseSP", "DistSeedLock::fini"},
                                       kDistributionStop),
                                {"removeNSI", "unregisterConsoleCmd", "cancel", "finiPersistence",
                                 "FloodLinkRelation::fini"}));
  EXPECT_FALSE(hasKey('L'));
  EXPECT_FALSE(hasKey('P'));
  EXPECT_EQ(controller()->getTimerId(), -1);
  EXPECT_EQ(P2P::Network::NetworkController::instance()->getNSI(), nullptr);
}

TEST_F(SwitchStart, SecondIniRereadsTheParametersAndSchedulesNoSecondTimer) {
  start(section("Switch") + dword("MODEOFSOURCE", 1));
  ASSERT_EQ(controller()->ini(), 0);
  int timer = controller()->getTimerId();
  takeSteps();
  setValue("Switch", "MODEOFSOURCE", 2);
  EXPECT_EQ(controller()->ini(), 1);
  EXPECT_EQ(takeSteps(), kParameterSteps);
  EXPECT_EQ(controller()->getSourceMode(), 2);
  EXPECT_EQ(controller()->getTimerId(), timer);
  controller()->fini();
}

TEST_F(SwitchStart, FiniWithoutIniStopsTheDistributionServicesButNoTimer) {
  start();
  P2P::Util::ConsoleCmd other;
  ZVApp::registerConsoleCmd('L', "Load Config", &other);
  ZVApp::registerConsoleCmd('P', "Portal Control", &other);
  EXPECT_EQ(controller()->fini(), 0);
  EXPECT_EQ(takeSteps(),
            concat(concat({"DistSPStartStopManager::fini", "releaseSP", "DistSeedLock::fini"}, kDistributionStop),
                   {"removeNSI", "unregisterConsoleCmd"}));
  EXPECT_FALSE(hasKey('L'));
  EXPECT_FALSE(hasKey('P'));
}

TEST_F(SwitchStart, ServerNodesStopRightAfterTheSeedLocks) {
  struct Case {
    const char* name;
    unsigned char bits;
  } cases[] = {{"RS", NodeInformation::TYPE_RS}, {"RDC", NodeInformation::TYPE_RDC}, {"SIS", NodeInformation::TYPE_SIS}};
  // A root node's source store (source mode 1) needs its two addresses.
  start(section("Switch") + zvtest::text("SourceURL", "http://127.0.0.1/source") +
        zvtest::text("SaveSourceURL", "http://127.0.0.1/save"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NodeInformation::instance()->setType(c.bits);
    ASSERT_EQ(controller()->ini(), 0);
    EXPECT_EQ(takeSteps(), kCommonIni);
    EXPECT_EQ(controller()->fini(), 0);
    // Nothing of the distribution side was started, so nothing is stopped.
    EXPECT_EQ(takeSteps(), std::vector<std::string>({"releaseSP", "DistSeedLock::fini", "removeNSI",
                                                     "unregisterConsoleCmd", "cancel", "finiPersistence",
                                                     "FloodLinkRelation::fini"}));
  }
}

TEST_F(SwitchStart, FailingSeedLockEndsIniWithMinusOne) {
  start();
  sw::testing::setSeedLockInitResult(-5);
  zvtest::LogCapture log;
  EXPECT_EQ(controller()->ini(), -1);
  EXPECT_NE(log.text().find("failed to init DistSeedLock"), std::string::npos) << log.text();
  EXPECT_EQ(takeSteps(), kCommonIni);
  sw::testing::setSeedLockInitResult(0);
  controller()->fini();
}

TEST_F(SwitchStart, PoolSizeFollowsTheNodeTypeAndTheProcessor) {
  struct Case {
    unsigned char bits;
    unsigned cpu;
    unsigned threads;
  } cases[] = {
      {NodeInformation::TYPE_PORTAL, 100, 15}, {NodeInformation::TYPE_CDS, 100, 15},
      {NodeInformation::TYPE_CDS, 4000, 15},   {NodeInformation::TYPE_PORTAL | NodeInformation::TYPE_CDS, 500, 15},
      {0, 400, 5},                             {0, 499, 5},
      {0, 500, 7},                             {0, 4000, 7},
  };
  for (const Case& c : cases)
    EXPECT_EQ(sw::SwitchController::spPoolSize(c.bits, c.cpu), c.threads) << int(c.bits) << " at " << c.cpu;

  // The start sizes its pool by the processor figure it is given.
  sw::testing::setMachineFigures(0, 400);
  start();
  ASSERT_EQ(controller()->ini(), 0);
  std::vector<std::string> steps = takeSteps();
  ASSERT_GT(steps.size(), kCommonIni.size());
  EXPECT_EQ(steps[kCommonIni.size()], "ThreadPool::init 5");
  controller()->fini();
}

TEST_F(SwitchStart, SwitchAndTestParameters) {
  struct Case {
    int mode;  // -1: key missing
    int srttp;
    int expectedMode;
    bool expectedFlag;
  } cases[] = {
      {-1, 0, 1, false}, {1, 0, 1, false}, {2, 0, 2, false}, {3, 0, 1, false},
      {0, 7, 1, true},
      // Without the key the flag keeps what it was.
      {2, -1, 2, true},  {2, 0, 2, false},
  };
  start();
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " srttp " << c.srttp);
    setValue("Switch", "MODEOFSOURCE", c.mode);
    setValue("Test", "TESTSRTTP", c.srttp);
    EXPECT_EQ(controller()->initParameter(), 1);
    EXPECT_EQ(controller()->getSourceMode(), c.expectedMode);
    EXPECT_EQ(controller()->testSrttp(), c.expectedFlag);
  }
}

TEST_F(SwitchStart, BufferSizeFromTheKeyOrThePhysicalMemory) {
  struct Memory {
    unsigned mb;
    unsigned buffer;
  } memory[] = {{1, 10},   {30, 10},  {31, 20},  {50, 20},  {51, 30},  {256, 30},
                {257, 40}, {512, 40}, {513, 50}, {768, 50}, {769, 60}, {65536, 60}};
  for (const Memory& m : memory) EXPECT_EQ(sw::SwitchController::bufferSizeForMemory(m.mb), m.buffer) << m.mb;

  start();
  struct Key {
    int value;  // -1: key missing
    unsigned buffer;
  } keys[] = {{5, 20}, {19, 20}, {20, 20}, {100, 100}, {1024, 1024}, {5000, 1024}, {-1, 50}};
  sw::testing::setMachineFigures(700, 0);
  for (const Key& k : keys) {
    SCOPED_TRACE(k.value);
    setValue("Switch", "BUFFERSIZEMB", k.value);
    sw::SwitchController fresh;
    EXPECT_EQ(fresh.getMaxBufferSizeMB(), k.buffer);
    // Cached: a later change of the key is not seen.
    setValue("Switch", "BUFFERSIZEMB", 300);
    EXPECT_EQ(fresh.getMaxBufferSizeMB(), k.buffer);
  }
}

TEST_F(SwitchStart, SetBufferSizeClampsAndWritesThePreferences) {
  start();
  struct Case {
    unsigned in;
    unsigned out;
  } cases[] = {{5, 20}, {64, 64}, {5000, 1024}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    sw::SwitchController fresh;
    fresh.setMaxBufferSizeMB(c.in);
    EXPECT_EQ(fresh.getMaxBufferSizeMB(), c.out);
    EXPECT_NE(zvtest::readFile(dir_.file("config/Preferences")).find(dword("BUFFERSIZEMB", c.out)), std::string::npos)
        << zvtest::readFile(dir_.file("config/Preferences"));
  }
}

TEST_F(SwitchStart, TenTicksASecondEachCallingTheThreeServicesInOrder) {
  start();
  // Two root-server groups besides the configured (empty) list.
  P2P::Network::NetworkController* net = P2P::Network::NetworkController::instance();
  std::vector<P2P::Network::Proto_Addr> a(1), b(1);
  ASSERT_EQ(a[0].setAddr("127.0.29.5:29005:29005"), 0);
  ASSERT_EQ(b[0].setAddr("127.0.29.6:29006:29006"), 0);
  net->saveConnDomainRS("aaaa", nullptr, a);
  net->saveConnDomainRS("bbbb", nullptr, b);
  const std::vector<std::string> oneTick = {"tick", "OCNatPassthough",
                                            "computeDCOPri " + P2P::Network::rsVecToKey(a),
                                            "computeDCOPri " + P2P::Network::rsVecToKey(b), "sendAsyncCmdInMap"};

  ASSERT_EQ(controller()->ini(), 0);
  takeSteps(true);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  std::vector<std::string> steps = takeSteps(true);
  // A tick may be cut by the moment the steps were taken: look at whole ones.
  size_t ticks = steps.size() / oneTick.size();
  EXPECT_GE(ticks, 10u);
  EXPECT_LE(ticks, 30u);
  for (size_t i = 0; i < ticks * oneTick.size(); ++i) ASSERT_EQ(steps[i], oneTick[i % oneTick.size()]) << i;

  controller()->fini();
  takeSteps(true);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  for (const std::string& step : takeSteps(true)) EXPECT_NE(step, "tick");
}

TEST_F(SwitchStart, FiniGivesUpOnASourcePointThatNeverStops) {
  const char kUuid[] = "0123456789abcdef0123456789abcdef01234567";
  start();
  ASSERT_EQ(controller()->ini(), 0);
  sw::testing::holdSourcePoint(kUuid);
  // The counts run over the whole process (--gtest_repeat runs this again).
  const int releasesBefore = sw::testing::releaseSPCalls();
  std::atomic<bool> done{false};
  std::thread fast([&done] {
    while (!done) {
      zv::platform::advanceClock(1000);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  zvtest::LogCapture log;
  auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(controller()->fini(), 0);
  done = true;
  fast.join();
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(30));
  EXPECT_NE(log.text().find(std::string("source points still held after 60 s, going on: ") + kUuid),
            std::string::npos)
      << log.text();
  // Released once a round; a round takes at least a second of the clock.
  EXPECT_GE(sw::testing::releaseSPCalls() - releasesBefore, 1);
  EXPECT_LE(sw::testing::releaseSPCalls() - releasesBefore, 61);
  // The stop goes on past the wait.
  std::vector<std::string> steps = takeSteps();
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(steps.back(), "FloodLinkRelation::fini");
  sw::testing::holdSourcePoint(nullptr);
}

TEST_F(SwitchStart, PortalKeyRunsThePortalConsoleInConsoleMode) {
  start();
  const int runsBefore = sw::testing::portalConsoleRuns();
  ASSERT_EQ(controller()->ini(), 0);
  ZVApp::setConsole(false);
  controller()->run_cmd('P');
  EXPECT_EQ(sw::testing::portalConsoleRuns() - runsBefore, 1);
  EXPECT_TRUE(sw::testing::portalConsoleMode());
  EXPECT_FALSE(ZVApp::getConsole());
  // Other keys do nothing.
  zvtest::ConsoleCapture console;
  controller()->run_cmd('X');
  EXPECT_EQ(console.text(), "");
  EXPECT_EQ(sw::testing::portalConsoleRuns() - runsBefore, 1);
  controller()->fini();
}

TEST_F(SwitchStart, ReloadWithoutServerRolesReadsTheFilesAgainAndKeepsTheBufferSize) {
  start(section("Switch") + dword("MODEOFSOURCE", 1) + dword("BUFFERSIZEMB", 100));
  ASSERT_EQ(controller()->ini(), 0);
  EXPECT_EQ(controller()->getMaxBufferSizeMB(), 100u);
  zvtest::writeFile(configIni(), section("Switch") + dword("MODEOFSOURCE", 2) + dword("BUFFERSIZEMB", 200));
  zvtest::ConsoleCapture console;
  zvtest::LogCapture log;
  controller()->run_cmd('L');
  EXPECT_EQ(console.text(),
            "success to init config file!\nsuccess to load dist para!\nsuccess to load switch para!\n"
            "fail to load nsi cfg data!\n");
  EXPECT_NE(log.text().find("[SwitchController::reloadFileData]fail to load nsi cfg data!"), std::string::npos);
  EXPECT_EQ(controller()->getSourceMode(), 2);
  EXPECT_EQ(controller()->getMaxBufferSizeMB(), 100u);
  controller()->fini();
}

TEST_F(SwitchStart, ReloadReportsEachFailingStepAndGoesOn) {
  start();
  ASSERT_EQ(controller()->ini(), 0);
  // A settings file that does not parse fails the reload; the settings in
  // force stay, so the switch section still reads. (This used to expect
  // "fail to load switch para!": the failed reload had freed the settings.)
  zvtest::writeFile(configIni(), "[Switch\n\"MODEOFSOURCE\"=dword:");
  std::string printed;
  {
    zvtest::ConsoleCapture console;
    controller()->reloadConfig();
    printed = console.text();
  }
  EXPECT_EQ(printed,
            "fail to init config file!\nsuccess to load dist para!\nsuccess to load switch para!\n"
            "fail to load nsi cfg data!\n");
  EXPECT_NE(P2P::System::Configuration::instance()->getConfigHeap(), nullptr);
  controller()->fini();
}

// Readers on other threads hold the settings heap without the settings lock:
// reloads keep that heap alive and readers see the old values or the new
// ones, never freed memory (under the sanitizer) nor a missing value.
TEST_F(SwitchStart, ReloadWhileOtherThreadsReadTheSettings) {
  auto ini = [](unsigned port) {
    return section("Network") + dword("TCPPORT", port) + zvtest::text("SERVERNAME", "root.example") +
           section("Switch") + dword("MODEOFSOURCE", 1);
  };
  start(ini(7000));
  ASSERT_EQ(controller()->ini(), 0);
  std::atomic<bool> done(false);
  std::atomic<int> reads(0);
  std::atomic<int> wrong(0);
  std::vector<std::thread> readers;
  for (int r = 0; r < 2; ++r) {
    readers.emplace_back([&] {
      while (!done.load()) {
        P2P::System::ConfigurationHeap* heap = P2P::System::Configuration::instance()->getConfigHeap();
        ACE_Configuration_Section_Key network;
        u_int port = 0;
        ACE_TString name;
        if (heap == nullptr || heap->open_section(heap->root_section(), "Network", false, network) != 0 ||
            heap->get_integer_value(network, "TCPPORT", port) != 0 ||
            heap->get_string_value(network, "SERVERNAME", name) != 0 || port < 7000 || port > 7050 ||
            name != "root.example") {
          ++wrong;
        }
        ++reads;
      }
    });
  }
  {
    zvtest::ConsoleCapture console;
    for (unsigned i = 1; i <= 50; ++i) {
      zvtest::writeFile(configIni(), ini(7000 + i));
      controller()->reloadConfig();
    }
  }
  done = true;
  for (std::thread& t : readers) t.join();
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(wrong.load(), 0);
  P2P::System::ConfigurationHeap* heap = P2P::System::Configuration::instance()->getConfigHeap();
  ACE_Configuration_Section_Key network;
  u_int port = 0;
  ASSERT_EQ(heap->open_section(heap->root_section(), "Network", false, network), 0);
  ASSERT_EQ(heap->get_integer_value(network, "TCPPORT", port), 0);
  EXPECT_EQ(port, 7050u);
  controller()->fini();
}

namespace {

bool transportsUp() { return true; }

}  // namespace

// The whole core on 127.0.29.10: the server roles' stand-in is registered
// through the interface exchange, and the console table offers 'L' and 'P'.
TEST(SwitchRunningNode, ReloadKeyPrintsItsLinesWithTheServerRoles) {
  zvtest::TempDir dir;
  setenv("ZV_KEY_DIR", dir.file("keys").c_str(), 1);
  setenv("ZV_DUMP_DIR", dir.path().c_str(), 1);
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  ::mkdir("config", 0700);
  zvtest::writeFile("config/config.ini", section("Network") + zvtest::text("LOCALIP", "127.0.29.10") +
                                             dword("TCPPORT", 29001) + dword("UDPPORT", 29001));
  sw::testing::setTransportProbe(&transportsUp);
  MediaCallNetworkInterface* media = nullptr;
  {
    zvtest::ConsoleCapture quiet;
    ASSERT_EQ(_initP2PCore(nullptr, nullptr, "127.0.29.9:29009:29009", media), 0);
  }
  P2P::Util::ConsoleCmd* handler = nullptr;
  {
    ACE_Guard<ACE_Recursive_Thread_Mutex> guard(*ZVApp::m_lock);
    auto found = ZVApp::m_consoleCmdMap->find('L');
    ASSERT_NE(found, ZVApp::m_consoleCmdMap->end());
    handler = found->second.handler;
    EXPECT_NE(ZVApp::m_consoleCmdMap->find('P'), ZVApp::m_consoleCmdMap->end());
  }
  {
    zvtest::ConsoleCapture console;
    handler->run_cmd('L');
    EXPECT_EQ(console.text(),
              "success to init config file!\nsuccess to load dist para!\nsuccess to load switch para!\n"
              "success to load nsi cfg data!\n");
  }
  {
    zvtest::ConsoleCapture quiet;
    _finiP2PCore();
  }
  sw::testing::setTransportProbe(nullptr);
}
