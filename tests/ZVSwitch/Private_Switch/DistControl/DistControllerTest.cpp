/*
 * Tests how the distribution controller turns Dist and Test settings into limits, folders, flags
 * and a node type, and which objects it makes at start and keeps after stop. Most tests write a
 * configuration through a Node fixture, fix the physical memory by a test hook, run initParameter
 * and then read getters, log, console or disk. The start tests go on to ini, initSeed and fini.
 * The controller behind dc(), the node record and the buffer manager are process-wide and carry
 * state from one test to the next, so tests that compare getter values mostly build a
 * DistController of their own. The fixture has to exist before initParameter runs, since that call
 * reads what the fixture wrote.
 */
#include "Private_Switch/DistControl/DistController.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Private_Network/NetworkController.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Switch/DistControl/BufferLRUManager.h"
#include "Private_Switch/DistRelay/DistRelay.h"
#include "Private_Switch/DistSeed/DistSeed.h"
#include "common/ConsoleCapture.h"
#include "common/DistNode.h"
#include "common/LogCapture.h"
#include "platform/Utf.h"

namespace sw = P2P::Switch;
using P2P::Network::NodeInformation;
using P2P::Network::Proto_Addr;
using zvtest::dword;
using zvtest::section;
using zvtest::text;

namespace {

// Parses each text into an address, in the given order. EXPECT does not leave the loop, so a text
// that fails to parse is reported by name and still takes its place in the result.
std::vector<Proto_Addr> addrs(const std::vector<const char*>& texts) {
  std::vector<Proto_Addr> out;
  for (const char* t : texts) {
    Proto_Addr a;
    EXPECT_EQ(a.setAddr(t), 0) << t;
    out.push_back(a);
  }
  return out;
}

// The process-wide controller. Whatever one test sets on it is still there for the next, unlike on
// a locally built DistController.
sw::DistController* dc() { return sw::DistController::instance(); }

// The constructor takes the Dist entries, then the Test entries, then a flag; passing false for
// the flag leaves the node without a root server.
typedef zvtest::DistNode Node;

// A CDS or SIS node needs a root server. The check has to come before folders are made and before
// the node type is set, so that a refused start leaves no trace.
TEST(DistControllerSettings, ServerNodesWithoutRootServerFailBeforeAnyFolder) {
  struct Case {
    const char* key;
    const char* log;
  } cases[] = {{"ISCDS", "[DistController::initParameter]No RS for CDS"},
               {"ISSIS", "[DistController::initParameter]No RS for SIS"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    zvtest::TempDir shares;
    // The share folder is named but not created beforehand, so finding it afterwards would prove
    // that initParameter had gone on past the root server check.
    Node node(dword(c.key, 1) + text("SHAREDIR", shares.path() + "/a/"), "", false);
    zvtest::LogCapture log;
    EXPECT_EQ(dc()->initParameter(), -1);
    EXPECT_NE(log.text().find(c.log), std::string::npos) << log.text();
    EXPECT_FALSE(zvtest::fileExists(shares.path() + "/a"));
    // The type is still 0 although ISCDS or ISSIS was set: the refusal comes before the role is
    // recorded.
    EXPECT_EQ(NodeInformation::instance()->getType(), 0);
  }
}

// Whether its outside address was known at start or comes later.
TEST(DistControllerSettings, ACDSNodeIsOpenTowardsItsRootServers) {
  // The later filing first: the node record outlives one fixture.
  for (bool addressFirst : {false, true}) {
    // Both rounds must end with the same NAT type and firewall value, whichever of initParameter
    // and setRemoteAddr runs first.
    SCOPED_TRACE(addressFirst ? "address known at start" : "address filed after start");
    Node node(dword("ISCDS", 1) + dword("CDSMEMORYMB", 100));
    std::vector<Proto_Addr> rs = addrs({"127.0.40.9:40009:40009"});
    Proto_Addr outside = addrs({"127.0.40.20:40020:40020"}).front();
    // The outside address is filed under the list of root servers, and the getters below are asked
    // with that same list.
    if (addressFirst) NodeInformation::instance()->setRemoteAddr(rs, outside);
    sw::testing::setPhysicalMemoryMB(2048);
    {
      zvtest::ConsoleCapture console;
      ASSERT_EQ(dc()->initParameter(), 0);
    }
    if (!addressFirst) NodeInformation::instance()->setRemoteAddr(rs, outside);
    // The type is a bit mask, so the CDS bit is singled out before comparing; other bits may be
    // set beside it.
    EXPECT_EQ(NodeInformation::instance()->getType() & NodeInformation::TYPE_CDS, NodeInformation::TYPE_CDS);
    EXPECT_EQ(NodeInformation::instance()->getNATType(rs), 2);
    EXPECT_EQ(NodeInformation::instance()->getFirewallValue(rs), 0);
  }
}

// One row of the memory table: the configured and physical megabytes going in, the megabytes shown
// on the console and the buffer capacity in bytes coming out. Both results are checked because the
// console line and the capacity could drift apart.
struct MemoryCase {
  const char* name;
  int configured;  // -1: missing
  unsigned physical;
  unsigned expectMB;
  uint64_t expectBytes;
  const char* console;  // a line the console shows beside the summary, or null
};

// Carries no state of its own; it exists so that the table below can feed TEST_P.
class CDSMemory : public ::testing::TestWithParam<MemoryCase> {};

TEST_P(CDSMemory, RuleConsoleAndCapacity) {
  const MemoryCase& c = GetParam();
  // A negative value leaves the key out altogether, which is a different case from writing 0: the
  // missing key is reported, while 0 quietly picks the default.
  Node node(dword("ISCDS", 1) + (c.configured >= 0 ? dword("CDSMEMORYMB", c.configured) : std::string()));
  sw::testing::setPhysicalMemoryMB(c.physical);
  // Both captures must be in place before initParameter, which prints the summary and any
  // complaint while it runs.
  zvtest::ConsoleCapture console;
  zvtest::LogCapture log;
  ASSERT_EQ(dc()->initParameter(), 0);
  const std::string shown = console.text();
  // The 200 and 300 in this line are the CDS defaults for upload tasks and connected nodes, as
  // neither key is written here. Changing either default changes this text as well as the counts
  // in NodeAndTaskCounts.
  EXPECT_NE(shown.find("CDS max channels:200, max nodes:300, max memory:" + std::to_string(c.expectMB) + "MB\n"),
            std::string::npos)
      << shown;
  if (c.console != nullptr) {
    EXPECT_NE(shown.find(c.console), std::string::npos) << shown;
  }
  // The capacity is the accepted megabytes times 1048576, so 5000 MB must give 5242880000 bytes.
  // That is beyond 32 bits, so the product has to be computed in 64 bits.
  EXPECT_EQ(sw::BufferLRUManager::instance()->getCapacity(), c.expectBytes);
}

// A value that is missing, zero, below 50 or too close to the physical memory is replaced by a
// default. On the larger machines that default is physical memory less 512: 2048 gives 1536, 1050
// gives 538 and 16384 gives 15872. At 600 MB it is half, 300, where the subtraction would leave
// 88. The row with 1000 of 1050 fails because just 50 MB would stay free and 100 are required.
INSTANTIATE_TEST_SUITE_P(
    Table, CDSMemory,
    ::testing::Values(
        MemoryCase{"TooSmall", 30, 2048, 1536, 1536ull << 20, "CDSMEMORYMB should be more than 50MB\n"},
        MemoryCase{"MissingSmallMachine", -1, 600, 300, 300ull << 20,
                   "CDSMEMORYMB does not exist in Dist section, suggest 50~1024 in windows and 512~2048 in linux!!!\n"},
        MemoryCase{"NoRoomLeft", 1000, 1050, 538, 538ull << 20,
                   "Free left must be 100M or more, configed:1000 MB, physical memory:1050 is not enough\n"},
        MemoryCase{"Accepted", 5000, 16384, 5000, 5242880000ull, nullptr},
        MemoryCase{"MissingLargeMachine", -1, 16384, 15872, 16642998272ull, nullptr},
        MemoryCase{"ZeroMeansDefault", 0, 4000, 3488, 3488ull << 20, nullptr}),
    [](const ::testing::TestParamInfo<MemoryCase>& info) { return std::string(info.param.name); });

// The log wording differs slightly from the console wording, for example "1000MB" here and "1000
// MB" there, so the two sets of texts are checked apart and cannot share constants.
TEST(DistControllerSettings, MemoryLogTexts) {
  struct Case {
    int configured;
    unsigned physical;
    const char* log;
  } cases[] = {
      {-1, 2048, "CDSMEMORYMB does not exist in Dist section, suggest value:50~1024 in win and 512~2048 in linux."},
      {49, 2048, "CDSMEMORYMB should be more than 50MB"},
      {1000, 1050, "Free left must be 100M or more, configed:1000MB, physical memory:1050MB is not enough"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log);
    Node node(dword("ISCDS", 1) + (c.configured >= 0 ? dword("CDSMEMORYMB", c.configured) : std::string()));
    sw::testing::setPhysicalMemoryMB(c.physical);
    zvtest::ConsoleCapture console;
    zvtest::LogCapture log;
    // A complaint about memory does not fail the call: the default takes over and the result stays
    // 0.
    ASSERT_EQ(dc()->initParameter(), 0);
    EXPECT_NE(log.text().find(c.log), std::string::npos) << log.text();
  }
}

// On a node that is not a CDS the buffer capacity is left alone, except below 50 MB of physical
// memory, where it drops from 20 MiB (20971520) to 2 MiB (2097152). 49 and 50 sit on either side
// of that limit.
TEST(DistControllerSettings, OtherNodesKeepTheStoreUnlessMemoryIsTiny) {
  struct Case {
    unsigned physical;
    uint64_t capacity;
  } cases[] = {{49, 2097152}, {50, 20971520}, {4096, 20971520}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.physical);
    Node node("");
    // The buffer manager outlives the loop and an earlier CDS test may have left its own capacity
    // there, so each row starts from the default. Without this the row for 50 would see the 2 MiB
    // set by the row for 49.
    sw::BufferLRUManager::instance()->setCapacity(sw::BufferLRUManager::DEFAULT_CAPACITY);
    sw::testing::setPhysicalMemoryMB(c.physical);
    ASSERT_EQ(dc()->initParameter(), 0);
    EXPECT_EQ(sw::BufferLRUManager::instance()->getCapacity(), c.capacity);
  }
}

// On a CDS, a zero or missing count becomes 300 nodes and 200 tasks, and a smaller count is raised
// to 50: 10 and 20 both come out as 50, while 400 and 60 are kept. On another node the task count
// 20 stands as written, zero or missing gives 50, and the node count stays 0.
TEST(DistControllerSettings, NodeAndTaskCounts) {
  struct Case {
    bool cds;
    int maxConn;  // -1: missing
    int maxUpload;
    uint16_t expectConn;
    uint16_t expectUpload;
  } cases[] = {
      {true, 10, 20, 50, 50},  {true, 0, 0, 300, 200}, {true, -1, -1, 300, 200}, {true, 400, 60, 400, 60},
      {false, -1, 20, 0, 20},  {false, -1, 0, 0, 50},  {false, -1, -1, 0, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.cds) + " " + std::to_string(c.maxConn) + " " + std::to_string(c.maxUpload));
    std::string dist = c.cds ? dword("ISCDS", 1) + dword("CDSMEMORYMB", 100) : std::string();
    // A negative number in the row means the key is not written at all; 0 is written and must lead
    // to the same default.
    if (c.maxConn >= 0) dist += dword("MAXCONNNODE", c.maxConn);
    if (c.maxUpload >= 0) dist += dword("MAXUPLOADTASK", c.maxUpload);
    Node node(dist);
    sw::testing::setPhysicalMemoryMB(2048);
    zvtest::ConsoleCapture console;
    // A controller built for this row alone, so the counts read below cannot be left over from the
    // previous row.
    sw::DistController fresh;
    ASSERT_EQ(fresh.initParameter(), 0);
    EXPECT_EQ(fresh.getMaxConnNode(), c.expectConn);
    EXPECT_EQ(fresh.getMaxUploadTask(), c.expectUpload);
  }
}

