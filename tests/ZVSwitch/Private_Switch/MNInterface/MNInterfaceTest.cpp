#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "Private_Network/NetworkController.h"
#include "Private_SecurityController/PKIKeyFile.h"
#include "Private_Stream/NCMInterfaceDouble.h"
#include "Private_Stream/PortalStartDouble.h"
#include "Private_NetServer/StandInConnector.h"
#include "Private_Switch/DistControl/DistController.h"
#include "Private_Switch/MNInterface/MNInterface.h"
#include "Private_Switch/MNInterface/TransportCheck.h"
#include "Private_Switch/Portal/PortalController.h"
#include "Private_Switch/SourceController/Connector.h"
#include "Private_Switch/SwitchControl/SwitchController.h"
#include "Private_Util/ZVApp.h"
#include "common/ConsoleCapture.h"
#include "common/NodeConfig.h"
#include "common/TestUtil.h"
#include "platform/Clock.h"
#include "platform/Utf.h"

namespace sw = P2P::Switch;
namespace sc = P2P::SecurityController;

namespace {

const char kRS[] = "127.0.28.9:28009:28009";

std::string dword(const char* key, int value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "\"%s\"=dword:%08x\n", key, static_cast<unsigned>(value));
  return buf;
}

std::string str(const char* key, const std::string& value) { return std::string("\"") + key + "\"=\"" + value + "\"\n"; }

bool transportsUp() { return true; }

// Lines of text, in order, each one found after the one before.
::testing::AssertionResult inOrder(const std::string& text, const std::vector<std::string>& lines) {
  size_t at = 0;
  for (const std::string& line : lines) {
    size_t found = text.find(line, at);
    if (found == std::string::npos)
      return ::testing::AssertionFailure() << "missing or out of order: \"" << line << "\" in:\n" << text;
    at = found + line.size();
  }
  return ::testing::AssertionSuccess();
}

// Everything the node logged at error priority, read after the core stopped.
std::string errorLog(const std::string& workDir) {
  std::string text;
  std::string folder = workDir + "/log";
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return text;
  while (dirent* e = readdir(dir))
    if (std::string(e->d_name).find("error") != std::string::npos) text += zvtest::readFile(folder + "/" + e->d_name);
  closedir(dir);
  return text;
}

// Media callbacks whose reference count the test watches: the test keeps one
// reference of its own beside the one it hands over.
struct Media {
  Media() : ncmi(new P2P::P2PStream::NCMInterfaceDouble()), portal(new P2P::P2PStream::PortalStartDouble()) {
    ncmi->addref();
    portal->addref();
  }
  ~Media() {
    ncmi->release();
    portal->release();
  }
  NetworkCallMediaInterface* ncmi;
  PortalStart* portal;
};

MediaCallNetworkInterface* const kUntouched = reinterpret_cast<MediaCallNetworkInterface*>(0x1);

// A node in its own working folder (the process's current folder, as for a
// host of _initP2PCore), on its own 127.0.28.host, with the RS list of kRS.
class CoreStart : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(zvtest::enterWorkDir(dir_));
    sw::testing::setTransportProbe(&transportsUp);
  }
  void TearDown() override { sw::testing::setTransportProbe(nullptr); }
  void writeConfig(int host, const std::string& network, const std::string& dist) {
    address_ = "127.0.28." + std::to_string(host);
    // A port of its own too: a root node may listen on every address.
    port_ = 28100 + host;
    zvtest::writeFile("config/config.ini", "[Network]\n" + str("LOCALIP", address_) + dword("TCPPORT", port_) +
                                               dword("UDPPORT", port_) + network + "[Dist]\n" + dist +
                                               // A root node's source store (source mode 1) needs its two addresses.
                                               "[Switch]\n" + str("SourceURL", "http://127.0.0.1/source") +
                                               str("SaveSourceURL", "http://127.0.0.1/save"));
  }
  int start(NetworkCallMediaInterface* ncmi = nullptr, PortalStart* portal = nullptr) {
    media_ = kUntouched;
    return _initP2PCore(ncmi, portal, kRS, media_);
  }
  zvtest::TempDir dir_;
  MediaCallNetworkInterface* media_ = kUntouched;
  std::string address_;
  int port_ = 0;
};

