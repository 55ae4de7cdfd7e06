#include "Private_Switch/MNInterface/MNInterface.h"

#include <ace/Log_Msg.h>

#include <cstdio>
#include <string>

#include "Private_NetServer/NetServerEntry.h"
#include "Private_Network/NetworkController.h"
#include "Private_Network/NetworkUtil.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/Reference.h"
#include "Private_SecurityController/SCClient.h"
#include "Private_SecurityController/SCServer.h"
#include "Private_Switch/DistControl/DistController.h"
#include "Private_Switch/Ground/NetworkCallMediaInterface.h"
#include "Private_Switch/Ground/PortalStart.h"
#include "Private_Switch/MNInterface/TestCDSList.h"
#include "Private_Switch/MNInterface/TransportCheck.h"
#include "Private_Switch/Portal/PortalController.h"
#include "Private_Switch/SourceController/Connector.h"
#include "Private_Switch/SwitchControl/RemoteMonitorThread.h"
#include "Private_Switch/SwitchControl/SwitchController.h"
#include "Private_System/Configuration.h"
#include "Private_Util/ZVApp.h"
#include "platform/Clock.h"
#include "platform/Utf.h"

using P2P::Network::NodeInformation;

namespace {

const int kTransportChecks = 30;
const uint64_t kTransportCheckMs = 1000;
const uint64_t kTestCDSPauseMs = 1000;

void say(const char* text) {
  std::fputs(text, stdout);
  std::fflush(stdout);
}

unsigned char nodeType() {
  NodeInformation* node = NodeInformation::instance();
  return node != nullptr ? node->getType() : 0;
}

bool isRS() { return (nodeType() & NodeInformation::TYPE_RS) != 0; }

// A failed step: the "log file has the details" texts for exactly -1, the
// negated value otherwise. what is the step's words after "Failed to ";
// logged says whether the step writes a log entry.
void reportFailure(int result, const char* what, const char* detailsText, bool logged) {
  if (result == -1) {
    std::printf("Failed to %s, %s\n", what, detailsText);
    std::fflush(stdout);
    if (logged) ACE_ERROR((LM_ERROR, "Failed to %C, %C\n", what, detailsText));
    return;
  }
  std::printf("Failed to %s, error:%d\n", what, -result);
  std::fflush(stdout);
  if (logged) ACE_ERROR((LM_ERROR, "Failed to %C, error:%d\n", what, -result));
}

// Gives back the caller's references when a step from the switch's start on fails.
int releasePath(NetworkCallMediaInterface* ncmi, PortalStart* portalStart, MediaCallNetworkInterface*& media) {
  if (ncmi != nullptr) ncmi->release();
  if (portalStart != nullptr) portalStart->release();
  media = nullptr;
  return -1;
}

// Section "Test" of the settings, created when missing.
bool openTestSection(ACE_Configuration_Heap*& heap, ACE_Configuration_Section_Key& key) {
  P2P::System::Configuration* config = P2P::System::Configuration::instance();
  heap = config != nullptr ? config->getConfigHeap() : nullptr;
  return heap != nullptr && heap->open_section(heap->root_section(), "Test", 1, key) == 0;
}

bool readText(ACE_Configuration_Heap* heap, const ACE_Configuration_Section_Key& key, const char* name,
              std::string& out) {
  ACE_TString value;
  if (heap->get_string_value(key, name, value) != 0) return false;
  out = value.c_str();
  return true;
}

bool testCDSOn() {
  ACE_Configuration_Heap* heap = nullptr;
  ACE_Configuration_Section_Key key;
  if (!openTestSection(heap, key)) return false;
  u_int value = 0;
  return heap->get_integer_value(key, "TESTCDS", value) == 0 && value != 0;
}

// The monitor list: the first token ends at ';', each further one at ';' or a blank.
std::vector<P2P::Network::Proto_Addr> parseMonitorList(const std::string& text) {
  std::vector<P2P::Network::Proto_Addr> nodes;
  size_t pos = 0;
  bool first = true;
  while (pos <= text.size()) {
    const char* separators = first ? ";" : "; ";
    size_t end = text.find_first_of(separators, pos);
    if (end == std::string::npos) end = text.size();
    std::string token = text.substr(pos, end - pos);
    first = false;
    pos = end + 1;
    if (token.empty()) continue;
    P2P::Network::Proto_Addr addr;
    if (addr.setAddr(token.c_str()) == 0) nodes.push_back(addr);
  }
  return nodes;
}

}  // namespace

