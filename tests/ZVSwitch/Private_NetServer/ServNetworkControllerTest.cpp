/*
 * Drives ServNetworkController through start, stop, restart and failed starts, and checks which
 * roles the node type bits bring up, in what order, and with how many threads. The fixture
 * installs a hook that writes each role step into a shared list and can make one chosen role fail
 * its init. Tests set the process-wide node type before init() and drain the list between phases,
 * so each takeSteps() shows only what happened since the previous one. The command factory
 * registry is process-wide too and is emptied after each test.
 */
#include <ace/Guard_T.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Private_NetServer/LightDC.h"
#include "Private_NetServer/RoleShell.h"
#include "Private_NetServer/ServNetworkController.h"
#include "Private_NetServer/cmd/CmdDCOReport.h"
#include "Private_Network/Cmd/CommandFactory.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Util/ZVApp.h"
#include "common/LogCapture.h"
#include "common/TestUtil.h"
#include "platform/Utf.h"

using P2P::NetServer::ServNetworkController;
using P2P::Util::ZVApp;

namespace {

// Held by recordStep() and takeSteps() around g_steps. Tests write g_failing without it, so they
// do that before init() can call the hook.
std::mutex g_lock;
// Steps in call order, each as role, space, step, for example "RS init".
std::vector<std::string> g_steps;
// The role whose init the hook fails ("": none).
std::string g_failing;

// The step is stored before the result is chosen, so a failing init still appears in the list.
// With g_failing set to "RS", "RS init" gives -1 while "RS stop" gives 0.
int recordStep(const char* role, const char* step) {
  std::lock_guard<std::mutex> guard(g_lock);
  const std::string entry = std::string(role) + " " + step;
  g_steps.push_back(entry);
  return entry == g_failing + " init" ? -1 : 0;
}

// Reading also empties the list, which is why some callers ignore the result and use it only to
// discard steps.
std::vector<std::string> takeSteps() {
  std::lock_guard<std::mutex> guard(g_lock);
  std::vector<std::string> out;
  out.swap(g_steps);
  return out;
}

// Linux lists one entry per thread of the process in this directory. The entries "." and ".." are
// skipped by their first character, and -1 means the directory could not be opened.
int threadCount() {
  int n = 0;
  DIR* tasks = ::opendir("/proc/self/task");
  if (tasks == nullptr) return -1;
  while (struct dirent* e = ::readdir(tasks)) {
    if (e->d_name[0] != '.') ++n;
  }
  ::closedir(tasks);
  return n;
}

// Through instance(), as the network controller sets it: the singleton's inline
// getter here would reach this program's own copy.
void setNodeType(unsigned char bits) { P2P::Network::NodeInformation::instance()->setType(bits); }

class RoleStart : public ::testing::Test {
 protected:
  void SetUp() override {
    // Drops whatever an earlier test left behind, since the list outlives the fixture.
    takeSteps();
    g_failing.clear();
    P2P::NetServer::testing::setRoleShellHook(&recordStep);
  }
  void TearDown() override {
    P2P::NetServer::testing::setRoleShellHook(nullptr);
    // The network controller's stop destroys the factories; it never ran here.
    P2P::Network::CommandFactory::destroyFactory();
  }
};

// The starts column serves twice: as the expected init order and, read backwards, as the expected
// stop order.
struct RolesCase {
  unsigned char bits;
  int poolThreads;
  std::vector<std::string> starts;
};

// Bit 0x01 brings the RS, 0x10 the RDC, and 0x40 or 0x80 the SIS, while DC and DCO start in every
// case. The pool has two threads when the RS or RDC bit is set and one otherwise. Case 0x84 shows
// that the extra 0x04 changes nothing.
TEST_F(RoleStart, NodeTypeBitsChooseRolesPoolAndOrder) {
  const std::vector<RolesCase> cases = {
      {0x00, 1, {"DC init", "DCO init"}},
      {0x01, 2, {"RS init", "DC init", "DCO init"}},
      {0x10, 2, {"RDC init", "DC init", "DCO init"}},
      {0x11, 2, {"RS init", "RDC init", "DC init", "DCO init"}},
      {0x40, 1, {"SIS init", "DC init", "DCO init"}},
      {0x80, 1, {"SIS init", "DC init", "DCO init"}},
      {0x84, 1, {"SIS init", "DC init", "DCO init"}},
  };
  // A sanitizer may start a helper thread with the first thread a process
  // makes; counted from here, only the pool's workers show.
  std::thread([] {}).join();
  for (const RolesCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "bits 0x" << std::hex << static_cast<int>(c.bits));
    setNodeType(c.bits);
    ServNetworkController controller;
    // Taken after the constructor, so the difference counts only threads that init() makes.
    const int before = threadCount();
    EXPECT_GE(controller.init(), 0);
    EXPECT_EQ(threadCount() - before, c.poolThreads);
    EXPECT_TRUE(controller.isInited());
    // Draining here leaves only the stop steps for the check after fini().
    EXPECT_EQ(takeSteps(), c.starts);
    EXPECT_EQ(controller.getRS() != nullptr, (c.bits & 0x01) != 0);
    EXPECT_EQ(controller.getRDC() != nullptr, (c.bits & 0x10) != 0);
    EXPECT_EQ(controller.getSeedServer() != nullptr, (c.bits & 0xC0) != 0);
    EXPECT_NE(controller.getDC(), nullptr);
    EXPECT_NE(controller.getDCO(), nullptr);
    EXPECT_EQ(controller.fini(), 0);
    // The count is back as soon as fini() returns, so the pool threads have ended by then.
    EXPECT_EQ(threadCount(), before);
    EXPECT_FALSE(controller.isInited());
    // Stopped in the reverse order, and still there.
    std::vector<std::string> stops;
    // "RS init" is cut at its space to "RS" and becomes "RS stop". Bits 0x01 therefore expect DCO
    // stop, DC stop, RS stop.
    for (auto it = c.starts.rbegin(); it != c.starts.rend(); ++it)
      stops.push_back(it->substr(0, it->find(' ')) + " stop");
    EXPECT_EQ(takeSteps(), stops);
    EXPECT_NE(controller.getDC(), nullptr);
  }
}