const std::vector<std::string> kStopLines = {
    "Begin to stop portal...", "Portal stopped!",   "Begin to stop dist control...", "Dist control stopped!",
    "Netserver stopped!",      "Switch stopped!",   "Network stopped!",              "ZV App finished successfully!"};

struct NodeCase {
  const char* name;
  int host;
  std::string network;
  std::string dist;
  std::vector<std::string> startLines;
  bool startsCDS;
  bool startsPortal;
};

void PrintTo(const NodeCase& c, std::ostream* out) { *out << c.name; }

class NodeTypes : public CoreStart, public ::testing::WithParamInterface<NodeCase> {};

TEST_P(NodeTypes, StepsAndStopOrder) {
  const NodeCase& c = GetParam();
  writeConfig(c.host, c.network, c.dist);
  zvtest::ConsoleCapture console;
  EXPECT_EQ(start(), 0);
  std::string started = console.text();
  EXPECT_TRUE(inOrder(started, c.startLines));
  bool rs = c.network.find("ISROOT\"") != std::string::npos;
  EXPECT_EQ(started.find("Begin to init SCServer module...") != std::string::npos, rs);
  EXPECT_EQ(sw::testing::distIniCalls(), c.startsCDS ? 1 : 0);
  EXPECT_FALSE(sw::testing::lastDistIniFlag());
  EXPECT_EQ(sw::testing::portalStartCalls(), c.startsPortal ? 1 : 0);
  EXPECT_TRUE(P2P::Util::ZVApp::checkInit());
  if (rs) {
    // The RS hands its public key to the nodes that trust it, readable by its user only.
    P2P::Network::Proto_Addr self;
    ASSERT_EQ(self.setAddr((address_ + ":" + std::to_string(port_) + ":" + std::to_string(port_)).c_str()), 0);
    std::string key = zv::platform::toUtf8(sc::pkiKeyFilePath(self));
    struct stat st;
    ASSERT_EQ(::stat(key.c_str(), &st), 0) << key;
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }

  _finiP2PCore();
  std::string stopped = console.text().substr(started.size());
  EXPECT_TRUE(inOrder(stopped, kStopLines));
  EXPECT_EQ(sw::testing::portalStopCalls(), 1);
  EXPECT_EQ(sw::testing::distFiniCalls(), 1);
  EXPECT_FALSE(P2P::Util::ZVApp::checkInit());
}

const std::vector<std::string> kCommon = {"Begin to start ZV app...", "Begin to init network module...",
                                          "Begin to init SCClient module...", "Begin to init switch module...",
                                          "Begin to init netserver module..."};

std::vector<std::string> with(std::vector<std::string> lines, const char* last) {
  lines.push_back(last);
  return lines;
}

INSTANTIATE_TEST_SUITE_P(
    Table, NodeTypes,
    ::testing::Values(
        NodeCase{"Relay", 10, "", "", with(kCommon, "Init finished, begin to start PoS or Relay..."), true, true},
        NodeCase{"RS", 11, dword("ISROOT", 1), "",
                 {"Begin to start ZV app...", "Begin to init network module...", "Begin to init SCServer module...",
                  "Begin to init SCClient module...", "Begin to init switch module...",
                  "Begin to init netserver module...", "Root or Index Server init successfully!"},
                 false, false},
        NodeCase{"RDC", 12, dword("ISROOTDOMAIN", 1), "", with(kCommon, "Root or Index Server init successfully!"), false,
                 false},
        NodeCase{"SIS", 13, "", dword("ISSIS", 1), with(kCommon, "Root or Index Server init successfully!"), false, false},
        NodeCase{"CDS", 14, "", dword("ISCDS", 1), with(kCommon, "Init finished, begin to start PoS or Relay..."), true,
                 false}),
    [](const ::testing::TestParamInfo<NodeCase>& info) { return std::string(info.param.name); });