int _initP2PCore(NetworkCallMediaInterface* ncmi, PortalStart* portalStart, const char* defaultRS,
                 MediaCallNetworkInterface*& media) {
  P2P::Util::ZVApp::setWorkingDirectory(L"./");

  say("Begin to start ZV app...\n");
  int result = P2P::Util::ZVApp::startApp(nullptr, nullptr, nullptr, P2P::Util::START_AS_CONFIGED, nullptr, 0);
  if (result < 0) {
    reportFailure(result, "start ZV App", "log file has the details", true);
    return -1;
  }

  say("Begin to init network module...\n");
  P2P::Network::NetworkController* net = P2P::Network::NetworkController::instance();
  result = net != nullptr ? net->ini(defaultRS) : -1;
  if (result < 0) {
    reportFailure(result, "init network module", "log file has the details", true);
    return -1;
  }

  if (isRS()) {
    say("Begin to init SCServer module...\n");
    P2P::SecurityController::SCServer* server = P2P::SecurityController::SCServer::instance();
    if ((server != nullptr ? server->ini(L"") : -1) == -1) {
      reportFailure(-1, "init SCServer module", "log file has the details", true);
      return -1;
    }
  }

  say("Begin to init SCClient module...\n");
  P2P::SecurityController::SCClient* client = P2P::SecurityController::SCClient::instance();
  if ((client != nullptr ? client->ini() : -1) == -1) {
    reportFailure(-1, "init SCClient module", "log file has the details", false);
    return -1;
  }

  if (ncmi != nullptr) _regStreamModule(ncmi, portalStart, media);

  say("Begin to init switch module...\n");
  result = _initSwitch();
  if (result < 0) {
    reportFailure(result, "init switch module", "log file has the details", true);
    return releasePath(ncmi, portalStart, media);
  }

  say("Begin to init netserver module...\n");
  result = _initNetServer();
  if (result < 0) {
    reportFailure(result, "init netserver module", "log file has the details", true);
    return releasePath(ncmi, portalStart, media);
  }

  const unsigned char servers = NodeInformation::TYPE_RS | NodeInformation::TYPE_RDC | NodeInformation::TYPE_SIS;
  P2P::Util::ZVApp::setAllModuleInited(true);
  if ((nodeType() & servers) != 0) {
    say("Root or Index Server init successfully!\n");
    return 0;
  }

  say("Init finished, begin to start PoS or Relay...\n");
  result = _startCDS(false);
  if (result >= 0) return 0;
  reportFailure(result, "start CDS", "log file has details", true);
  return releasePath(ncmi, portalStart, media);
}

void _finiP2PCore() {
  _stopCDS();
  P2P::Util::ZVApp::setAllModuleInited(false);
  _finiNetServer();
  say("Netserver stopped!\n");
  _finiSwitch();
  say("Switch stopped!\n");
  P2P::SecurityController::SCClient* client = P2P::SecurityController::SCClient::instance();
  if (client != nullptr) client->fini();
  if (isRS()) {
    P2P::SecurityController::SCServer* server = P2P::SecurityController::SCServer::instance();
    if (server != nullptr) server->fini();
  }
  P2P::Network::NetworkController* net = P2P::Network::NetworkController::instance();
  if (net != nullptr) net->fini();
  say("Network stopped!\n");
  P2P::Util::ZVApp::stopApp();
  say("ZV App finished successfully!\n");
}

int _initSwitch() {
  P2P::Switch::SwitchController* controller = P2P::Switch::SwitchController::instance();
  return controller != nullptr ? controller->ini() : -1;
}

void _finiSwitch() {
  P2P::Switch::SwitchController* controller = P2P::Switch::SwitchController::instance();
  if (controller != nullptr) controller->fini();
}

int _startCDS(bool flag) {
  bool ready = false;
  for (int check = 0; check < kTransportChecks; ++check) {
    ready = P2P::Switch::TransportCheck::ready();
    if (ready) break;
    zv::platform::sleepMs(kTransportCheckMs);
  }
  if (!ready) {
    say("failed to init Transport Layer.\n");
    ACE_ERROR((LM_ERROR, "TCPAcceptor or UDPCmdTransportLayer not finish initialization\n"));
    return -1;
  }

  P2P::Switch::DistController* dist = P2P::Switch::DistController::instance();
  int result = dist != nullptr ? dist->ini(flag) : -1;
  if (result < 0) {
    std::printf("Failed to dist control, error:%d\n", -result);
    std::fflush(stdout);
    ACE_ERROR((LM_ERROR, "Failed to dist control, error:%d", -result));
    return result;
  }
  if ((nodeType() & NodeInformation::TYPE_CDS) != 0) return result;

  P2P::Switch::PortalController* portal = P2P::Switch::PortalController::instance();
  result = portal != nullptr ? portal->start() : -1;
  if (result < 0) {
    std::printf("Failed to portal control, error:%d\n", -result);
    std::fflush(stdout);
    ACE_ERROR((LM_ERROR, "Failed to portal control, error:%d", -result));
    return result;
  }
  return 0;
}