TEST_F(RoleStart, FailingRootRoleStopsTheStartBeforeTheOthers) {
  // All three optional roles are asked for, so the null RDC and SIS below come from the RS failure
  // and not from missing bits.
  setNodeType(0x01 | 0x10 | 0x40);
  g_failing = "RS";
  ServNetworkController controller;
  {
    zvtest::LogCapture log;
    EXPECT_EQ(controller.init(), -1);
    EXPECT_NE(log.text().find("Failed to init RS\n"), std::string::npos) << log.text();
  }
  EXPECT_FALSE(controller.isInited());
  // The role that failed keeps its object, and fini() still stops it even though the controller
  // never counted as started.
  EXPECT_NE(controller.getRS(), nullptr);
  EXPECT_EQ(controller.getRDC(), nullptr);
  EXPECT_EQ(controller.getSeedServer(), nullptr);
  EXPECT_EQ(controller.getDC(), nullptr);
  EXPECT_EQ(controller.getDCO(), nullptr);
  EXPECT_EQ(takeSteps(), std::vector<std::string>{"RS init"});
  EXPECT_EQ(controller.fini(), 0);
  EXPECT_EQ(takeSteps(), std::vector<std::string>{"RS stop"});
}

struct FailCase {
  const char* role;
  unsigned char bits;
  const char* text;
};

// The bits of each case bring up the role that is to fail. DC and DCO need none, as they start for
// any node type.
TEST_F(RoleStart, EachRoleFailureHasItsText) {
  const std::vector<FailCase> cases = {
      {"RDC", 0x10, "Failed to init RDC\n"},
      {"SIS", 0x80, "Failed to init Seed Server\n"},
      {"DC", 0x00, "Failed to init LightDC\n"},
      {"DCO", 0x00, "Failed to init LightDCO\n"},
  };
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.role);
    setNodeType(c.bits);
    g_failing = c.role;
    ServNetworkController controller;
    zvtest::LogCapture log;
    EXPECT_EQ(controller.init(), -1);
    EXPECT_NE(log.text().find(c.text), std::string::npos) << log.text();
    EXPECT_FALSE(controller.isInited());
    // Roles started before the failing one are still up, so they are stopped before the controller
    // goes out of scope. Their steps are then thrown away so that the next case begins with an
    // empty list.
    controller.fini();
    takeSteps();
  }
}