TEST_F(CoreStart, CDSNodeAnswersTheDistributionResultWithoutPortal) {
  writeConfig(20, "", dword("ISCDS", 1));
  sw::testing::setDistIniResult(7);
  zvtest::ConsoleCapture console;
  ASSERT_EQ(start(), 0);
  EXPECT_EQ(_startCDS(true), 7);
  EXPECT_TRUE(sw::testing::lastDistIniFlag());
  EXPECT_EQ(sw::testing::portalStartCalls(), 0);
  _finiP2PCore();
}

TEST_F(CoreStart, NullMediaCallbacksSkipTheRegistration) {
  writeConfig(21, "", "");
  zvtest::ConsoleCapture console;
  ASSERT_EQ(start(), 0);
  EXPECT_EQ(sw::Connector::instance()->getNCMI(), nullptr);
  EXPECT_EQ(media_, kUntouched);
  _finiP2PCore();
}

TEST_F(CoreStart, MediaCallbacksAreRegisteredAndKeptOnSuccess) {
  writeConfig(22, "", "");
  Media media;
  zvtest::ConsoleCapture console;
  ASSERT_EQ(start(media.ncmi, media.portal), 0);
  EXPECT_EQ(sw::Connector::instance()->getNCMI(), media.ncmi);
  EXPECT_EQ(sw::Connector::instance()->getPortalStart(), media.portal);
  // The caller's references stay handed over on success, and the connector
  // keeps one of its own until the core's singletons go.
  EXPECT_EQ(media.ncmi->ref_count(), 3);
  EXPECT_EQ(media.portal->ref_count(), 3);
  // The out reference came in set, so it is left alone.
  EXPECT_EQ(media_, kUntouched);
  _finiP2PCore();
  EXPECT_EQ(media.ncmi->ref_count(), 2);
  EXPECT_EQ(media.portal->ref_count(), 2);
  // What the caller handed over is still the caller's to drop.
  media.ncmi->release();
  media.portal->release();
}

// ---- one failing step at a time ----

enum Step { APP, NETWORK, SCSERVER, SCCLIENT, SWITCH, NETSERVER, DIST, PORTAL };

struct FailCase {
  const char* name;
  int host;
  Step step;
  int value;
  bool rsNode;
  int result;
  std::vector<std::string> console;  // empty: no failure line
  std::string log;                    // empty: not looked at
  bool released;
};

void PrintTo(const FailCase& c, std::ostream* out) { *out << c.name; }

int failLinkManager(P2P::Network::NetworkController&, int) { return -1; }

class FailingStep : public CoreStart, public ::testing::WithParamInterface<FailCase> {};