// A missing count is reported twice, as not existing and then as zero, because the absent value
// goes on through the same check as a written 0. Neither message fails the call.
TEST(DistControllerSettings, MissingTaskCountIsLoggedOnOtherNodes) {
  Node node("");
  zvtest::LogCapture log;
  ASSERT_EQ(dc()->initParameter(), 0);
  EXPECT_NE(log.text().find("MAXUPLOADTASK does not exist\n"), std::string::npos);
  EXPECT_NE(log.text().find("MAXUPLOADTASK is zero\n"), std::string::npos);
  EXPECT_NE(log.text().find("ISCDS does not exist\n"), std::string::npos);
  EXPECT_NE(log.text().find("ISSIS does not exist\n"), std::string::npos);
}

// The private folder must be a single name. One trailing separator of either kind is accepted and
// stored as a slash, so "priv" and "priv\" both become "priv/". A separator inside the name fails
// the call and leaves the stored name empty.
TEST(DistControllerSettings, PrivateFolderIsOneName) {
  struct Case {
    const char* value;
    int result;
    const wchar_t* stored;
  } cases[] = {{"priv/x", -1, L""}, {"priv", 0, L"priv/"}, {"priv\\", 0, L"priv/"}, {"a\\b", -1, L""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    Node node(dword("ISCDS", 1) + dword("CDSMEMORYMB", 100) + text("PRIVATEDIR", c.value));
    sw::testing::setPhysicalMemoryMB(2048);
    zvtest::ConsoleCapture console;
    zvtest::LogCapture log;
    sw::DistController fresh;
    EXPECT_EQ(fresh.initParameter(), c.result);
    std::wstring stored;
    fresh.getPrivateDirName(stored);
    EXPECT_EQ(stored, c.stored);
    // Compares two truth values, so the row fails both when a refusal is not logged and when an
    // accepted name is complained about.
    EXPECT_EQ(log.text().find("please check the private dir config") != std::string::npos, c.result == -1)
        << log.text();
  }
}

// The limit is inclusive: 900 units pass and 901 fail. An empty tag means the key is not written,
// which is also fine.
TEST(DistControllerSettings, SyncSourceTagOfAtMost900Characters) {
  // Counted as UTF-16 units, as a Windows peer counts them.
  struct Case {
    std::string tag;
    int result;
  } cases[] = {{std::string(900, 'a'), 0}, {std::string(901, 'a'), -1}, {std::string(), 0}};
  // Holds the log of the last accepted tag. The accepted 900 row must therefore stay ahead of the
  // 901 row, which compares its own log with this one.
  std::string okLog;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag.size());
    Node node(c.tag.empty() ? std::string() : text("SYNCSOURCETAG", c.tag));
    zvtest::LogCapture log;
    sw::DistController fresh;
    EXPECT_EQ(fresh.initParameter(), c.result);
    if (c.result == 0) {
      EXPECT_EQ(fresh.getSyncDistTag(), c.tag);
      okLog = log.text();
    } else {
      // No message of its own: the log is that of an accepted tag.
      EXPECT_EQ(log.text(), okLog);
    }
  }
}

