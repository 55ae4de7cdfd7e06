#include <gtest/gtest.h>

#include <ace/Init_ACE.h>
#include <ace/Thread_Manager.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Private_Switch/MNInterface/MNInterface.h"
#include "Private_Switch/MNInterface/TestCDSList.h"
#include "Private_Switch/SwitchControl/RemoteMonitorThread.h"
#include "Private_System/Configuration.h"
#include "Private_System/ZVSystem.h"
#include "Private_Util/ZVApp.h"
#include "common/ConsoleCapture.h"
#include "common/LogCapture.h"
#include "common/TestUtil.h"
#include "platform/Utf.h"

namespace {

// Loads "config.ini" holding section text into the configuration of dir.
void loadConfig(const zvtest::TempDir& dir, const std::string& text) {
  ::mkdir(dir.file("config").c_str(), 0700);
  zvtest::writeFile(dir.file("config/config.ini"), text);
  P2P::System::Configuration* config = P2P::System::Configuration::instance();
  config->delConfigHeap();
  ASSERT_TRUE(config->initConfigFile(P2P::System::Configuration::getConfigDir(zv::platform::fromUtf8(dir.path())))());
}

std::string str(const char* key, const std::string& value) { return std::string("\"") + key + "\"=\"" + value + "\"\n"; }

TEST(StartMonitor, KeysOfSectionTest) {
  ACE::init();
  P2P::System::ZVSystem::init();
  zvtest::TempDir dir;
  std::string zipOk = dir.file("zips");
  std::string zipBad = dir.file("missing/zips");
  struct Case {
    std::string test;  // section "Test" text; empty: no section
    int result;
    int monitorRuns;  // threads started by this call
    size_t monitored;
    std::string console;
    std::string log;
  } cases[] = {
      {"", -1, 0, 0, "", ""},
      {"[Test]\n" + str("MONITOR", "127.0.28.5:28005:28005;127.0.28.6 127.0.28.7:1:2"), 0, 1, 3,
       "Remote monitor 127.0.28.5:28005:28005;127.0.28.6 127.0.28.7:1:2\n", ""},
      {"[Test]\n" + str("MONITOR", "none of these;is an address"), 0, 1, 0, "", "no remote MONITOR addr"},
      // A token whose ip part is no address is skipped, not filed as 0.0.0.0.
      {"[Test]\n" + str("MONITOR", "x:1:2;127.0.28.8:1:2"), 0, 1, 1, "Remote monitor", ""},
      {"[Test]\n" + str("ZIPXMLDIR", zipOk), 0, 0, 0, "XML auto zipper " + zipOk + "\n", ""},
      {"[Test]\n" + str("ZIPXMLDIR", zipBad), 0, 0, 0, "XML auto zipper dir:" + zipBad + " error", "error"},
      {"[Test]\n" + str("MONITOR", "127.0.28.5") + str("ZIPXMLDIR", zipOk), 0, 1, 1, "XML auto zipper", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.test);
    loadConfig(dir, c.test);
    int before = P2P::Switch::testing::monitorRuns();
    std::string printed;
    std::string logged;
    {
      zvtest::LogCapture log;
      zvtest::ConsoleCapture console;
      EXPECT_EQ(_startMonitor(), c.result);
      RemoteMonitorThread::instance()->wait();
      printed = console.text();
      logged = log.text();
    }
    EXPECT_EQ(P2P::Switch::testing::monitorRuns() - before, c.monitorRuns);
    if (c.monitorRuns > 0) {
      EXPECT_EQ(RemoteMonitorThread::instance()->getAddr().size(), c.monitored);
    }
    EXPECT_NE(printed.find(c.console), std::string::npos) << printed;
    if (!c.log.empty()) {
      EXPECT_NE(logged.find(c.log), std::string::npos) << logged;
    }
    _stopMonitor();
  }
  struct stat st;
  EXPECT_EQ(::stat(zipOk.c_str(), &st), 0) << "a good zipper folder is made";
}

TEST(TestCDS, IdsOfTheSeedFolder) {
  const std::string id(40, 'a');
  const std::string other(40, 'b');
  struct Case {
    std::string name;
    bool taken;
  } cases[] = {
      {id + "_x.zvseed", true},
      {other + "_any text_2.zvseed", true},
      {id + ".zvseed", false},
      {std::string(39, 'c') + "_x.zvseed", false},
      {std::string(41, 'd') + "_x.zvseed", false},
      {id + "_x.zvseed.zvseed", false},
      {id + "_.zvseed_old.zvseed", false},
      {id + "_x.zvseed.bak", false},
      {id + "_x.seed", false},
  };
  zvtest::TempDir dir;
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    zvtest::writeFile(dir.file(c.name), "");
    if (c.taken) expected.push_back(c.name.substr(0, 40));
  }
  std::vector<std::string> ids = P2P::Switch::listTestCDSIds(dir.path().c_str());
  std::sort(ids.begin(), ids.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ids, expected);
  EXPECT_TRUE(P2P::Switch::listTestCDSIds(dir.file("absent").c_str()).empty());
}

TEST(TestCDS, EmptyFolderIsReportedOnlyWhenSwitchedOn) {
  ACE::init();
  P2P::System::ZVSystem::init();
  zvtest::TempDir dir;
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  const char kNone[] = "No sha found, copy the seed files to the subpath:./testcds\n";
  for (int on : {0, 1}) {
    loadConfig(dir, std::string("[Test]\n\"TESTCDS\"=dword:0000000") + (on ? "1" : "0") + "\n");
    zvtest::ConsoleCapture console;
    _startTestCDS();
    _stopTestCDS();
    EXPECT_EQ(console.text().find(kNone) != std::string::npos, on == 1);
  }
}

}  // namespace