TEST_P(FailingStep, ConsoleLogResultAndRelease) {
  const FailCase& c = GetParam();
  writeConfig(c.host, c.rsNode ? dword("ISROOT", 1) : "", "");
  switch (c.step) {
    case APP:
      P2P::Util::testing::failNextTimerActivation(true);
      break;
    case NETWORK:
      P2P::Network::NetworkController::instance()->setServiceHooks(P2P::Network::NetworkController::STEP_LINK_MANAGER,
                                                                   {&failLinkManager, nullptr});
      break;
    case SCSERVER:
      sc::testing::setSCServerIniResult(c.value);
      break;
    case SCCLIENT:
      sc::testing::setSCClientIniResult(c.value);
      break;
    case SWITCH:
      sw::testing::setSwitchIniResult(c.value);
      break;
    case NETSERVER:
      P2P::NetServer::testing::setNetServerInitResult(c.value);
      break;
    case DIST:
      sw::testing::setDistIniResult(c.value);
      break;
    case PORTAL:
      sw::testing::setPortalStartResult(c.value);
      break;
  }
  Media media;
  std::string text;
  {
    zvtest::ConsoleCapture console;
    EXPECT_EQ(start(media.ncmi, media.portal), c.result);
    text = console.text();
    _finiP2PCore();
  }
  if (c.console.empty()) {
    EXPECT_EQ(text.find("Failed to"), std::string::npos) << text;
  } else {
    EXPECT_TRUE(inOrder(text, c.console));
  }
  if (!c.log.empty()) {
    EXPECT_NE(errorLog(dir_.path()).find(c.log), std::string::npos) << c.log;
  }
  if (c.step == SCCLIENT && c.value == -1) {
    EXPECT_EQ(errorLog(dir_.path()).find("SCClient"), std::string::npos) << "the SCClient step logs nothing";
  }
  EXPECT_EQ(media.ncmi->ref_count(), c.released ? 1 : 2);
  EXPECT_EQ(media.portal->ref_count(), c.released ? 1 : 2);
  EXPECT_EQ(media_, c.released ? nullptr : kUntouched);
  if (!c.released) {
    media.ncmi->release();
    media.portal->release();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, FailingStep,
    ::testing::Values(
        FailCase{"App", 31, APP, -1, false, -1, {"Failed to start ZV App, log file has the details"}, "", false},
        FailCase{"Network", 32, NETWORK, -1, false, -1, {"Failed to init network module, log file has the details"},
                 "Failed to init network module, log file has the details", false},
        FailCase{"SCServerMinusOne", 33, SCSERVER, -1, true, -1,
                 {"Failed to init SCServer module, log file has the details"},
                 "Failed to init SCServer module, log file has the details", false},
        FailCase{"SCServerOtherGoesOn", 34, SCSERVER, -5, true, 0, {}, "", false},
        FailCase{"SCClientMinusOne", 35, SCCLIENT, -1, false, -1,
                 {"Failed to init SCClient module, log file has the details"}, "", false},
        FailCase{"SCClientOtherGoesOn", 36, SCCLIENT, -5, false, 0, {}, "", false},
        FailCase{"SwitchMinusOne", 37, SWITCH, -1, false, -1, {"Failed to init switch module, log file has the details"},
                 "Failed to init switch module, log file has the details", true},
        FailCase{"SwitchOther", 38, SWITCH, -7, false, -1, {"Failed to init switch module, error:7"},
                 "Failed to init switch module, error:7", true},
        FailCase{"NetServerMinusOne", 39, NETSERVER, -1, false, -1,
                 {"Failed to init netserver module, log file has the details"},
                 "Failed to init netserver module, log file has the details", true},
        FailCase{"NetServerOther", 40, NETSERVER, -3297, false, -1, {"Failed to init netserver module, error:3297"},
                 "Failed to init netserver module, error:3297", true},
        FailCase{"DistMinusOne", 41, DIST, -1, false, -1,
                 {"Failed to dist control, error:1", "Failed to start CDS, log file has details"},
                 "Failed to start CDS, log file has details", true},
        FailCase{"DistOther", 42, DIST, -6, false, -1,
                 {"Failed to dist control, error:6", "Failed to start CDS, error:6"}, "Failed to start CDS, error:6",
                 true},
        FailCase{"PortalOther", 43, PORTAL, -4, false, -1,
                 {"Failed to portal control, error:4", "Failed to start CDS, error:4"},
                 "Failed to portal control, error:4", true}),
    [](const ::testing::TestParamInfo<FailCase>& info) { return std::string(info.param.name); });

// ---- _startCDS's wait ----

std::atomic<int> g_checks{0};
bool transportsNeverUp() {
  ++g_checks;
  return false;
}

TEST(StartCDS, GivesUpAfterThirtyChecksOnTheClockSeam) {
  sw::testing::setTransportProbe(&transportsNeverUp);
  std::atomic<bool> done{false};
  std::thread clock([&] {
    while (!done) {
      zv::platform::advanceClock(1000);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  zvtest::ConsoleCapture console;
  uint64_t before = zv::platform::monotonicMs();
  int result = _startCDS(false);
  done = true;
  clock.join();
  EXPECT_EQ(result, -1);
  EXPECT_EQ(g_checks.load(), 30);
  EXPECT_GE(zv::platform::monotonicMs() - before, 29000u);
  EXPECT_NE(console.text().find("failed to init Transport Layer.\n"), std::string::npos);
  EXPECT_EQ(sw::testing::distIniCalls(), 0);
  sw::testing::setTransportProbe(nullptr);
}

}  // namespace