TEST(DistControllerSettings, CDSAddressListsSkipEntriesThatDoNotParse) {
  // Entries are parted by semicolons or spaces. Of these, "nonsense", the empty entry and "x:7:8"
  // are dropped, while the last address is taken although it has no ports, which leaves four.
  const std::string list = "127.0.40.1:1:2;127.0.40.2:3:4 127.0.40.3:5:6;nonsense;;x:7:8 127.0.40.4";
  Node node(text("SYNCCDS", list) + text("RECCDS", list));
  ASSERT_EQ(dc()->initParameter(), 0);
  const std::vector<Proto_Addr> expect =
      addrs({"127.0.40.1:1:2", "127.0.40.2:3:4", "127.0.40.3:5:6", "127.0.40.4"});
  std::vector<Proto_Addr> sync;
  dc()->getSyncCDSAddr(sync);
  EXPECT_EQ(sync, expect);
  // Starts with one element to show that getRecCDSAddr appends rather than replaces: one element
  // already there and four read make the five expected below. Callers that want the list alone
  // have to clear it first.
  std::vector<Proto_Addr> rec(1);
  dc()->getRecCDSAddr(rec);
  ASSERT_EQ(rec.size(), 5u);
  EXPECT_EQ(std::vector<Proto_Addr>(rec.begin() + 1, rec.end()), expect);
  // Read again (a reload): the same lists, not twice over.
  ASSERT_EQ(dc()->initParameter(), 0);
  rec.clear();
  dc()->getRecCDSAddr(rec);
  EXPECT_EQ(rec, expect);
  sync.clear();
  dc()->getSyncCDSAddr(sync);
  EXPECT_EQ(sync, expect);
}