void _stopCDS() {
  say("Begin to stop portal...\n");
  P2P::Switch::PortalController* portal = P2P::Switch::PortalController::instance();
  if (portal != nullptr) portal->stopAll();
  say("Portal stopped!\n");
  say("Begin to stop dist control...\n");
  P2P::Switch::DistController* dist = P2P::Switch::DistController::instance();
  if (dist != nullptr) dist->fini();
  say("Dist control stopped!\n");
}

int _startMonitor() {
  ACE_Configuration_Heap* heap = nullptr;
  ACE_Configuration_Section_Key key;
  if (!openTestSection(heap, key)) return -1;

  std::string monitor;
  std::string zipDir;
  bool haveMonitor = readText(heap, key, "MONITOR", monitor);
  bool haveZipDir = readText(heap, key, "ZIPXMLDIR", zipDir);

  if (haveMonitor) {
    std::vector<P2P::Network::Proto_Addr> nodes = parseMonitorList(monitor);
    if (nodes.empty()) {
      ACE_ERROR((LM_ERROR, "no remote MONITOR addr"));
    } else {
      std::printf("Remote monitor %s\n", monitor.c_str());
      std::fflush(stdout);
    }
    RemoteMonitorThread* thread = RemoteMonitorThread::instance();
    if (thread != nullptr) {
      thread->setAddr(nodes);
      thread->activate(THR_NEW_LWP | THR_JOINABLE, 1);
    }
  }

  if (haveZipDir) {
    std::wstring folder = zv::platform::fromUtf8(zipDir);
    std::wstring standard = folder;
    P2P::Network::NetworkUtil::standardizeDir(standard);
    if (P2P::Network::NetworkUtil::checkDirValid(standard.c_str()) < 0) {
      ACE_ERROR((LM_ERROR, "XML auto zipper dir:%W error", folder.c_str()));
      std::printf("XML auto zipper dir:%s error\n", zipDir.c_str());
    } else {
      std::printf("XML auto zipper %s\n", zipDir.c_str());
    }
    std::fflush(stdout);
  }

  return haveMonitor || haveZipDir ? 0 : -1;
}

void _stopMonitor() {
  ACE_Configuration_Heap* heap = nullptr;
  ACE_Configuration_Section_Key key;
  if (!openTestSection(heap, key)) return;
  std::string monitor;
  if (!readText(heap, key, "MONITOR", monitor)) return;
  RemoteMonitorThread* thread = RemoteMonitorThread::instance();
  if (thread != nullptr) thread->fini();
}

void _startTestCDS() {
  if (!testCDSOn()) return;
  std::vector<std::string> ids = P2P::Switch::listTestCDSIds("./testcds");
  if (ids.empty()) {
    ACE_ERROR((LM_ERROR, "No sha found, copy the seed files to the subpath:./testcds"));
    say("No sha found, copy the seed files to the subpath:./testcds\n");
    return;
  }
  for (const std::string& id : ids) {
    std::vector<P2P::Network::Proto_Addr> rs;
    SourceStream* stream = nullptr;
    _connect(id.c_str(), SERVICE_VOD, rs, stream, nullptr, nullptr);
    zv::platform::sleepMs(kTestCDSPauseMs);
  }
}

void _stopTestCDS() {
  if (!testCDSOn()) return;
  for (const std::string& id : P2P::Switch::listTestCDSIds("./testcds")) _disconnect(id.c_str());
}

void _testSwitch() {}

void _regStreamModule(NetworkCallMediaInterface* ncmi, PortalStart* portalStart, MediaCallNetworkInterface*& media) {
  P2P::Switch::Connector* connector = P2P::Switch::Connector::instance();
  if (connector != nullptr) connector->regStreamModule(ncmi, portalStart, media);
}

void _setNCMI(NetworkCallMediaInterface* ncmi) {
  P2P::Switch::Connector* connector = P2P::Switch::Connector::instance();
  if (connector != nullptr) connector->setNCMI(ncmi);
}

int _connect(const char* id, SERVICE_TYPE type, std::vector<P2P::Network::Proto_Addr>& rs, SourceStream*& stream,
             const char* domain, const char* token) {
  P2P::Switch::Connector* connector = P2P::Switch::Connector::instance();
  return connector != nullptr ? connector->connect(id, type, rs, stream, domain, token) : -1;
}

int _disconnect(const char* id) {
  P2P::Switch::Connector* connector = P2P::Switch::Connector::instance();
  return connector != nullptr ? connector->disconnect(id) : -1;
}

int _setServerInterface(NetServerInterface* net, PortalServerInterface* portal, SeedServerInterface* seed,
                        PortalInterface*& portalOut, SeedInterface*& seedOut, MiscInterface*& miscOut) {
  P2P::Switch::Connector* connector = P2P::Switch::Connector::instance();
  return connector != nullptr ? connector->setServerInterface(net, portal, seed, portalOut, seedOut, miscOut) : -1;
}
