#include "Private_Network/NetworkController.h"

#include <ace/ACE.h>
#include <ace/Dev_Poll_Reactor.h>
#include <ace/Guard_T.h>
#include <ace/Log_Msg.h>
#include <ace/OS_NS_stdlib.h>
#include <ace/OS_NS_unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <new>
#include <set>

#include "Private_Network/Cmd/CmdCodedBase.h"
#include "Private_Network/Cmd/CommandBasicFactory.h"
#include "Private_Network/Cmd/CommandFactory.h"
#include "Private_Network/Cmd/CommandManager.h"
#include "Private_Network/FirewallManagerHandler.h"
#include "Private_Network/LinkManager.h"
#include "Private_Network/NetworkDeamonTimer.h"
#include "Private_Network/NetworkUtil.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/NodeSrcInterface.h"
#include "Private_Network/TCPAcceptor.h"
#include "Private_Network/TCPSvcHandler.h"
#include "Private_Network/TransportLayer.h"
#include "Private_Network/UDPSvcHandlerV5.h"
#include "Private_System/Configuration.h"
#include "Private_System/ConfigurationSection.h"
#include "Private_System/ErrorCode.h"
#include "platform/Clock.h"
#include "Private_System/ThreadRole.h"
#include "Private_System/ZVIdentity.h"
#include "Private_Util/ZVApp.h"
#include "platform/DescriptorLimit.h"
#include "platform/SysError.h"
#include "platform/Utf.h"

