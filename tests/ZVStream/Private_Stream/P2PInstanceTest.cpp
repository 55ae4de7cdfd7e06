// The core instance's start and stop, driven through the media layer's table
// of switch calls (fakes, tests/common/FakeSwitchCalls.h) with the real
// application object in a working folder of the test's own: the step table
// with its results and texts, the node kinds, the edge cases of the entry
// points and the stream module's own steps over its singletons.
#include <gtest/gtest.h>

#include <ace/Cleanup.h>

#include <cerrno>
#include <string>
#include <vector>

#include "Private_Network/NodeInformation.h"
#include "Private_Stream/P2PInstance.h"
#include "Private_Stream/ShellSeam.h"
#include "Private_Util/ZVApp.h"
#include "common/ConsoleCapture.h"
#include "common/CoreOutput.h"
#include "common/FakeSwitchCalls.h"
#include "common/NodeConfig.h"
#include "common/TestUtil.h"
#include "platform/Utf.h"

using P2P::P2PInstance;
using P2P::Network::NodeInformation;
namespace seam = P2P::P2PStream::testing;

namespace {

// Drives P2PInstance from init to fini while fakes record every switch call and return the results
// a test has chosen. The Instance fixture supplies a working folder, the fakes and a start helper;
// the parameterised suites add to it a failing step, a node kind or a failing stream singleton.
// The tests then compare the returned code, the console text, the error log and the order of the
// recorded calls. A start has to be closed by fini even when it failed, because a partial start
// still leaves modules to stop.
const char kRS[] = "127.0.210.1:21001:21001";

// These values are used as bit flags: NodeKinds tests RS, RDC and SIS with one mask. An ordinary
// node is plain 0 and so has no name here.
const unsigned char RS = NodeInformation::TYPE_RS;
const unsigned char PORTAL = NodeInformation::TYPE_PORTAL;
const unsigned char RDC = NodeInformation::TYPE_RDC;
const unsigned char SIS = NodeInformation::TYPE_SIS;
const unsigned char CDS = NodeInformation::TYPE_CDS;

// Common to the successful starts of all node kinds below. linesInOrder allows other lines in
// between, such as the SCServer line of a root node.
const std::vector<std::string> kStartLines = {"Begin to start ZV app...", "Begin to init network module...",
                                              "Begin to init SCClient module...", "Begin to init switch module...",
                                              "Begin to init netserver module..."};

// The calls of a whole start and stop of an ordinary node, relay-only off.
const std::vector<std::string> kOrdinaryCalls = {
    "networkIni(127.0.210.1:21001:21001)", "startMonitor", "scClientIni", "initSwitch", "initNetServer",
    "regStreamModule", "startCDS(false)", "stopCDS", "stopMonitor", "finiNetServer", "finiSwitch", "scClientFini",
    "networkFini"};

// A node in a working folder of its own (also the process's current folder,
// as a host has it), its switch calls faked.
class Instance : public ::testing::Test {
 protected:
  void SetUp() override {
    // The configuration has to exist before init starts the application object in this folder.
    zvtest::writeNodeConfig(dir_.path(), "127.0.210.2", 21002, "");
    ASSERT_TRUE(zvtest::enterWorkDir(dir_));
  }
  void TearDown() override {
    // fini can be called without checking, since it answers 1 and does nothing when a test never
    // started the node or has already stopped it.
    P2PInstance::fini();
    seam::clearShellFailures();
  }
  // Calls init with the fixture's folder, the list kRS and no account unless a test says
  // otherwise. The relay answer comes back by reference in plainRelay_, where the test reads it
  // after the call.
  int start(bool relayOnly = false, const char* rs = kRS, const wchar_t* user = nullptr,
            const wchar_t* password = nullptr) {
    plainRelay_ = true;  // init must set it either way
    const std::wstring dir = zv::platform::fromUtf8(dir_.path());
    return P2PInstance::init(dir.c_str(), relayOnly, plainRelay_, rs, user, password, P2P::Util::START_AS_CONFIGED,
                             nullptr, 0);
  }
  zvtest::TempDir dir_;
  zvtest::FakeSwitchCalls calls_;
  bool plainRelay_ = false;
};

// ---- the start table: one failing step at a time ----

enum Failing { APP, CALL, SHELL };

// One row of the start table. The fields call and value count only when how is CALL; APP and SHELL
// rows break their step by other means. An empty log text means that the last console line must be
// missing from the error log.
struct StepCase {
  const char* name;
  unsigned char node;
  Failing how;
  std::string call;  // the faked call that fails
  int value;         // with this result
  int result;
  std::vector<std::string> console;
  std::string log;  // empty: the step logs nothing of its own
};

// GoogleTest finds this function through the argument's type and prints the row's name in messages
// instead of the raw bytes of the struct.
void PrintTo(const StepCase& c, std::ostream* out) { *out << c.name; }

// Instance is already a Test, so only the parameter interface is added; deriving from
// TestWithParam as well would bring in a second Test base.
class StartTable : public Instance, public ::testing::WithParamInterface<StepCase> {};

TEST_P(StartTable, ResultConsoleAndLog) {
  const StepCase& c = GetParam();
  // The node type has to be set before start, because init picks its steps by it.
  calls_.nodeType(c.node);
  // Each way of failing reaches a different layer: the timer activation breaks the real
  // application object, a fake result breaks one switch call, and a shell failure breaks the media
  // service's own ini.
  if (c.how == APP) P2P::Util::testing::failNextTimerActivation(true);
  if (c.how == CALL) calls_.setResult(c.call, c.value);
  if (c.how == SHELL) seam::failShellCall(seam::MEDIA_SERVICE_INI, P2P::System::ErrorCode(10, 12));
  std::string text;
  {
    zvtest::ConsoleCapture console;
    EXPECT_EQ(start(), c.result);
    EXPECT_FALSE(plainRelay_);
    // The text is taken before fini, so the stop lines stay out of the comparison although the
    // capture is still running.
    text = console.text();
    EXPECT_EQ(P2PInstance::fini(), 1);
  }
  EXPECT_TRUE(zvtest::linesInOrder(text, c.console));
  EXPECT_EQ(text.find("P2P instance init finished successfully"), std::string::npos) << text;
  // A failed application object has taken its log down with it: nothing
  // keeps that step's entry.
  if (c.how == APP) return;
  const std::string log = zvtest::errorLogOf(dir_.path());
  if (!c.log.empty()) {
    EXPECT_NE(log.find(c.log), std::string::npos) << c.log << " in:\n" << log;
  } else {
    EXPECT_EQ(log.find(c.console.back()), std::string::npos) << "not logged: " << c.console.back();
  }
}

// The results go from -1 to -7 in the order of the steps, with the two security steps sharing -3.
// When a network, switch, net server or CDS call answers exactly -1, the text points to the log
// file; another result is printed without its sign, so -9 becomes "error:9" and -3297 becomes
// "error:3297".
INSTANTIATE_TEST_SUITE_P(
    Steps, StartTable,
    ::testing::Values(
        // startApp's own result, not negated.
        StepCase{"App", 0, APP, "", 0, -1, {"Failed to start ZV App, error:-1"}, ""},
        StepCase{"NetworkMinusOne", 0, CALL, "networkIni(127.0.210.1:21001:21001)", -1, -2,
                 {"Failed to init network module, log file has the details\n"},
                 "Failed to init network module, log file has the details"},
        StepCase{"NetworkOther", 0, CALL, "networkIni(127.0.210.1:21001:21001)", -9, -2,
                 {"Failed to init network module, error:9\n"}, "Failed to init network module, error:9"},
        StepCase{"SCServer", RS, CALL, "scServerIni()", -1, -3,
                 {"Begin to init SCServer module...\n", "Failed to init SCServer module, log file has the details\n"},
                 "Failed to init SCServer module, log file has the details"},
        StepCase{"SCClient", 0, CALL, "scClientIni", -1, -3,
                 {"Begin to init SCClient module...\n", "Failed to init SCClient module, log file has the details\n"},
                 ""},
        StepCase{"SwitchMinusOne", 0, CALL, "initSwitch", -1, -4,
                 {"Failed to init switch module, log file has the details\n"},
                 "Failed to init switch module, log file has the details"},
        StepCase{"SwitchOther", 0, CALL, "initSwitch", -7, -4, {"Failed to init switch module, error:7\n"},
                 "Failed to init switch module, error:7"},
        StepCase{"NetServerMinusOne", 0, CALL, "initNetServer", -1, -5,
                 {"Failed to init netserver module, log file has the details\n"},
                 "Failed to init netserver module, log file has the details"},
        StepCase{"NetServerOther", 0, CALL, "initNetServer", -3297, -5, {"Failed to init netserver module, error:3297\n"},
                 "Failed to init netserver module, error:3297"},
        StepCase{"Stream", 0, SHELL, "", 0, -6,
                 {"Begin to init stream module...\n", "Failed to init Media Service\n",
                  "Failed to init stream module\n, log file has details"},
                 "Failed to init stream module, log file has details"},
        StepCase{"CDSMinusOne", 0, CALL, "startCDS(false)", -1, -7,
                 {"Init finished, begin to start PoS or Relay...\n", "Failed to start CDS, log file has details\n"},
                 "Failed to start CDS, log file has details"},
        StepCase{"CDSOther", 0, CALL, "startCDS(false)", -6, -7,
                 {"Init finished, begin to start PoS or Relay...\n", "Failed to start CDS, error:6\n"},
                 "Failed to start CDS, error:6"}),
    [](const ::testing::TestParamInfo<StepCase>& info) { return std::string(info.param.name); });

// Only exactly -1 means "the log has the details"; other results of the
// security steps let the start go on, as the security modules answer -1 only.
TEST_F(Instance, SecurityResultsOtherThanMinusOneGoOn) {
  // A root node runs both the server and the client security step, so a single start covers the
  // two results.
  calls_.nodeType(RS);
  calls_.setResult("scServerIni()", -5);
  calls_.setResult("scClientIni", -5);
  EXPECT_EQ(start(), 0);
}

// ---- whole starts by node kind ----

struct NodeCase {
  const char* name;
  unsigned char node;
  bool relayOnly;
  // When set, startMonitor answers 0 and initSwitch fails, and the start must succeed all the
  // same.
  bool monitor;
  std::vector<std::string> calls;  // in order, the start's and the stop's
  bool stream;                     // "Begin to init stream module..."
  bool portalStartor;              // _initStream went past the media service
  // In the rows below this is true for an ordinary node, relay-only or not, and false for the
  // other kinds and for a node in monitor mode.
  bool plainRelay;
};

void PrintTo(const NodeCase& c, std::ostream* out) { *out << c.name; }

class NodeKinds : public Instance, public ::testing::WithParamInterface<NodeCase> {};

TEST_P(NodeKinds, CallsLinesAndPlainRelay) {
  const NodeCase& c = GetParam();
  calls_.nodeType(c.node);
  if (c.monitor) {
    // A 0 from startMonitor is what switches monitor mode on. The switch start is made to fail
    // with it, to show that this mode does not stop there.
    calls_.setResult("startMonitor", 0);
    calls_.setResult("initSwitch", -1);
  }
  std::string startText, stopText;
  {
    zvtest::ConsoleCapture console;
    EXPECT_EQ(start(c.relayOnly), 0);
    EXPECT_EQ(plainRelay_, c.plainRelay);
    EXPECT_TRUE(P2PInstance::checkInit());
    startText = console.text();
    EXPECT_EQ(P2PInstance::fini(), 1);
    // The capture holds the output of both halves, so cutting it at the length reached after init
    // leaves the stop lines alone.
    stopText = console.text().substr(startText.size());
  }
  // The whole list is compared, so an added, missing or moved call fails the row. The stop is not
  // a plain reversal of the start: stopMonitor comes before finiNetServer, although startMonitor
  // ran ahead of the security, switch and net server steps.
  EXPECT_EQ(calls_.calls(), c.calls);
  EXPECT_TRUE(zvtest::linesInOrder(startText, kStartLines));
  EXPECT_EQ(startText.find("Begin to init stream module...") != std::string::npos, c.stream) << startText;
  EXPECT_EQ(startText.find("begin to init Portal Startor") != std::string::npos, c.portalStartor) << startText;
  // Monitor mode counts as a server here even for node type 0: it ends with the server line and
  // never reaches the CDS start.
  const bool servers = c.monitor || (c.node & (RS | RDC | SIS)) != 0;
  EXPECT_EQ(startText.find("Root or Index Server init successfully!") != std::string::npos, servers) << startText;
  EXPECT_EQ(startText.find("Init finished, begin to start PoS or Relay...") != std::string::npos, !servers);
  EXPECT_TRUE(zvtest::linesInOrder(startText, {"P2P instance init finished successfully\n"}));
  std::vector<std::string> stopLines;
  // Nodes that are not servers print these two lines ahead of the rest. The stream line is
  // expected even from a relay-only ordinary node, which started no stream module.
  if (!servers) stopLines = {"CDS stopped!\n", "stream stopped!\n"};
  for (const char* line : {"Netserver stopped!\n", "Switch stopped!\n", "Network stopped!\n",
                           "ZV App finished successfully!\n"})
    stopLines.push_back(line);
  EXPECT_TRUE(zvtest::linesInOrder(stopText, stopLines));
  EXPECT_EQ(stopText.find("Failed"), std::string::npos) << stopText;
  EXPECT_FALSE(P2PInstance::checkInit());
}

// Shared by the regional, seed index and monitored rows: no regStreamModule, no startCDS and
// therefore no stopCDS. The root row has a list of its own because it adds scServerIni before
// scClientIni and scServerFini after scClientFini.
const std::vector<std::string> kServerCalls = {"networkIni(127.0.210.1:21001:21001)",
                                               "startMonitor",
                                               "scClientIni",
                                               "initSwitch",
                                               "initNetServer",
                                               "stopMonitor",
                                               "finiNetServer",
                                               "finiSwitch",
                                               "scClientFini",
                                               "networkFini"};

// The rows fix when the stream module is started. An ordinary node starts it unless relay-only is
// asked for, whereas CDS and portal nodes start it even then. The relay-only flag itself is passed
// on to startCDS, which shows in the recorded text as startCDS(true) or startCDS(false).
INSTANTIATE_TEST_SUITE_P(
    Kinds, NodeKinds,
    ::testing::Values(
        NodeCase{"Root",
                 RS,
                 false,
                 false,
                 {"networkIni(127.0.210.1:21001:21001)", "startMonitor", "scServerIni()", "scClientIni", "initSwitch",
                  "initNetServer", "stopMonitor", "finiNetServer", "finiSwitch", "scClientFini", "scServerFini",
                  "networkFini"},
                 false,
                 false,
                 false},
        NodeCase{"Regional", RDC, false, false, kServerCalls, false, false, false},
        NodeCase{"SeedIndexServer", SIS, false, false, kServerCalls, false, false, false},
        NodeCase{"Ordinary", 0, false, false, kOrdinaryCalls, true, true, true},
        NodeCase{"OrdinaryRelayOnly",
                 0,
                 true,
                 false,
                 {"networkIni(127.0.210.1:21001:21001)", "startMonitor", "scClientIni", "initSwitch", "initNetServer",
                  "startCDS(true)", "stopCDS", "stopMonitor", "finiNetServer", "finiSwitch", "scClientFini",
                  "networkFini"},
                 false,
                 false,
                 true},
        // A CDS node's stream module is the media service alone.
        NodeCase{"CDSRelayOnly",
                 CDS,
                 true,
                 false,
                 {"networkIni(127.0.210.1:21001:21001)", "startMonitor", "scClientIni", "initSwitch", "initNetServer",
                  "regStreamModule", "startCDS(true)", "stopCDS", "stopMonitor", "finiNetServer", "finiSwitch",
                  "scClientFini", "networkFini"},
                 true,
                 false,
                 false},
        NodeCase{"PortalRelayOnly",
                 PORTAL,
                 true,
                 false,
                 {"networkIni(127.0.210.1:21001:21001)", "startMonitor", "scClientIni", "initSwitch", "initNetServer",
                  "regStreamModule", "startCDS(true)", "stopCDS", "stopMonitor", "finiNetServer", "finiSwitch",
                  "scClientFini", "networkFini"},
                 true,
                 true,
                 false},
        // Monitors configured: a failing switch start still ends well, with no stream and no CDS start.
        NodeCase{"MonitorSwitchFails", 0, false, true, kServerCalls, false, false, false}),
    [](const ::testing::TestParamInfo<NodeCase>& info) { return std::string(info.param.name); });

// NodeKinds checks what this mode returns; here the failed switch step must still be reported
// before the start moves on to the net server. Without monitors the same switch result ends the
// start with -4, as the SwitchMinusOne row shows.
TEST_F(Instance, MonitorModePrintsTheFailedSwitchAndGoesOn) {
  calls_.setResult("startMonitor", 0);
  calls_.setResult("initSwitch", -1);
  zvtest::ConsoleCapture console;
  EXPECT_EQ(start(), 0);
  EXPECT_TRUE(zvtest::linesInOrder(console.text(), {"Failed to init switch module, log file has the details\n",
                                                     "Begin to init netserver module...\n",
                                                     "Root or Index Server init successfully!\n"}));
}

// ---- edge cases of the entry points ----

TEST_F(Instance, WorkingDirectoryForms) {
  struct Row {
    // Set for the row that passes a null pointer to init; the text in given is then ignored.
    bool null;
    std::wstring given;
    std::wstring expected;
  };
  // Backslashes become slashes and a missing final slash is added, so D:\work\n1 turns into
  // D:/work/n1/. A null folder means ./, and a path that already ends in a slash, like this one,
  // comes back unchanged.
  const std::wstring own = zv::platform::fromUtf8(dir_.path()) + L"/";
  // A Windows-style folder is relative here: it lands under the current (temporary) folder.
  const Row rows[] = {{true, L"", L"./"}, {false, L"D:\\work\\n1", L"D:/work/n1/"}, {false, own, own}};
  for (const Row& row : rows) {
    bool plain = false;
    P2PInstance::init(row.null ? nullptr : row.given.c_str(), false, plain, kRS, nullptr, nullptr,
                      P2P::Util::START_AS_CONFIGED, nullptr, 0);
    EXPECT_EQ(zv::platform::toUtf8(P2P::Util::ZVApp::getWorkingDirectory()), zv::platform::toUtf8(row.expected));
    P2PInstance::fini();
  }
}

TEST_F(Instance, NullRootServerListGivesTheBuiltInPlaceholders) {
  ASSERT_EQ(start(false, nullptr), 0);
  ASSERT_FALSE(calls_.calls().empty());
  // Only the first recorded call matters, since networkIni is the one that receives the root
  // server list.
  EXPECT_EQ(calls_.calls()[0], "networkIni(rs1.zvroot.invalid:6666:6666;rs2.zvroot.invalid:6666:6666)");
}

// A second init answers -1 before its first step: it prints nothing, makes no switch call and
// leaves the running node up. Refused starts are not counted, so one fini is enough, and the calls
// recorded at the end are those of a single start and stop.
TEST_F(Instance, SecondInitIsRefusedSilentlyAndOneFiniStops) {
  ASSERT_EQ(start(), 0);
  const size_t callsAfterStart = calls_.calls().size();
  {
    zvtest::ConsoleCapture console;
    EXPECT_EQ(start(), -1);
    EXPECT_EQ(console.text(), "");
  }
  EXPECT_EQ(calls_.calls().size(), callsAfterStart);
  EXPECT_TRUE(P2PInstance::checkInit());
  zvtest::ConsoleCapture console;
  EXPECT_EQ(P2PInstance::fini(), 1);
  EXPECT_TRUE(zvtest::linesInOrder(console.text(), {"CDS stopped!\n", "ZV App finished successfully!\n"}));
  EXPECT_EQ(calls_.calls(), kOrdinaryCalls);
  EXPECT_FALSE(P2PInstance::checkInit());
}

TEST_F(Instance, FiniWithoutInitDoesNothing) {
  zvtest::ConsoleCapture console;
  EXPECT_EQ(P2PInstance::fini(), 1);
  // The second call shows that the first one left nothing behind that a later stop would act on.
  EXPECT_EQ(P2PInstance::fini(), 1);
  EXPECT_EQ(console.text(), "");
  EXPECT_TRUE(calls_.calls().empty());
  EXPECT_FALSE(P2PInstance::checkInit());
}

// checkInit does not mean that the node is running. It is already true after a start that ended
// with -2, and it stays true until fini is called.
TEST_F(Instance, CheckInitAfterAFailedNetworkStepUntilFini) {
  calls_.setResult("networkIni(127.0.210.1:21001:21001)", -1);
  EXPECT_FALSE(P2PInstance::checkInit());
  ASSERT_EQ(start(), -2);
  EXPECT_TRUE(P2PInstance::checkInit());
  // stopCDS and scServerFini are absent from the list below because their starts never ran. The
  // other stops are called although the start got no further than the network step, so each has to
  // accept a module that was never started.
  P2PInstance::fini();
  EXPECT_FALSE(P2PInstance::checkInit());
  // The stop after a partial start calls every stop but the two flag-guarded ones.
  EXPECT_EQ(calls_.calls(),
            (std::vector<std::string>{"networkIni(127.0.210.1:21001:21001)", "stopMonitor", "finiNetServer",
                                      "finiSwitch", "scClientFini", "networkFini"}));
}

TEST_F(Instance, InitAfterFiniStartsAfresh) {
  ASSERT_EQ(start(), 0);
  // Use this pointer only before fini, which leaves a fresh instance in place; the checks after
  // the second start therefore ask instance() again.
  P2PInstance* first = P2PInstance::instance();
  EXPECT_FALSE(first->Finiing());
  EXPECT_EQ(first->getUUID(), nullptr);
  P2PInstance::fini();
  std::string text;
  {
    zvtest::ConsoleCapture console;
    EXPECT_EQ(start(), 0);
    EXPECT_TRUE(plainRelay_);
    text = console.text();
  }
  EXPECT_TRUE(zvtest::linesInOrder(text, {"Begin to init stream module...\n", "begin to init Portal Startor\n",
                                          "P2P instance init finished successfully\n"}));
  EXPECT_EQ(text.find("Failed"), std::string::npos) << text;
  EXPECT_FALSE(P2PInstance::instance()->Finiing());
  EXPECT_TRUE(P2PInstance::checkInit());
  P2PInstance::fini();
  // The fakes keep recording across both starts, so the expected list is the ordinary one twice
  // over. A step left out the second time, because of some state that survived fini, would show up
  // as a missing call.
  std::vector<std::string> twice = kOrdinaryCalls;
  twice.insert(twice.end(), kOrdinaryCalls.begin(), kOrdinaryCalls.end());
  EXPECT_EQ(calls_.calls(), twice);
}

// An object the host records: counts its cleanups and its destruction.
struct Recorded : ACE_Cleanup {
  // The counters belong to the test and are held by reference, so that they can still be read
  // after the object has been deleted.
  explicit Recorded(int& cleanups, int& destroyed) : cleanups_(cleanups), destroyed_(destroyed) {}
  ~Recorded() override { ++destroyed_; }
  void cleanup(void*) override { ++cleanups_; }
  int& cleanups_;
  int& destroyed_;
};

// at_exit returns -1 in two cases that only errno tells apart: EAGAIN while no start is active,
// and EEXIST for an object already recorded. Recording does not pass ownership. fini neither
// cleans up nor deletes the object, so both counters stay 0 until the test deletes it and
// destroyed becomes 1.
TEST_F(Instance, AtExitRecordsOnlyWhileStartedAndFiniLeavesTheObjectAlone) {
  int cleanups = 0, destroyed = 0;
  Recorded* object = new Recorded(cleanups, destroyed);
  // errno is cleared before a call whose error is checked, since a value left by an earlier call
  // could otherwise satisfy the check.
  errno = 0;
  EXPECT_EQ(P2PInstance::at_exit(object, nullptr), -1);
  EXPECT_EQ(errno, EAGAIN);
  ASSERT_EQ(start(), 0);
  EXPECT_EQ(P2PInstance::at_exit(object, nullptr), 0);
  errno = 0;
  EXPECT_EQ(P2PInstance::at_exit(object, nullptr), -1);
  EXPECT_EQ(errno, EEXIST);
  P2PInstance::fini();
  EXPECT_EQ(cleanups, 0);
  EXPECT_EQ(destroyed, 0);
  // The fresh instance after fini holds no record and refuses until a start.
  errno = 0;
  EXPECT_EQ(P2PInstance::at_exit(object, nullptr), -1);
  EXPECT_EQ(errno, EAGAIN);
  delete object;
  EXPECT_EQ(destroyed, 1);
}

TEST_F(Instance, NotifyExitAnswersTrue) { EXPECT_TRUE(P2PInstance::notifyExit()); }

TEST_F(Instance, ThePasswordReachesNoFileUnderTheWorkingFolder) {
  const std::string password = "Pw-q7Zr3xK-secret";
  const std::wstring wide = zv::platform::fromUtf8(password);
  ASSERT_EQ(start(false, kRS, L"alice", wide.c_str()), 0);
  // As the real network start does once the node's settings are complete.
  P2P::System::Configuration::instance()->saveToPerference();
  // The stop comes before the search, so that files written while stopping are searched too.
  P2PInstance::fini();
  // The user name is the control for the search: if it were not found either, the empty result for
  // the password would prove nothing.
  ASSERT_FALSE(zvtest::filesHolding(dir_.path(), "alice").empty()) << "the scan sees the saved settings";
  EXPECT_EQ(zvtest::filesHolding(dir_.path(), password), std::vector<std::string>());
}

// ---- the stream module's steps over its singletons ----

struct ShellCase {
  const char* name;
  seam::ShellCall call;
  // The number of calls of this kind that succeed before one fails. PortalStartorInit uses 1,
  // because the first portal starter is the one that the media service makes within its own ini;
  // with 0 that one would fail instead.
  int skip;
  bool atStart;  // the start fails at the stream step; else the stop prints the failure
  std::vector<std::string> console;
  std::string log;  // empty: no entry of the stream module's own
  // Lines that must not be printed, such as the opening line of a step that follows the failing
  // one.
  std::vector<std::string> absent;
};

void PrintTo(const ShellCase& c, std::ostream* out) { *out << c.name; }

class StreamShells : public Instance, public ::testing::WithParamInterface<ShellCase> {};

// Whichever singleton fails at the start, init answers -6. A failure at the stop shows in neither
// result: init has already given 0 and fini still gives 1, so the console, and in some rows the
// log, is where it can be seen.
TEST_P(StreamShells, EachFailingInTurn) {
  const ShellCase& c = GetParam();
  // error type 10 (the system's), code 28.
  seam::failShellCall(c.call, P2P::System::ErrorCode(10, 28), c.skip);
  std::string text;
  {
    // This capture spans the start and the stop together, because a row may fail in either half.
    zvtest::ConsoleCapture console;
    EXPECT_EQ(start(), c.atStart ? -6 : 0);
    EXPECT_EQ(P2PInstance::fini(), 1);
    text = console.text();
  }
  EXPECT_TRUE(zvtest::linesInOrder(text, c.console));
  for (const std::string& line : c.absent) EXPECT_EQ(text.find(line), std::string::npos) << line << " in\n" << text;
  const std::string log = zvtest::errorLogOf(dir_.path());
  if (!c.log.empty()) EXPECT_NE(log.find(c.log), std::string::npos) << c.log << " in:\n" << log;
  // The stop goes on to the end however the stream module's stop ended.
  EXPECT_TRUE(zvtest::linesInOrder(text, {"ZV App finished successfully!\n"}));
}

// The type 10 and code 28 are the ones that EachFailingInTurn injects, so finding these texts in
// the log also shows that the error arrives there unchanged.
const char kMediaText[] = "[P2PInstance::init]Init the MediaService is failed : error type=10, error code=28.";
const char kPortalText[] = "[P2PInstance::init]Init the PortalStartor is failed : error type=10, error code=28.";

// The channel switch and dispatchor steps come after the portal starter at the start and before it
// at the stop. A failure in one of them while stopping ends the stream module's stop early, which
// is why those rows expect no "begin to finit Portal Startor". The two steps share one console
// line, so the row's name tells which one was made to fail.
INSTANTIATE_TEST_SUITE_P(
    Shells, StreamShells,
    ::testing::Values(
        ShellCase{"MediaServiceIni", seam::MEDIA_SERVICE_INI, 0, true, {"Failed to init Media Service\n"}, kMediaText,
                  {"begin to init Portal Startor"}},
        // The media service's own portal starter fails: both texts are logged.
        ShellCase{"PortalStartorInsideTheMediaService", seam::PORTAL_STARTOR_INIT, 0, true,
                  {"Failed to init Media Service\n"}, kPortalText, {"begin to init Portal Startor"}},
        ShellCase{"PortalStartorInit", seam::PORTAL_STARTOR_INIT, 1, true,
                  {"begin to init Portal Startor\n", "Failed to init Portal Startor\n"}, kPortalText, {}},
        ShellCase{"ChannelSwitchInit", seam::CHANNEL_SWITCH_INIT, 0, true,
                  {"begin to init Portal Startor\n", "Failed to init Channel Switchor\n"}, "", {}},
        ShellCase{"DispatchorStoperInit", seam::DISPATCHOR_STOPER_INIT, 0, true,
                  {"begin to init Portal Startor\n", "Failed to init Channel Switchor\n"}, "", {}},
        ShellCase{"DispatchorStoperFini", seam::DISPATCHOR_STOPER_FINI, 0, false,
                  {"CDS stopped!\n", "Failed to init Channel Switchor\n", "stream stopped!\n"}, "",
                  {"begin to finit Portal Startor"}},
        ShellCase{"ChannelSwitchFini", seam::CHANNEL_SWITCH_FINI, 0, false,
                  {"CDS stopped!\n", "Failed to init Channel Switchor\n", "stream stopped!\n"}, "",
                  {"begin to finit Portal Startor"}},
        ShellCase{"PortalStartorFini", seam::PORTAL_STARTOR_FINI, 0, false,
                  {"begin to finit Portal Startor\n", "Failed to finit Portal Startor\n", "stream stopped!\n"},
                  kPortalText, {"Failed to finit Media Service"}},
        ShellCase{"MediaServiceFini", seam::MEDIA_SERVICE_FINI, 0, false,
                  {"begin to finit Portal Startor\n", "Failed to finit Media Service\n", "stream stopped!\n"},
                  kMediaText, {}}),
    [](const ::testing::TestParamInfo<ShellCase>& info) { return std::string(info.param.name); });

// With no relay recorded the call still reaches the switch, carrying an empty name; once
// recordRelayUUID has run, the same function passes that UUID on. Neither call needs a started
// node.
TEST_F(Instance, StopRelayDisconnectsTheLastRecordedRelay) {
  _stopRelay();
  P2P::recordRelayUUID("3362992e-c853-11da-8000-0015f27d9e78");
  _stopRelay();
  EXPECT_EQ(calls_.calls(),
            (std::vector<std::string>{"disconnect()", "disconnect(3362992e-c853-11da-8000-0015f27d9e78)"}));
}

}  // namespace