// Each row states all five results, so a setting that leaks into another flag shows up. The mere
// presence of TESTCDS, even as 0, turns disc writing off, and PVDOWNLOAD written as 0 is what
// makes testPV true.
TEST(DistControllerSettings, FlagsOfDistAndTest) {
  struct Case {
    std::string dist;
    std::string test;
    bool writeDisc;
    bool testCDS;
    bool backup;
    bool testPV;
    std::string mtnby;
  } cases[] = {
      {"", "", true, false, false, false, ""},
      {"", dword("TESTCDS", 0), false, false, false, false, ""},
      {"", dword("TESTCDS", 1), false, true, false, false, ""},
      {dword("WRITEDISC", 0), "", false, false, false, false, ""},
      {"", dword("PVDOWNLOAD", 0) + text("DISTTOMTNBY", "ct"), true, false, false, true, "ct"},
      {dword("ISCDS", 1) + dword("CDSMEMORYMB", 100) + dword("BACKUPEXPIRED", 1), "", true, false, true, false, ""},
      // BACKUPEXPIRED is a CDS setting.
      {dword("BACKUPEXPIRED", 1), "", true, false, false, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dist + "|" + c.test);
    Node node(c.dist, c.test);
    sw::testing::setPhysicalMemoryMB(2048);
    zvtest::ConsoleCapture console;
    sw::DistController fresh;
    ASSERT_EQ(fresh.initParameter(), 0);
    EXPECT_EQ(fresh.writeDiscAllowed(), c.writeDisc);
    EXPECT_EQ(fresh.testCDS(), c.testCDS);
    EXPECT_EQ(fresh.needBackupExpired(), c.backup);
    EXPECT_EQ(fresh.testPV(), c.testPV);
    EXPECT_EQ(fresh.getDistToMnby(), c.mtnby);
  }
}