namespace P2P {
namespace Network {

using P2P::System::Configuration;
using P2P::System::ErrorCode;

ACE_Lock_Adapter<ACE_Thread_Mutex> NetworkController::_lock_share[NetworkController::LOCK_NUMBER];
std::atomic<unsigned> NetworkController::_lock_count(0);

namespace {

typedef ACE_Guard<ACE_Recursive_Thread_Mutex> ReactorGuard;
typedef ACE_Guard<ACE_Thread_Mutex> RsGuard;

const int kFinishWaitRounds = 1000;
const int kFinishWaitMs = 10;
const int kUuidLength = 36;
// How long a command transport through the proxy waits for its tunnel.
const int kProxyWaitSeconds = 60;

// The system error of the failure just seen, never 0.
int systemError() {
  int e = zv::platform::lastSystemError();
  return e != 0 ? e : EINVAL;
}

using P2P::System::openSection;

// A missing key leaves value as it is.
void readInteger(ACE_Configuration_Heap* heap, const ACE_Configuration_Section_Key& key, const char* name,
                 int& value) {
  u_int stored = 0;
  if (heap->get_integer_value(key, name, stored) == 0) value = static_cast<int>(stored);
}

// A port key: a stored value above 65535 is refused (logged) and value kept,
// rather than cut to 16 bits into some other port.
void readPort(ACE_Configuration_Heap* heap, const ACE_Configuration_Section_Key& key, const char* name, int& value) {
  u_int stored = 0;
  if (heap->get_integer_value(key, name, stored) != 0) return;
  if (stored > 65535u) {
    ACE_ERROR((LM_ERROR, "[NetworkController::initParameter]%C %u is not a port, keeping %d\n", name, stored, value));
    return;
  }
  value = static_cast<int>(stored);
}

bool hasInteger(ACE_Configuration_Heap* heap, const ACE_Configuration_Section_Key& key, const char* name,
                int& value) {
  u_int stored = 0;
  if (heap->get_integer_value(key, name, stored) != 0) return false;
  value = static_cast<int>(stored);
  return true;
}

// True with value set when the key holds a non-empty text.
bool readString(ACE_Configuration_Heap* heap, const ACE_Configuration_Section_Key& key, const char* name,
                std::string& value) {
  ACE_TString stored;
  if (heap->get_string_value(key, name, stored) != 0 || stored.length() == 0) return false;
  value.assign(stored.c_str(), stored.length());
  return true;
}

// Logged at error priority and printed on the console, whole lines under the console lock.
void logAndPrint(const char* text) {
  ACE_ERROR((LM_ERROR, "%C", text));
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(*P2P::System::SysCoutLock::instance());
  std::printf("%s\n", text);
  std::fflush(stdout);
}

void parseRSText(const std::string& text, std::vector<Proto_Addr>& out) {
  std::vector<char> copy(text.begin(), text.end());
  copy.push_back('\0');
  NetworkUtil::getAddrFromStr(copy.data(), out);
}

ACE_INET_Addr inetAddr(unsigned int ip, unsigned short port) {
  ACE_INET_Addr addr;
  addr.set(port, static_cast<ACE_UINT32>(ip));
  return addr;
}

// A firewall byte whose UDP nibble says "firewall" (1).
bool udpBlocked(unsigned char firewall) { return (firewall & 0xF0) == 0x10; }

// The controller whose getLatestRS the commands read (the one started last).
std::atomic<NetworkController*> g_latestRSSource(nullptr);

int latestRSOfController(std::vector<Proto_Addr>& out) {
  NetworkController* controller = g_latestRSSource.load();
  return controller != nullptr ? controller->getLatestRS(out) : -1;
}

void dropLatestRSSource(NetworkController* controller) {
  NetworkController* expected = controller;
  if (g_latestRSSource.compare_exchange_strong(expected, nullptr)) CmdCodedBase::setLatestRSProvider(nullptr);
}

// The command manager's step: its time-out timer; the start's result does not count.
int startCommandManager(NetworkController&, int) {
  CommandManager* manager = CommandManager::instance();
  if (manager != nullptr) manager->ini(2);
  return 1;
}

void stopCommandManager(NetworkController&) {
  CommandManager* manager = CommandManager::instance();
  if (manager != nullptr) manager->fini();
}

// The basic command family, registered at start; every family goes at stop.
int startCommandFactory(NetworkController&, int) { return CommandBasicFactory::registerFamily(); }

void stopCommandFactory(NetworkController&) { CommandFactory::destroyFactory(); }

int startLinkManager(NetworkController&, int) {
  LinkManager* manager = LinkManager::instance();
  return manager != nullptr ? manager->ini() : -1;
}

void stopLinkManager(NetworkController&) {
  LinkManager* manager = LinkManager::instance();
  if (manager != nullptr) manager->fini();
}

int startFirewallProbing(NetworkController&, int) {
  FirewallManagerHandler* handler = FirewallManagerHandler::instance();
  if (handler != nullptr) handler->ini();
  return 1;
}

void stopFirewallProbing(NetworkController&) {
  FirewallManagerHandler* handler = FirewallManagerHandler::instance();
  if (handler != nullptr) handler->fini();
}

// Stop order of the later modules' steps.
const NetworkController::ServiceStep kStopOrder[] = {
    NetworkController::STEP_DAEMON_TIMER,    NetworkController::STEP_FIREWALL_PROBING,
    NetworkController::STEP_TCP_CONNECTOR,   NetworkController::STEP_LINK_MANAGER,
    NetworkController::STEP_COMMAND_FACTORY, NetworkController::STEP_COMMAND_MANAGER,
    NetworkController::STEP_UDP_LISTENER,
};

}  // namespace

NetworkController::NetworkController()
    : connectorReactor_(nullptr),
      reactorsClosed_(false),
      shuttingDown_(false),
      inService_(false),
      fixedPort_(false),
      udpCmdTransport_(nullptr),
      tcpConnectionMaker_(&makeTCPConnection),
      acceptor_(nullptr),
      connector_(nullptr),
      daemonTimer_(nullptr),
      nodeSrc_(nullptr) {
  for (int i = 0; i < REACTOR_NUMBER; ++i) {
    reactorPool_[i] = nullptr;
    handlerCounts_[i] = 0;
  }
  for (int i = 0; i < STEP_COUNT; ++i) {
    hooks_[i].start = nullptr;
    hooks_[i].stop = nullptr;
  }
  hooks_[STEP_COMMAND_MANAGER].start = &startCommandManager;
  hooks_[STEP_COMMAND_MANAGER].stop = &stopCommandManager;
  hooks_[STEP_COMMAND_FACTORY].start = &startCommandFactory;
  hooks_[STEP_COMMAND_FACTORY].stop = &stopCommandFactory;
  hooks_[STEP_LINK_MANAGER].start = &startLinkManager;
  hooks_[STEP_LINK_MANAGER].stop = &stopLinkManager;
  hooks_[STEP_UDP_LISTENER].start = &NetworkController::startUDPListenerStep;
  hooks_[STEP_UDP_LISTENER].stop = &NetworkController::stopUDPListenerStep;
  hooks_[STEP_TCP_LISTENER].start = &tcpListenerStart;
  hooks_[STEP_TCP_CONNECTOR].start = &tcpConnectorStart;
  hooks_[STEP_TCP_CONNECTOR].stop = &tcpConnectorStop;
  hooks_[STEP_FIREWALL_PROBING].start = &startFirewallProbing;
  hooks_[STEP_FIREWALL_PROBING].stop = &stopFirewallProbing;
  hooks_[STEP_DAEMON_TIMER].start = &NetworkController::daemonTimerStart;
  hooks_[STEP_DAEMON_TIMER].stop = &NetworkController::daemonTimerStop;
}

NetworkController::~NetworkController() {
  // First: a tick would reach into everything below.
  delete daemonTimer_;
  daemonTimer_ = nullptr;
  dropLatestRSSource(this);
  // Reactor threads still running (started, never stopped) would use the
  // reactors deleted below.
  if (threadManager_.count_threads() > 0) {
    end_reactor_event_loop();
    threadManager_.wait();
  }
  if (connector_ != nullptr) {
    if (!reactorsClosed_) connector_->close();
    delete connector_;
    connector_ = nullptr;
  }
  if (TCPAcceptor* acceptor = acceptor_.exchange(nullptr)) {
    // Still registered when the reactors were never closed: leave first.
    if (!reactorsClosed_) acceptor->handle_close();
    delete acceptor;
  }
  for (int i = 0; i < REACTOR_NUMBER; ++i) {
    delete reactorPool_[i];
    reactorPool_[i] = nullptr;
  }
  delete connectorReactor_;
  connectorReactor_ = nullptr;
  TransportLayer* udp = udpCmdTransport_.exchange(nullptr);
  if (udp != nullptr) udp->release_ref();
}

NetworkController* NetworkController::instance() { return NetworkControllerSingleton::getInstance(); }

void NetworkController::setServiceHooks(ServiceStep step, const ServiceHooks& hooks) {
  if (step < 0 || step >= STEP_COUNT) return;
  hooks_[step] = hooks;
}

int NetworkController::runStart(ServiceStep step, int arg) {
  if (hooks_[step].start == nullptr) return 1;
  return hooks_[step].start(*this, arg);
}

void NetworkController::runStop(ServiceStep step) {
  if (hooks_[step].stop != nullptr) hooks_[step].stop(*this);
}

// ---- Start and stop ----

int NetworkController::ini(const char* rs) {
  setDefaultRS(rs);
  g_latestRSSource.store(this);
  CmdCodedBase::setLatestRSProvider(&latestRSOfController);

  Proto_Addr local;
  RemoteDetail detail;
  if (initNodeInformation(local, detail) == -1) {
    ACE_ERROR((LM_ERROR, "[NetworkController.ini]Failed to init node information\n"));
    return -1;
  }
  if (initParameter(local, detail) == -1) {
    ACE_ERROR((LM_ERROR, "[NetworkController.ini]Failed to init parameter\n"));
    return -1;
  }

  std::vector<Proto_Addr> servers;
  rsRdcManager_.getAllRS(true, servers);
  NodeInformation* node = NodeInformation::instance();
  if (node != nullptr && !servers.empty() && local.getIntIP() != 0) {
    node->setRemoteAddr(servers, local);
    node->saveRemoteDetail(servers, &detail);
  }
  loadRemoteDetail();

  runStart(STEP_COMMAND_MANAGER, 0);
  if (initCommandFactory() == -1) {
    ACE_ERROR((LM_ERROR, "[NetworkController.ini]Failed to init command factory\n"));
    return -1;
  }
  if (runStart(STEP_LINK_MANAGER, 0) == -1) {
    ACE_ERROR((LM_ERROR, "[NetworkController.ini]Failed to init link manager\n"));
    return -1;
  }
  if (initReactor() == -1) {
    ACE_ERROR((LM_ERROR, "[NetworkController.ini]Failed to init reactor\n"));
    return -1;
  }
  // Without a fixed port the daemon timer retries a failed listener on other ports.
  if (startListener(-1) == -1 && fixedPort_) return -1;
  if (startUDPListener(-1) == -1 && fixedPort_) return -1;
  if (iniTCPConnector() == -1) {
    ErrorCode::setLastErrorCode(ErrorCode::TYPE_ACE, systemError());
    ACE_ERROR((LM_ERROR, "[NetworkController.ini]Failed to init TCP connector\n"));
    return -1;
  }
  runStart(STEP_DAEMON_TIMER, 0);
  runStart(STEP_FIREWALL_PROBING, 0);

  ACE_OS::srand(static_cast<u_int>(ACE_OS::getpid()) + static_cast<u_int>(std::time(nullptr)));
  inService_ = true;
  return 1;
}

int NetworkController::fini() {
  shuttingDown_ = true;
  inService_ = false;

  for (ServiceStep step : kStopOrder) {
    if (step == STEP_TCP_CONNECTOR) {
      finiTCPConnector();
    } else {
      runStop(step);
    }
  }

  // Connections still open would hold the wait below to its end: they are
  // closed here, and closing on the reactor threads gives their places
  // back; the node's own UDP handler may keep one.
  closeOpenConnections();
  for (int i = 0; i < kFinishWaitRounds; ++i) {
    {
      ReactorGuard guard(reactorLock_);
      if (bookedHandlers_.size() <= 1) break;
    }
    ACE_OS::sleep(ACE_Time_Value(0, kFinishWaitMs * 1000));
  }

  end_reactor_event_loop();
  threadManager_.wait();
  closeReacotr();
  saveFirewall();
  dropLatestRSSource(this);
  return 1;
}

// ---- Node information and parameters ----

int NetworkController::initNodeInformation(Proto_Addr& local, RemoteDetail& detail) {
  Configuration* config = Configuration::instance();
  ACE_Configuration_Heap* heap = config != nullptr ? config->getConfigHeap() : nullptr;
  ACE_Configuration_Section_Key dist;
  if (!openSection(heap, "Dist", dist)) {
    ACE_ERROR((LM_ERROR, "[NetworkController::initNodeInformation]Can't open Dist section \n"));
    return -1;
  }
  int isCds = 0;
  readInteger(heap, dist, "ISCDS", isCds);

  const char* sectionName = isCds != 0 ? "AgentAdapt" : "Network";
  const char* keyName = isCds != 0 ? "NAME" : "NODEUUID";
  const char* openFailed = isCds != 0 ? "[NetworkController::initNodeInformation]Can't open AgentAdapt section \n"
                                      : "[NetworkController::initNodeInformation]Can't open Network section \n";
  ACE_Configuration_Section_Key section;
  if (!openSection(heap, sectionName, section)) {
    ACE_ERROR((LM_ERROR, "%C", openFailed));
    return -1;
  }

  NodeInformation* node = NodeInformation::instance();
  if (node == nullptr) return -1;

  std::string stored;
  readString(heap, section, keyName, stored);
  if (zv::platform::utf16Length(zv::platform::fromUtf8(stored)) == static_cast<size_t>(kUuidLength)) {
    node->setUUID(stored);
  } else {
    std::string text;
    if (!NetworkUtil::newNodeUUID(text)) {
      ErrorCode::setLastErrorCode(ErrorCode::TYPE_ACE, systemError());
      ACE_ERROR((LM_ERROR,
                 "[NetworkController::initNodeInformation]Init Nodeinformation UUID failed, the return value is NULL \n"));
      return -1;
    }
    node->setUUID(text);

    ACE_Configuration_Heap* ini = config->getIniConfigHeap0(P2P::Util::ZVApp::getWorkingDirectory().c_str());
    ACE_Configuration_Section_Key iniSection;
    if (!openSection(ini, sectionName, iniSection)) {
      ACE_ERROR((LM_ERROR, "%C", openFailed));
      return -1;
    }
    ini->set_string_value(iniSection, keyName, ACE_TString(text.c_str()));
    ErrorCode saved = config->saveToConfigIni0(nullptr);
    if (!saved()) {
      ACE_ERROR((LM_ERROR, "[NetworkController::initNodeInformation]Failed to write the node uuid, error:%d\n",
                 saved.getErrorCode()));
    }
  }

  std::list<ACE_INET_Addr> addresses;
  NetworkUtil::getLocalIPList(addresses);
  const ACE_INET_Addr* chosen = nullptr;
  if (addresses.size() == 1) {
    chosen = &addresses.front();
  } else {
    for (const ACE_INET_Addr& addr : addresses) {
      if ((addr.get_ip_address() >> 24) != 127) {
        chosen = &addr;
        break;
      }
    }
  }
  if (chosen == nullptr) {
    ACE_ERROR((LM_ERROR, "[NetworkController::initNodeInformation]Failed to the local ip address"));
    return -1;
  }
  node->setLocalIP(*chosen);
  local.setIP(*chosen);
  return 1;
}

int NetworkController::initParameter(Proto_Addr& local, RemoteDetail& detail) {
  Configuration* config = Configuration::instance();
  ACE_Configuration_Heap* heap = config != nullptr ? config->getConfigHeap() : nullptr;
  ACE_Configuration_Section_Key network;
  NodeInformation* node = NodeInformation::instance();
  if (node == nullptr || !openSection(heap, "Network", network)) {
    ACE_ERROR((LM_ERROR, "[ NetworkController::initParameter]Can't open Network section \n"));
    return -1;
  }

  int value = 0;
  readInteger(heap, network, "FIXEDPORT", value);
  if (value > 0) fixedPort_ = true;

  // A server role's open firewall and NAT stand; they are applied after the firewall keys below,
  // whose defaults would otherwise mark a root server as firewalled.
  bool serverRole = false;
  value = 0;
  readInteger(heap, network, "ISROOT", value);
  if (value != 0) {
    node->addTypeMask(NodeInformation::TYPE_RS);
    serverRole = true;
    fixedPort_ = true;
  }
  value = 0;
  readInteger(heap, network, "ISROOTDOMAIN", value);
  if (value != 0) {
    node->addTypeMask(NodeInformation::TYPE_RDC);
    serverRole = true;
    fixedPort_ = true;
  }

  // Bytes of send and receive buffer each UDP socket asks for.
  value = UDPSvcHandlerV5::DEFAULT_SOCKET_BUFFER;
  readInteger(heap, network, "UDPBUFFER", value);
  UDPSvcHandlerV5::setSocketBufferSize(value > 0 ? value : 0);

  int port = 0;
  readPort(heap, network, "TCPPORT", port);
  if (port == 0) port = 80;
  node->setTCPPort(static_cast<unsigned int>(port));
  local.setTCPPort(static_cast<unsigned short>(port));
  port = 0;
  readPort(heap, network, "UDPPORT", port);
  if (port == 0) port = 80;
  node->setUDPPort(static_cast<unsigned int>(port));
  local.setUDPPort(static_cast<unsigned short>(port));

  int firewall = 15;
  readInteger(heap, network, "TCPFIREWALL", firewall);
  if (firewall != 0 && firewall != 1 && firewall != 15) firewall = 15;
  NodeInformation::setTCPFirewall(&detail.firewall, firewall);
  firewall = 15;
  readInteger(heap, network, "UDPFIREWALL", firewall);
  if (firewall != 0 && firewall != 1 && firewall != 15) firewall = 15;
  NodeInformation::setUDPFirewall(&detail.firewall, firewall);

  int nat = 255;
  readInteger(heap, network, "NAT", nat);
  if ((nat < 0 || nat > 6) && nat != 255) nat = 255;
  detail.natType = static_cast<uint8_t>(nat);
  if (serverRole) {
    detail.firewall = 0;
    detail.natType = 0;
  }

  std::string text;
  if (readString(heap, network, "MTNBY", text)) detail.mtnBy = text;
  int region = 0;
  if (hasInteger(heap, network, "REGIONCODE", region)) detail.region = static_cast<uint32_t>(region);

  if (readString(heap, network, "LOCALIP", text)) {
    Proto_Addr parsed;
    if (parsed.setIP(text.c_str()) == 0) {
      node->setLocalIP(parsed.getIntIP());
      local.setIP(parsed.getIntIP());
      node->setBindLocalIP(true);
    }
  }
  if (readString(heap, network, "REMOTEIP", text)) {
    Proto_Addr parsed;
    if (parsed.setIP(text.c_str()) == 0) {
      local.setIP(parsed.getIntIP());
      node->setBindRemoteIP(true);
    }
    detail.firewall = 0;
    detail.natType = 0;
  }

  loadServerPara(heap, network);

  int pt = 0;
  readInteger(heap, network, "PT", pt);
  LinkManager* links = LinkManager::instance();
  if (links != nullptr) links->setPT(static_cast<unsigned int>(pt));

  ACE_Configuration_Section_Key portalSection;
  if (!openSection(heap, "Portal", portalSection)) return 1;
  int isPortal = 0;
  readInteger(heap, network, "ISPORTAL", isPortal);
  int totalPortal = 0;
  readInteger(heap, portalSection, "TOTALPORTAL", totalPortal);
  if (isPortal != 0 || totalPortal != 0) {
    node->addTypeMask(NodeInformation::TYPE_PORTAL);
    detail.firewall = 0;
    detail.natType = 0;
  }

  if (readString(heap, network, "PROXYIP", text)) {
    Proto_Addr proxy;
    // A configured text, read on the host's thread: a proxy may be named by host.
    if (proxy.setAddr(text.c_str(), true) != 0) return 1;
    int proxyPort = 8080;
    readPort(heap, network, "PROXYPORT", proxyPort);
    proxy.setTCPPort(static_cast<unsigned short>(proxyPort));
    proxyAddr_ = proxy;
    proxyUser_.clear();
    proxyPassword_.clear();
    if (readString(heap, network, "PROXYUSER", proxyUser_)) readString(heap, network, "PROXYPASSWORD", proxyPassword_);
  }
  return 1;
}

int NetworkController::loadServerPara(ACE_Configuration_Heap* heap, ACE_Configuration_Section_Key& network) {
  NodeInformation* node = NodeInformation::instance();
  std::vector<Proto_Addr> list;
  bool fromServer = false;
  std::string server;
  if (heap != nullptr && readString(heap, network, "SERVER", server)) {
    if (serverText_.empty()) {
      serverText_ = server;
      parseRSText(server, list);
      fromServer = true;
    }
  } else if (node != nullptr && (node->getType() & NodeInformation::TYPE_RS) != 0) {
    list.push_back(node->getLocalAddr());
    rsRdcManager_.setRS(list);
    return 1;
  } else if (!defaultRS_.empty()) {
    parseRSText(defaultRS_, list);
  }

  if (list.empty()) {
    logAndPrint(
        "No server address, default RS not set or item SERVER of section NETWORK not configed in file "
        "config/config.ini");
    return -1;
  }
  if (fromServer && list.size() == 1 && !isPrivateAddress(list[0].getIntIP()) && !defaultRS_.empty()) {
    std::vector<Proto_Addr> defaults;
    parseRSText(defaultRS_, defaults);
    if (defaults.size() > 1 && std::find(defaults.begin(), defaults.end(), list[0]) != defaults.end()) {
      logAndPrint(
          "it's not allowed to config only one of default RS addrs, no need to config SERVER if use the default");
      return -1;
    }
  }
  rsRdcManager_.setRS(list);
  return 0;
}

void NetworkController::loadRemoteDetail() {
  Configuration* config = Configuration::instance();
  ACE_Configuration_Heap* heap = config != nullptr ? config->getConfigHeap() : nullptr;
  ACE_Configuration_Section_Key network;
  if (!openSection(heap, "Network", network)) {
    ACE_ERROR((LM_ERROR, "[ NetworkController::saveOutBand]Can't open Network section \n"));
    return;
  }
  std::string text;
  NodeInformation* node = NodeInformation::instance();
  if (node != nullptr && readString(heap, network, "REMOTEDETAIL", text)) node->saveRemoteDetailStr(text.c_str());
}

void NetworkController::saveFirewall() {
  Configuration* config = Configuration::instance();
  ACE_Configuration_Heap* heap = config != nullptr ? config->getConfigHeap() : nullptr;
  ACE_Configuration_Section_Key network;
  NodeInformation* node = NodeInformation::instance();
  if (node == nullptr || !openSection(heap, "Network", network)) {
    ACE_ERROR((LM_ERROR, "[ NetworkController::saveOutBand]Can't open Network section \n"));
    return;
  }
  heap->set_string_value(network, "REMOTEDETAIL", ACE_TString(node->getRemoteDetailStr().c_str()));
  config->saveToPerference();
}

// ---- Steps served by later modules ----

int NetworkController::initCommandFactory() { return runStart(STEP_COMMAND_FACTORY, 0); }

int NetworkController::startListener(int port) { return runStart(STEP_TCP_LISTENER, port); }

int NetworkController::startUDPListener(int port) { return runStart(STEP_UDP_LISTENER, port); }

int NetworkController::iniTCPConnector() { return runStart(STEP_TCP_CONNECTOR, 0); }

int NetworkController::finiTCPConnector() {
  runStop(STEP_TCP_CONNECTOR);
  return 1;
}

// ---- UDP listener ----

int NetworkController::startUDPListenerStep(NetworkController& controller, int port) {
  return controller.openUDPListener(port);
}

void NetworkController::stopUDPListenerStep(NetworkController& controller) { controller.closeUDPListener(); }

int NetworkController::openUDPListener(int port) {
  if (getUDPCmdTransportLayer() != nullptr) return 1;
  NodeInformation* node = NodeInformation::instance();
  if (node == nullptr) return -1;

  int chosen = port;
  if (port == -1) {
    chosen = node->getUDPPort();
  } else {
    for (int candidate : {80, 8080, 443}) {
      if (triedUDPPorts_.count(candidate) == 0) {
        chosen = candidate;
        break;
      }
    }
  }
  triedUDPPorts_.insert(chosen);

  ACE_INET_Addr address;
  errno = 0;
  if (node->isBindLocalIP()) {
    address = inetAddr(node->getLocalIntIP(), static_cast<unsigned short>(chosen));
  } else if (address.set(static_cast<u_short>(chosen), "0.0.0.0", 1, AF_INET) == -1) {
    const int e = systemError();
    ACE_ERROR((LM_ERROR, "%i %p\n", e, "[NetworkController::startUDPListener] init server adress error \n"));
    ErrorCode::setLastErrorCode(ErrorCode::TYPE_ACE, e);
    return -1;
  }

  char text[64] = "?";
  address.addr_to_string(text, sizeof text, 1);
  ACE_SOCK_Dgram socket;
  errno = 0;
  if (socket.open(address, PF_INET, 0, 0) == -1) {
    const int e = systemError();
    ACE_ERROR((LM_ERROR, "[NetworkController::startUDPListener]error:%d, addr:%C", e, text));
    ErrorCode::setLastErrorCode(ErrorCode::TYPE_ACE, e);
    return -1;
  }

  int sendGranted = -1;
  int receiveGranted = -1;
  UDPSvcHandlerV5::applySocketBuffers(socket.get_handle(), &sendGranted, &receiveGranted);
  ACE_ERROR((LM_ERROR, "[NetworkController::startUDPListener]UDP buffers asked %d, granted send %d, receive %d\n",
             UDPSvcHandlerV5::socketBufferSize(), sendGranted, receiveGranted));
  UDPSvcHandlerV5* handler = new UDPSvcHandlerV5();
  handler->peer().set_handle(socket.get_handle());
  handler->setRecoverParam(address, fixedPort_, true);
  // Long-lived before anyone can take and drop a reference on it.
  handler->aliveType(TransportLayer::ALIVE_LONG);
  errno = 0;
  if (handler->activate(THR_NEW_LWP | THR_JOINABLE, 1) == -1) {
    const int e = systemError();
    ACE_ERROR((LM_ERROR, "%i %p\n", e, "[NetworkController::startUDPListener] Open UDPCmdSvcHandler %s\n"));
    // The handler owns the socket and closes it as it goes.
    handler->remove_reference();
    return -1;
  }
  node->updateUDPPortIfSameAsLocal(chosen);
  node->setUDPPort(static_cast<unsigned int>(chosen));
  setUDPCmdTransportLayer(handler);
  return 1;
}

void NetworkController::closeUDPListener() {
  TransportLayer* transport = getUDPCmdTransportLayer();
  if (transport == nullptr) return;
  transport->close_tl();
  // No delivery turn of the command slot may run once the handler goes.
  UDPSvcHandlerV5* handler = dynamic_cast<UDPSvcHandlerV5*>(transport);
  if (handler != nullptr) handler->deRegisterCommandSlot();
}

// ---- TCP listener, connector and connections ----

int NetworkController::tcpListenerStart(NetworkController& controller, int port) {
  return controller.openTCPListener(port);
}

int NetworkController::tcpConnectorStart(NetworkController& controller, int) { return controller.openTCPConnector(); }

void NetworkController::tcpConnectorStop(NetworkController& controller) { controller.closeTCPConnector(); }

int NetworkController::openTCPListener(int port) {
  if (acceptor_ != nullptr) return 1;
  NodeInformation* node = NodeInformation::instance();
  if (node == nullptr) return -1;
  TCPAcceptor* acceptor = new (std::nothrow) TCPAcceptor(this);
  if (acceptor == nullptr) {
    ErrorCode::setLastErrorCode(ErrorCode::TYPE_ACE, ENOMEM);
    return -1;
  }
  acceptor_ = acceptor;

  int chosen = port;
  if (port == -1) {
    chosen = node->getLocalTCPPort();
  } else {
    // A retry tries the ports a firewall most often lets through first.
    for (int candidate : {80, 8080, 443}) {
      if (triedTCPPorts_.count(candidate) == 0) {
        chosen = candidate;
        break;
      }
    }
  }
  triedTCPPorts_.insert(chosen);

  ACE_INET_Addr address;
  if (node->isBindLocalIP()) {
    address.set(static_cast<u_short>(chosen), static_cast<ACE_UINT32>(node->getLocalIntIP()));
  } else if (address.set(static_cast<u_short>(chosen), "0.0.0.0", 1, AF_INET) == -1) {
    const int e = systemError();
    ACE_ERROR((LM_ERROR, "[NetworkController::startListener] init server adress error:%d", e));
    ErrorCode::setLastErrorCode(ErrorCode::TYPE_ACE, e);
    acceptor_ = nullptr;
    delete acceptor;
    return -1;
  }
  if (acceptor->open(address, nullptr, ACE_NONBLOCK, 1, 1) == -1) {
    wchar_t* text = NetworkUtil::INET_To_Char(address);
    ACE_ERROR((LM_ERROR, "[NetworkController::startListener] at address:%W failed\n", text));
    delete[] text;
    acceptor_ = nullptr;
    delete acceptor;
    return -1;
  }
  node->updateTCPPortIfSameAsLocal(chosen);
  node->setLocalTCPPort(static_cast<unsigned int>(chosen));
  acceptor->aliveType(TransportLayer::ALIVE_LONG);
  return 1;
}

int NetworkController::openTCPConnector() {
  if (connector_ == nullptr) {
    connector_ = new (std::nothrow) TCPConnector(connectorReactor_, 0);
    if (connector_ == nullptr) {
      errno = ENOMEM;
      return -1;
    }
  }
  return connector_->open(connectorReactor_, 0);
}

void NetworkController::closeTCPConnector() {
  // A closed epoll reactor cannot take the connector's clean-up any more.
  if (connector_ != nullptr && !reactorsClosed_) connector_->close();
}

TransportLayer* NetworkController::makeTCPConnection(NetworkController& controller, std::vector<Proto_Addr>& rs,
                                                     const ACE_INET_Addr& address, bool viaProxy, bool flag) {
  ACE_INET_Addr to(address);
  if (viaProxy) {
    Proto_Addr proxy;
    std::string user;
    std::string password;
    controller.getProxyInfo(proxy, user, password);
    TransportLayer* tunnel = nullptr;
    if (NetworkUtil::createTCPProxyConnection(rs, to, tunnel, proxy, user, password, flag, kProxyWaitSeconds) == -1) {
      return nullptr;
    }
    return tunnel;
  }
  TCPSvcHandler* handler = nullptr;
  if (NetworkUtil::createTCPConnection(to, handler, flag, nullptr, ACE_Time_Value(7), TransportLayer::ALIVE_SHORT) ==
      -1) {
    return nullptr;
  }
  return handler;
}

void NetworkController::checkConnectionLifeTime() {
  std::list<TransportLayer*> expired;
  {
    ReactorGuard guard(reactorLock_);
    checkConnectionLifeTime(bookedHandlers_, expired);
  }
  // Closing gives the reactor place back, which takes the reactor lock.
  for (TransportLayer* transport : expired) {
    transport->close_tl();
    transport->release_ref();
  }
}

void NetworkController::checkConnectionLifeTime(std::vector<ACE_Event_Handler*>& booked,
                                                std::list<TransportLayer*>& out) {
  const uint64_t now = zv::platform::monotonicMs();
  for (ACE_Event_Handler* handler : booked) {
    TransportLayer* transport = dynamic_cast<TransportLayer*>(handler);
    if (transport == nullptr) continue;
    TCPSvcHandler* tcp = dynamic_cast<TCPSvcHandler*>(handler);
    const bool idleTooLong = tcp != nullptr && tcp->isIdleAccepted() && tcp->isOpened() &&
                             now - tcp->openedAtMs() > TCPSvcHandler::IDLE_ACCEPTED_LIMIT_MS;
    if (!idleTooLong && !transport->isShortConnectionTimeOut()) continue;
    // A booked connection is still registered, so the reactor's reference
    // keeps it alive while the lock is held.
    transport->addref();
    out.push_back(transport);
  }
}

void NetworkController::closeHandler() {
  std::list<TransportLayer*> all;
  {
    ReactorGuard guard(reactorLock_);
    for (ACE_Event_Handler* handler : bookedHandlers_) {
      TransportLayer* transport = dynamic_cast<TransportLayer*>(handler);
      if (transport == nullptr) continue;
      transport->addref();
      all.push_back(transport);
    }
  }
  // Outside the lock, as the life-time check: a close gives the place back.
  for (TransportLayer* transport : all) {
    transport->close_tl();
    transport->release_ref();
  }
}

void NetworkController::closeOpenConnections() {
  std::list<TransportLayer*> open;
  {
    ReactorGuard guard(reactorLock_);
    for (ACE_Event_Handler* handler : bookedHandlers_) {
      TransportLayer* transport = dynamic_cast<TransportLayer*>(handler);
      if (transport == nullptr || transport->getTLType() == TransportLayer::TYPE_UDP) continue;
      transport->addref();
      open.push_back(transport);
    }
  }
  for (TransportLayer* transport : open) {
    transport->close_tl();
    transport->release_ref();
  }
}

// ---- Reactors ----

ACE_Reactor* NetworkController::makeReactor() {
  // The epoll reactor indexes its handler table by descriptor and sizes it
  // (and, when smaller, the process's limit) to the limit in force.
  zv::platform::raiseDescriptorLimit();
  size_t size = static_cast<size_t>(ACE::max_handles());
  if (size > static_cast<size_t>(zv::platform::kDescriptorLimitCeiling)) {
    size = static_cast<size_t>(zv::platform::kDescriptorLimitCeiling);
  }
  errno = 0;
  ACE_Dev_Poll_Reactor* impl = new (std::nothrow) ACE_Dev_Poll_Reactor(size);
  if (impl == nullptr || !impl->initialized()) {
    int e = impl == nullptr ? ENOMEM : systemError();
    delete impl;
    ErrorCode::setLastErrorCode(ErrorCode::TYPE_ACE, e);
    ACE_ERROR((LM_ERROR, "[NetworkController::makeReactor]Failed to open a reactor, error:%d\n", e));
    return nullptr;
  }
  ACE_Reactor* reactor = new (std::nothrow) ACE_Reactor(impl, true);
  if (reactor == nullptr) {
    delete impl;
    ErrorCode::setLastErrorCode(ErrorCode::TYPE_ACE, ENOMEM);
    ACE_ERROR((LM_ERROR, "[NetworkController::makeReactor]Failed to open a reactor, error:%d\n", ENOMEM));
  }
  return reactor;
}

int NetworkController::startReactorThreads(ACE_Reactor* reactor, int count) {
  errno = 0;
  if (threadManager_.spawn_n(count, event_loop, reactor, THR_NEW_LWP | THR_JOINABLE) == -1) {
    int e = systemError();
    ErrorCode::setLastErrorCode(ErrorCode::TYPE_ACE, e);
    ACE_ERROR((LM_ERROR, "[NetworkController::startReactorThreads]Failed to start reactor threads, error:%d\n", e));
    return -1;
  }
  return 0;
}

int NetworkController::initReactor() {
  ReactorGuard guard(reactorLock_);
  if (reactorPool_[0] == nullptr) {
    ACE_Reactor* main = makeReactor();
    if (main == nullptr) return -1;
    if (startReactorThreads(main, THREADS_PER_REACTOR) == -1) {
      delete main;
      return -1;
    }
    reactorPool_[0] = main;
  }
  if (connectorReactor_ == nullptr) {
    ACE_Reactor* connector = makeReactor();
    if (connector == nullptr) return -1;
    if (startReactorThreads(connector, 1) == -1) {
      delete connector;
      return -1;
    }
    connectorReactor_ = connector;
  }
  return 1;
}

ACE_THR_FUNC_RETURN NetworkController::event_loop(void* arg) {
  P2P::System::ThreadRole::mark(P2P::System::ThreadRole::ROLE_REACTOR);
  ACE_Reactor* reactor = static_cast<ACE_Reactor*>(arg);
  reactor->run_reactor_event_loop();
  return 0;
}

void NetworkController::end_reactor_event_loop() {
  ReactorGuard guard(reactorLock_);
  // A closed epoll reactor cannot be woken any more (a second stop).
  if (reactorsClosed_) return;
  if (connectorReactor_ != nullptr) connectorReactor_->end_reactor_event_loop();
  for (ACE_Reactor* reactor : reactorPool_) {
    if (reactor != nullptr) reactor->end_reactor_event_loop();
  }
}

void NetworkController::closeReacotr() {
  std::vector<ACE_Reactor*> reactors;
  {
    ReactorGuard guard(reactorLock_);
    if (reactorsClosed_) return;
    reactorsClosed_ = true;
    if (connectorReactor_ != nullptr) reactors.push_back(connectorReactor_);
    for (ACE_Reactor* reactor : reactorPool_) {
      if (reactor != nullptr) reactors.push_back(reactor);
    }
  }
  // Not under the reactor lock: closing calls the handlers still registered,
  // which give their places back under their own locks and then ours.
  for (ACE_Reactor* reactor : reactors) reactor->close();
}

ACE_Reactor* NetworkController::bookInReactor(ACE_Event_Handler* handler) {
  if (shuttingDown_) return nullptr;
  if (handler == nullptr) {
    ACE_ERROR((LM_ERROR, "[NetworkController::bookInReactor]No handler to book\n"));
    return nullptr;
  }
  TransportLayer* evicted = nullptr;
  ACE_Reactor* booked = nullptr;
  bool refused = false;
  {
    ReactorGuard guard(reactorLock_);
    TCPSvcHandler* tcp = dynamic_cast<TCPSvcHandler*>(handler);
    const bool idle = tcp != nullptr && tcp->isIdleAccepted() &&
                      std::find(bookedHandlers_.begin(), bookedHandlers_.end(), handler) == bookedHandlers_.end();
    if (idle && idleFrom(tcp->peerIp()) >= IDLE_PER_SOURCE) {
      ErrorCode::setLastErrorCode(ErrorCode::TYPE_NETWORK, 25);
      refused = true;
    } else {
      booked = bookReactor(handler, reactorPool_, handlerCounts_, bookedHandlers_, "InReactor");
      const ErrorCode e = ErrorCode::getLastErrorCode();
      if (booked == nullptr && e.getType() == ErrorCode::TYPE_NETWORK && e.getErrorCode() == 25) {
        booked = takeIdlePlace(handler, &evicted);
        refused = booked == nullptr && idle;
      }
    }
  }
  if (refused || evicted != nullptr) {
    uint32_t count = 0;
    uint64_t sinceMs = 0;
    if (idleLog_.note(0, &count, &sinceMs)) {
      ACE_ERROR((LM_ERROR, "[NetworkController::bookInReactor]%u idle connections refused or replaced in %u s\n", count,
                 static_cast<unsigned>(sinceMs / 1000)));
    }
  }
  // Outside the reactor lock: closing takes the connection's own locks.
  if (evicted != nullptr) {
    evicted->close_tl();
    evicted->release_ref();
  }
  return booked;
}

int NetworkController::idleFrom(uint32_t ip) {
  int n = 0;
  for (ACE_Event_Handler* booked : bookedHandlers_) {
    TCPSvcHandler* tcp = dynamic_cast<TCPSvcHandler*>(booked);
    if (tcp != nullptr && tcp->isIdleAccepted() && !tcp->isClosing() && tcp->peerIp() == ip) ++n;
  }
  return n;
}

ACE_Reactor* NetworkController::takeIdlePlace(ACE_Event_Handler* handler, TransportLayer** evicted) {
  std::vector<ACE_Event_Handler*>::iterator oldest = bookedHandlers_.end();
  for (std::vector<ACE_Event_Handler*>::iterator it = bookedHandlers_.begin(); it != bookedHandlers_.end(); ++it) {
    TCPSvcHandler* tcp = dynamic_cast<TCPSvcHandler*>(*it);
    if (tcp == nullptr || *it == handler || !tcp->isIdleAccepted() || !tcp->isOpened() || tcp->reactor() == nullptr) {
      continue;
    }
    if (oldest == bookedHandlers_.end() ||
        tcp->openedAtMs() < static_cast<TCPSvcHandler*>(*oldest)->openedAtMs()) {
      oldest = it;
    }
  }
  if (oldest == bookedHandlers_.end()) return nullptr;
  TCPSvcHandler* victim = static_cast<TCPSvcHandler*>(*oldest);
  // The place changes hands: the count of its reactor stays, and the
  // victim's own release later finds nothing booked.
  ACE_Reactor* reactor = victim->reactor();
  victim->addref();
  bookedHandlers_.erase(oldest);
  bookedHandlers_.push_back(handler);
  *evicted = victim;
  return reactor;
}

void NetworkController::releaseInReactor(ACE_Event_Handler* handler) {
  ReactorGuard guard(reactorLock_);
  releaseReactor(handler, reactorPool_, handlerCounts_, bookedHandlers_, "InReactor");
}

ACE_Reactor* NetworkController::bookReactor(ACE_Event_Handler* handler, ACE_Reactor** pool, unsigned short* counts,
                                            std::vector<ACE_Event_Handler*>& booked, const char* name) {
  if (shuttingDown_) {
    ErrorCode::setLastErrorCode(ErrorCode::TYPE_SYSTEM, 30);
    return nullptr;
  }
  if (std::find(booked.begin(), booked.end(), handler) != booked.end()) return handler->reactor();

  int slot = 0;
  while (slot < REACTOR_NUMBER && counts[slot] >= HANDLERS_PER_REACTOR) ++slot;
  if (slot == REACTOR_NUMBER) {
    ErrorCode::setLastErrorCode(ErrorCode::TYPE_NETWORK, 25);
    return nullptr;
  }
  if (pool[slot] == nullptr) {
    ACE_Reactor* reactor = makeReactor();
    if (reactor == nullptr) return nullptr;
    if (startReactorThreads(reactor, THREADS_PER_REACTOR) == -1) {
      delete reactor;
      return nullptr;
    }
    pool[slot] = reactor;
  }
  ++counts[slot];
  booked.push_back(handler);
  return pool[slot];
}

void NetworkController::releaseReactor(ACE_Event_Handler* handler, ACE_Reactor** pool, unsigned short* counts,
                                       std::vector<ACE_Event_Handler*>& booked, const char* name) {
  std::vector<ACE_Event_Handler*>::iterator it = std::find(booked.begin(), booked.end(), handler);
  if (it == booked.end()) return;
  // Dropped from the list even when its reactor is no longer known: the
  // list must never keep a handler its owner is about to delete.
  booked.erase(it);
  ACE_Reactor* reactor = handler->reactor();
  if (reactor == nullptr) return;
  for (int slot = 0; slot < REACTOR_NUMBER; ++slot) {
    if (pool[slot] == reactor) {
      if (counts[slot] > 0) --counts[slot];
      return;
    }
  }
}

void NetworkController::dumpReactorInformation(ACE_Log_Priority priority) {
  ReactorGuard guard(reactorLock_);
  dumpReactor(priority, reactorPool_, handlerCounts_, REACTOR_NUMBER, "InReactor");
}

ACE_Lock_Adapter<ACE_Thread_Mutex>* NetworkController::getShareLock() {
  unsigned position = _lock_count.fetch_add(1, std::memory_order_relaxed);
  return &_lock_share[position % LOCK_NUMBER];
}

// ---- Settings ----

void NetworkController::getProxyInfo(Proto_Addr& address, std::string& user, std::string& password) {
  address = proxyAddr_;
  user = proxyUser_;
  password = proxyPassword_;
}

void NetworkController::setDefaultRS(const char* rs) {
  ACE_Guard<ACE_Thread_Mutex> guard(rsTextLock_);
  if (rs != nullptr) defaultRS_ = rs;
}

std::string NetworkController::getDefaultRS() {
  ACE_Guard<ACE_Thread_Mutex> guard(rsTextLock_);
  return defaultRS_;
}

std::string NetworkController::getServerText() {
  ACE_Guard<ACE_Thread_Mutex> guard(rsTextLock_);
  return serverText_;
}

// ---- Daemon timer ----

int NetworkController::daemonTimerStart(NetworkController& controller, int) {
  if (controller.daemonTimer_ == nullptr) controller.daemonTimer_ = new NetworkDeamonTimer(&controller);
  return controller.daemonTimer_->start();
}

void NetworkController::daemonTimerStop(NetworkController& controller) {
  if (controller.daemonTimer_ != nullptr) controller.daemonTimer_->stop();
}

// ---- RS tables ----

// ---- The node-source hook ----

void NetworkController::getFirewallTestingNode(std::vector<Proto_Addr>& rsList, std::list<NodeInformation>& nodes) {
  NodeSrcInterface* hook = nodeSrc_.load();
  if (hook != nullptr) hook->getFirewallTestingNode(rsList, nodes);
}

int NetworkController::addSource(Source* source) {
  NodeSrcInterface* hook = nodeSrc_.load();
  return hook != nullptr ? hook->addSource(source) : -1;
}

void NetworkController::saveSource(Source& source) {
  NodeSrcInterface* hook = nodeSrc_.load();
  if (hook != nullptr) hook->saveSource(source);
}

void NetworkController::removeSource(const char* uuid) {
  NodeSrcInterface* hook = nodeSrc_.load();
  if (hook != nullptr) hook->removeSource(uuid);
}

int NetworkController::findSourceInformation(const char* uuid, bool flag, Source& out) {
  NodeSrcInterface* hook = nodeSrc_.load();
  return hook != nullptr ? hook->findSourceInformation(uuid, flag, out) : -1;
}

bool NetworkController::isSourceInLocal(const char* uuid) {
  NodeSrcInterface* hook = nodeSrc_.load();
  return hook != nullptr && hook->isSourceInLocal(uuid);
}

int NetworkController::getLatestRS(std::vector<Proto_Addr>& out) {
  {
    RsGuard guard(rsLock_);
    if (!latestRS_.empty()) {
      out = latestRS_;
      return 0;
    }
  }
  std::vector<Proto_Addr> all;
  rsRdcManager_.getAllRS(true, all);
  if (all.empty()) return -1;
  out = all;
  return 0;
}

int NetworkController::getRSByUUID(const char* uuid, std::vector<Proto_Addr>& out) {
  if (uuid != nullptr) {
    RsGuard guard(rsLock_);
    std::map<std::string, std::vector<Proto_Addr> >::const_iterator it = rsTable_.find(uuid);
    if (it != rsTable_.end() && !it->second.empty()) {
      out = it->second;
      return 0;
    }
  }
  std::vector<Proto_Addr> all;
  rsRdcManager_.getAllRS(true, all);
  if (!all.empty()) {
    out = all;
    return 0;
  }
  RsGuard guard(rsLock_);
  if (latestRS_.empty()) return -1;
  out = latestRS_;
  return 0;
}

void NetworkController::saveConnDomainRS(const char* uuid, const char* domain, std::vector<Proto_Addr>& list) {
  RsGuard guard(rsLock_);
  if (domain != nullptr && uuid != nullptr) domainTable_[uuid] = zv::platform::fromUtf8(domain);
  if (!list.empty()) {
    latestRS_ = list;
    if (uuid != nullptr) rsTable_[uuid] = list;
  }
}

void NetworkController::getAllRS(std::list<std::vector<Proto_Addr> >& out) {
  std::vector<Proto_Addr> configured;
  rsRdcManager_.getAllRS(true, configured);
  RsGuard guard(rsLock_);
  std::set<std::string> keys;
  if (!configured.empty()) {
    keys.insert(rsVecToKey(configured));
    out.push_back(configured);
  }
  for (const auto& entry : rsTable_) {
    if (entry.second.empty()) continue;
    if (keys.insert(rsVecToKey(entry.second)).second) out.push_back(entry.second);
  }
}

std::wstring NetworkController::getDomainLimit(const char* uuid) {
  NodeInformation* node = NodeInformation::instance();
  if (node != nullptr && (node->getType() & (NodeInformation::TYPE_CDS | NodeInformation::TYPE_PORTAL)) != 0) {
    return L"CDS";
  }
  if (uuid == nullptr) return L"N/A";
  RsGuard guard(rsLock_);
  std::map<std::string, std::wstring>::const_iterator it = domainTable_.find(uuid);
  return it != domainTable_.end() ? it->second : std::wstring(L"N/A");
}

// ---- Command transports ----

TransportLayer* NetworkController::getCommandTransportLayer(std::vector<Proto_Addr>& rs, const ACE_INET_Addr& address,
                                                            bool udp, bool flag) {
  const CommandTransportChoice choice = chooseCommandTransport(address, udp, proxyAddr_.getIntIP() != 0);
  if (choice.udp) {
    TransportLayer* transport = getUDPCmdTransportLayer();
    if (transport == nullptr) {
      ErrorCode::setLastErrorCode(ErrorCode::TYPE_NETWORK, 20);
      return nullptr;
    }
    transport->addref();
    return transport;
  }
  if (tcpConnectionMaker_ == nullptr) {
    ErrorCode::setLastErrorCode(ErrorCode::TYPE_NETWORK, 20);
    return nullptr;
  }
  TransportLayer* transport = tcpConnectionMaker_(*this, rs, choice.address, choice.viaProxy, flag);
  // One exchange: the life-time check closes it after 300 seconds.
  if (transport != nullptr) transport->aliveType(TransportLayer::ALIVE_SHORT);
  return transport;
}

TransportLayer* NetworkController::getCommandTransportLayer(std::vector<Proto_Addr>& rs, const Proto_Addr& address,
                                                            unsigned char firewall, unsigned char nat,
                                                            ACE_INET_Addr& chosen, bool flag) {
  NodeInformation* local = NodeInformation::instance();
  const unsigned char localFirewall = local != nullptr ? local->getFirewallValue(rs) : 0xFF;
  const CommandTransportChoice choice =
      chooseCommandTransport(address, localFirewall, firewall, proxyAddr_.getIntIP() != 0);
  chosen = choice.address;
  return getCommandTransportLayer(rs, choice.address, choice.udp, flag);
}

TransportLayer* NetworkController::getCommandTransportLayer(std::vector<Proto_Addr>& rs, NodeInformation& peer,
                                                            ACE_INET_Addr& chosen, bool flag) {
  NodeInformation* local = NodeInformation::instance();
  if (local == nullptr) {
    ErrorCode::setLastErrorCode(ErrorCode::TYPE_NETWORK, 20);
    return nullptr;
  }
  const CommandTransportChoice choice = chooseCommandTransport(rs, *local, peer, proxyAddr_.getIntIP() != 0);
  chosen = choice.address;
  return getCommandTransportLayer(rs, choice.address, choice.udp, flag);
}

// ---- Choice of command transport ----

NetworkController::CommandTransportChoice NetworkController::chooseCommandTransport(const ACE_INET_Addr& address,
                                                                                    bool udp, bool haveProxy) {
  CommandTransportChoice choice;
  choice.udp = udp;
  choice.viaProxy = !udp && haveProxy;
  choice.address = address;
  return choice;
}

NetworkController::CommandTransportChoice NetworkController::chooseCommandTransport(const Proto_Addr& address,
                                                                                    unsigned char localFirewall,
                                                                                    unsigned char firewall,
                                                                                    bool haveProxy) {
  bool udp = !haveProxy && !udpBlocked(localFirewall) && !udpBlocked(firewall);
  return chooseCommandTransport(udp ? address.getUDPAddr() : address.getTCPAddr(), udp, haveProxy);
}

NetworkController::CommandTransportChoice NetworkController::chooseCommandTransport(
    const std::vector<Proto_Addr>& rs, const NodeInformation& local, const NodeInformation& peer, bool haveProxy) {
  const unsigned int peerOutsideIp = peer.getRemoteIntIP(rs);
  const bool sameOutside = local.getRemoteIntIP(rs) == peerOutsideIp;
  const bool udp = !udpBlocked(local.getFirewallValue(rs)) && !udpBlocked(peer.getFirewallValue(rs));
  ACE_INET_Addr address;
  if (udp) {
    address = sameOutside ? inetAddr(peer.getLocalIntIP(), peer.getLocalUDPPort())
                          : inetAddr(peerOutsideIp, peer.getRemoteUDPPort(rs));
  } else {
    address = sameOutside ? inetAddr(peer.getLocalIntIP(), peer.getLocalTCPPort())
                          : inetAddr(peerOutsideIp, peer.getRemoteTCPPort(rs));
  }
  return chooseCommandTransport(address, udp, haveProxy);
}

}  // namespace Network
}  // namespace P2P