// The gate is the started state and not the presence of a DC: after fini() the DC object still
// exists, yet createDC() is refused with the same message as before the first init().
TEST_F(RoleStart, CreateDCOnlyWhileStarted) {
  setNodeType(0);
  ServNetworkController controller;
  std::vector<P2P::Network::Proto_Addr> rs, rdc;
  P2P::Network::Proto_Addr sourceRS;
  const char* uuid = "6f1c2d3e-4a5b-4c6d-8e9f-0a1b2c3d4e5f";
  {
    zvtest::LogCapture log;
    EXPECT_EQ(controller.createDC(2, uuid, rs, rdc, sourceRS, 12000), -1);
    EXPECT_NE(log.text().find("ServNetworkController not inited when createDC()"), std::string::npos);
  }
  ASSERT_GE(controller.init(), 0);
  takeSteps();
  EXPECT_EQ(controller.createDC(2, uuid, rs, rdc, sourceRS, 12000), 0);
  // The step carries the kind now (it was "DC registerDC" before the shell showed it).
  EXPECT_EQ(takeSteps(), std::vector<std::string>{"DC registerDC 2"});
  controller.fini();
  takeSteps();
  ASSERT_NE(controller.getDC(), nullptr);
  {
    zvtest::LogCapture log;
    EXPECT_EQ(controller.createDC(2, uuid, rs, rdc, sourceRS, 12000), -1);
    EXPECT_NE(log.text().find("ServNetworkController not inited when createDC()"), std::string::npos);
  }
  EXPECT_TRUE(takeSteps().empty());
}

TEST_F(RoleStart, RestartKeepsOneFamilyLayoutAndTheRoleObjects) {
  setNodeType(0x01);
  ServNetworkController controller;
  ASSERT_GE(controller.init(), 0);
  P2P::NetServer::LightDC* dc = controller.getDC();
  // Kept as a raw pointer to compare identity after the first restart, which must find the same
  // factory again.
  P2P::Network::CommandFactory* factory = P2P::Network::CommandFactory::find(P2P::Network::CMD_PRE_SERVER, 243);
  ASSERT_NE(factory, nullptr);
  controller.fini();
  // Restarted while the registry still holds the factory, then after the
  // network controller's stop emptied the registry.
  ASSERT_GE(controller.init(), 0);
  EXPECT_EQ(controller.getDC(), dc);
  EXPECT_EQ(P2P::Network::CommandFactory::find(P2P::Network::CMD_PRE_SERVER, 243), factory);
  controller.fini();
  // Destroys the object behind the factory pointer, so from here the test looks only for a
  // non-null result and no longer compares with it.
  P2P::Network::CommandFactory::destroyFactory();
  ASSERT_GE(controller.init(), 0);
  EXPECT_NE(P2P::Network::CommandFactory::find(P2P::Network::CMD_PRE_SERVER, 228), nullptr);
  // One request row: the row count plus one. Rows filed twice would give the
  // command two request groups.
  P2P::NetServer::CmdDCOReport report;
  EXPECT_EQ(report.getChild(), 2);
  controller.fini();
}

// Answers false as well when the lock or the map does not exist, so it can be asked at any time.
// The text parameter may be null when only the presence of the key matters.
bool hasKey(char key, std::string* text) {
  if (ZVApp::m_lock == nullptr) return false;
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(*ZVApp::m_lock);
  if (ZVApp::m_consoleCmdMap == nullptr) return false;
  auto found = ZVApp::m_consoleCmdMap->find(key);
  if (found == ZVApp::m_consoleCmdMap->end()) return false;
  if (text != nullptr) *text = found->second.text;
  return true;
}

TEST_F(RoleStart, ConsoleKeyTWhileStarted) {
  zvtest::TempDir dir;
  // Both variables point into the temporary directory before startApp() runs.
  setenv("ZV_KEY_DIR", dir.file("keys").c_str(), 1);
  setenv("ZV_DUMP_DIR", dir.path().c_str(), 1);
  ::mkdir(dir.file("config").c_str(), 0700);
  zvtest::writeFile(dir.file("config/config.ini"), "");
  std::wstring w = zv::platform::fromUtf8(dir.path() + "/");
  ASSERT_EQ(ZVApp::startApp(w.c_str(), nullptr, nullptr, P2P::Util::START_AS_CONFIGED, nullptr, 0), 0);
  setNodeType(0);
  {
    // The inner scope ends the controller before stopApp() is called.
    ServNetworkController controller;
    EXPECT_FALSE(hasKey('T', nullptr));
    ASSERT_GE(controller.init(), 0);
    std::string text;
    EXPECT_TRUE(hasKey('T', &text));
    EXPECT_EQ(text, "Run Test Commands");
    controller.run_cmd('T');
    EXPECT_FALSE(ZVApp::getConsole());
    controller.fini();
    EXPECT_FALSE(hasKey('T', nullptr));
  }
  ZVApp::stopApp();
}

}  // namespace