// testPV keeps a true answer inside the object. The first call reads the setting, and after the
// configuration is deleted the same object still says true, whereas a second object, asking for
// the first time, says false.
TEST(DistControllerSettings, TestPVRemembersATrueAnswer) {
  Node node("", dword("PVDOWNLOAD", 0));
  sw::DistController fresh;
  EXPECT_TRUE(fresh.testPV());
  P2P::System::Configuration::instance()->delConfigHeap();
  EXPECT_TRUE(fresh.testPV());
  sw::DistController other;
  EXPECT_FALSE(other.testPV());
}

// A missing Dist section is logged but is no error. initParameter returns 0 before any folder is
// chosen, so the temporary name stays empty instead of becoming "tmp/".
TEST(DistControllerSettings, WithoutConfigurationNothingIsRead) {
  P2P::System::ZVSystem::init();
  P2P::System::Configuration::instance()->delConfigHeap();
  zvtest::LogCapture log;
  sw::DistController fresh;
  EXPECT_EQ(fresh.initParameter(), 0);
  EXPECT_NE(log.text().find("[ DistController::initParameter]Can't open Dist section \n"), std::string::npos);
  std::wstring tmp;
  fresh.getTmpDirName(tmp);
  EXPECT_EQ(tmp, L"");
}

TEST(DistControllerSettings, DefaultFoldersUnderTheWorkingFolder) {
  Node node("");
  ASSERT_EQ(dc()->initParameter(), 0);
  std::vector<std::wstring> shares;
  // With no SHAREDIR configured, the list holds one folder, "share/" below the working folder,
  // given as a full path with its trailing slash.
  dc()->getAllShareDir(nullptr, 0, shares, nullptr);
  const std::wstring work = zv::platform::fromUtf8(node.dir.dir.path() + "/");
  EXPECT_EQ(shares, std::vector<std::wstring>{work + L"share/"});
  std::wstring tmp;
  dc()->getTmpDirName(tmp);
  // The getter gives the bare folder name; the folder itself lies inside the share folder, as the
  // check for share/tmp shows.
  EXPECT_EQ(tmp, L"tmp/");
  EXPECT_TRUE(zvtest::fileExists(node.path("share/tmp")));
  EXPECT_TRUE(zvtest::fileExists(node.path("seed")));
}

// ---- the numbered temporary folder of CDS nodes ----

TEST(DistControllerTmpDir, NumberedFolderInEveryShareFolder) {
  struct Case {
    const char* name;
    std::vector<std::string> presentInFirst;
    const char* expect;
    std::vector<std::string> absentInSecond;
  } cases[] = {
      {"Fresh", {}, "tmp_1/", {}},
      {"FirstTaken", {"tmp_1"}, "tmp_2/", {"tmp_1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zvtest::TempDir shares;
    const std::string a = shares.path() + "/a/", b = shares.path() + "/b/";
    // The share folder does not exist yet at this point, so mkdir -p creates it along with the
    // numbered folder.
    for (const std::string& p : c.presentInFirst) ASSERT_EQ(system(("mkdir -p " + a + p).c_str()), 0);
    Node node(dword("ISCDS", 1) + dword("CDSMEMORYMB", 100) + text("SHAREDIR", a + ";" + b));
    sw::testing::setPhysicalMemoryMB(2048);
    zvtest::ConsoleCapture console;
    sw::DistController fresh;
    ASSERT_EQ(fresh.initParameter(), 0);
    std::wstring tmp;
    fresh.getTmpDirName(tmp);
    EXPECT_EQ(tmp, zv::platform::fromUtf8(c.expect));
    EXPECT_TRUE(zvtest::fileExists(a + c.expect));
    EXPECT_TRUE(zvtest::fileExists(b + c.expect));
    for (const std::string& p : c.absentInSecond) EXPECT_FALSE(zvtest::fileExists(b + p));
    // The chosen name is written to the preferences under TMPDIRNAME, the key that the
    // configured-name test below supplies itself.
    EXPECT_NE(zvtest::readFile(node.dir.preferences()).find(std::string("\"TMPDIRNAME\"=\"") + c.expect + "\""),
              std::string::npos)
        << zvtest::readFile(node.dir.preferences());
  }
}

// The search ends at 19. With tmp_1 to tmp_19 all present the start fails, and tmp_20 must not
// appear.
TEST(DistControllerTmpDir, NineteenTakenFails) {
  zvtest::TempDir shares;
  const std::string a = shares.path() + "/a/";
  for (int n = 1; n <= 19; ++n) ASSERT_EQ(system(("mkdir -p " + a + "tmp_" + std::to_string(n)).c_str()), 0);
  Node node(dword("ISCDS", 1) + dword("CDSMEMORYMB", 100) + text("SHAREDIR", a));
  sw::testing::setPhysicalMemoryMB(2048);
  zvtest::ConsoleCapture console;
  zvtest::LogCapture log;
  EXPECT_EQ(dc()->initParameter(), -1);
  EXPECT_NE(log.text().find("failed to create tmp dir, please remove the un-need tmp dir in share dir"),
            std::string::npos);
  EXPECT_FALSE(zvtest::fileExists(a + "tmp_20"));
}

// A configured name skips the numbering. It is created below the private folder in each share
// folder, giving a/p/tmp_7 and b/p/tmp_7, and it is not written to the preferences again.
TEST(DistControllerTmpDir, ConfiguredNameIsCheckedUnderThePrivateFolder) {
  zvtest::TempDir shares;
  const std::string a = shares.path() + "/a/", b = shares.path() + "/b/";
  Node node(dword("ISCDS", 1) + dword("CDSMEMORYMB", 100) + text("SHAREDIR", a + ";" + b) +
            text("PRIVATEDIR", "p") + text("TMPDIRNAME", "tmp_7/"));
  sw::testing::setPhysicalMemoryMB(2048);
  zvtest::ConsoleCapture console;
  ASSERT_EQ(dc()->initParameter(), 0);
  EXPECT_TRUE(zvtest::fileExists(a + "p/tmp_7"));
  EXPECT_TRUE(zvtest::fileExists(b + "p/tmp_7"));
  EXPECT_EQ(zvtest::readFile(node.dir.preferences()).find("TMPDIRNAME"), std::string::npos);
}

TEST(DistControllerTmpDir, AnUnusableConfiguredNameFails) {
  zvtest::TempDir shares;
  const std::string a = shares.path() + "/a/";
  // A plain file sits where the folder should go, so the folder cannot be made and the start has
  // to fail rather than look for another name.
  ASSERT_EQ(system(("mkdir -p " + a + " && touch " + a + "blocked").c_str()), 0);
  Node node(dword("ISCDS", 1) + dword("CDSMEMORYMB", 100) + text("SHAREDIR", a) + text("TMPDIRNAME", "blocked/"));
  sw::testing::setPhysicalMemoryMB(2048);
  zvtest::ConsoleCapture console;
  zvtest::LogCapture log;
  EXPECT_EQ(dc()->initParameter(), -1);
  EXPECT_NE(log.text().find("please check the tmp dir config"), std::string::npos);
}

// Numbering depends on SHAREDIR being set. A CDS that falls back on the default share folder uses
// the plain name "tmp/", as an ordinary node does.
TEST(DistControllerTmpDir, WithoutConfiguredShareFoldersTheNameIsTmp) {
  Node node(dword("ISCDS", 1) + dword("CDSMEMORYMB", 100));
  sw::testing::setPhysicalMemoryMB(2048);
  zvtest::ConsoleCapture console;
  ASSERT_EQ(dc()->initParameter(), 0);
  std::wstring tmp;
  dc()->getTmpDirName(tmp);
  EXPECT_EQ(tmp, L"tmp/");
  EXPECT_TRUE(zvtest::fileExists(node.path("share/tmp")));
}

// ---- start and stop ----

struct StartCase {
  const char* name;
  std::string network;
  std::string dist;
  bool relayFlag;
  int result;
  bool seed;
  bool relay;
  bool vodCache;
};

// Lets GoogleTest name the case in its output. Without it the struct would be printed as raw
// bytes, and it must stay in the namespace of StartCase to be found.
void PrintTo(const StartCase& c, std::ostream* out) { *out << c.name; }

class DistStart : public ::testing::TestWithParam<StartCase> {};

TEST_P(DistStart, ObjectsOfEachNodeKind) {
  const StartCase& c = GetParam();
  zvtest::NodeDir dir(section("Network") + c.network + section("Dist") + c.dist);
  // The node record is shared by the whole process, so the type bits of an earlier case are
  // cleared before this case adds its own.
  NodeInformation::instance()->setType(0);
  zvtest::knowDistRootServer();
  // The root server bit is set by hand, because the tests read the Network section as text here
  // and initParameter deals with the Dist side.
  if (c.network.find("ISROOT") != std::string::npos) NodeInformation::instance()->addTypeMask(NodeInformation::TYPE_RS);
  sw::testing::setPhysicalMemoryMB(2048);
  zvtest::ConsoleCapture console;
  // ini reads the settings itself when nobody did.
  EXPECT_EQ(dc()->ini(c.relayFlag), c.result);
  // The objects are checked even when ini returned -1: a failed start still leaves the seeding and
  // relay objects it had already made.
  EXPECT_EQ(dc()->getSeed() != nullptr, c.seed);
  EXPECT_EQ(dc()->getDistRelay() != nullptr, c.relay);
  EXPECT_EQ(dc()->isVodCacheInited(), c.vodCache);
  EXPECT_EQ(dc()->fini(), 0);
  // The objects stay until the controller goes.
  EXPECT_EQ(dc()->getSeed() != nullptr, c.seed);
  EXPECT_EQ(dc()->getDistRelay() != nullptr, c.relay);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DistStart,
    // The switch is not started here: the relay's periodic task (every kind
    // below but RS and SIS makes one) and a seeding node's seeding task find
    // no pool to run on, and ini fails before the video cache (an ordinary
    // client's started once the relay was only a shell).
    ::testing::Values(StartCase{"OrdinaryClient", "", "", false, -1, true, true, false},
                      StartCase{"PlainRelay", "", "", true, -1, true, true, false},
                      StartCase{"CDS", "", dword("ISCDS", 1) + dword("CDSMEMORYMB", 100), false, -1, true, true, false},
                      // The entry points start no engine on these; asked anyway, ini makes neither object.
                      StartCase{"RS", dword("ISROOT", 1), "", false, 1, false, false, true},
                      StartCase{"SIS", "", dword("ISSIS", 1), false, 1, false, false, true}),
    [](const ::testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

TEST(DistStart, APortalStartsNoVideoCache) {
  Node node("");
  // The bit is added after the fixture is built and before ini, which decides by node type what to
  // start.
  NodeInformation::instance()->addTypeMask(NodeInformation::TYPE_PORTAL);
  ASSERT_EQ(dc()->initParameter(), 0);
  // The relay's task finds no pool here (see above).
  EXPECT_EQ(dc()->ini(false), -1);
  EXPECT_FALSE(dc()->isVodCacheInited());
  dc()->fini();
}

// A notice starts the relay only once a seeding object exists. The same notice is given twice,
// first without that object and then with it, and the set read back holds the address once.
TEST(DistStart, ARootNoticeStartsTheRelayUntilStopped) {
  Node node("");
  ASSERT_EQ(dc()->initParameter(), 0);
  Proto_Addr cds = addrs({"127.0.40.5:40005:40005"}).front();
  // Without a seeding object there is nothing to relay for.
  dc()->addRootNotifyCDSAddr(cds);
  EXPECT_EQ(dc()->getDistRelay(), nullptr);
  // An ordinary client's seeding object comes without a relay.
  EXPECT_EQ(dc()->initSeed(false), 1);
  EXPECT_EQ(dc()->getDistRelay(), nullptr);
  dc()->addRootNotifyCDSAddr(cds);
  EXPECT_NE(dc()->getDistRelay(), nullptr);
  std::set<Proto_Addr> notified;
  dc()->getRootNotifyCDSAddr(notified);
  EXPECT_EQ(notified, std::set<Proto_Addr>{cds});
  // Started once only.
  EXPECT_EQ(dc()->initDistRelay(), 1);
}

// The seeding object alone would be enough for a notice to start the relay, and it stays after
// fini, as the start table shows. It is therefore the stop itself that has to block the start.
TEST(DistStart, NoRelayIsStartedAfterFini) {
  Node node("");
  ASSERT_EQ(dc()->initParameter(), 0);
  EXPECT_EQ(dc()->initSeed(false), 1);
  dc()->fini();
  dc()->addRootNotifyCDSAddr(addrs({"127.0.40.5:40005:40005"}).front());
  EXPECT_EQ(dc()->getDistRelay(), nullptr);
}

// None of these calls needs a configuration or initParameter. A controller just built has its lock
// ready but neither a seeding nor a relay object.
TEST(DistStart, SmallAccessors) {
  sw::DistController fresh;
  EXPECT_EQ(fresh.iniAgentSeedLock(L"anything"), 0);
  fresh.setNUName("nu-1");
  EXPECT_EQ(fresh.getNUName(), "nu-1");
  fresh.setWriteDisc(false);
  EXPECT_FALSE(fresh.writeDiscAllowed());
  EXPECT_NE(fresh.getMD5Lock(), nullptr);
  EXPECT_EQ(fresh.getSeed(), nullptr);
  EXPECT_EQ(fresh.getDistRelay(), nullptr);
}

}  // namespace
