#include "Private_NetServer/NetServerInterfaceImpl.h"

#include <ace/INET_Addr.h>
#include <ace/Log_Msg.h>

#include <new>

#include "Private_NetServer/DistSeedIndexServer.h"
#include "Private_NetServer/LightDC.h"
#include "Private_NetServer/LightDCO.h"
#include "Private_NetServer/LightHTTP.h"
#include "Private_NetServer/LightRDC.h"
#include "Private_NetServer/LightRS.h"
#include "Private_NetServer/ServNetworkController.h"
#include "Private_NetServer/cmd/CmdSaveSource.h"
#include "Private_NetServer/cmd/CmdStartSeed.h"
#include "Private_NetServer/cmd/CmdTestInfo.h"
#include "Private_Network/Cmd/CmdSmartPt.h"
#include "Private_Network/NetworkController.h"
#include "Private_Network/NetworkUtil.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/RsRdcManager.h"
#include "Private_Switch/Ground/ConsoleOutputLock.h"
#include "platform/Utf.h"

namespace P2P {
namespace NetServer {

using P2P::Network::NodeInformation;
using P2P::Network::Proto_Addr;

namespace {

ServNetworkController* controller() { return ServNetworkController::instance(); }

LightRS* rsRole() {
  ServNetworkController* c = controller();
  return c != nullptr ? c->getRS() : nullptr;
}

LightRDC* rdcRole() {
  ServNetworkController* c = controller();
  return c != nullptr ? c->getRDC() : nullptr;
}

LightDC* dcRole() {
  ServNetworkController* c = controller();
  return c != nullptr ? c->getDC() : nullptr;
}

LightDCO* dcoRole() {
  ServNetworkController* c = controller();
  return c != nullptr ? c->getDCO() : nullptr;
}

void printLine(const char* format, int value) {
  char line[64];
  snprintf(line, sizeof line, format, value);
  P2P::Switch::printConsoleLine(line);
}

// The host of an "scheme://host[:port]/..." URL (or of "host/..."); false
// when there is none.
bool urlHost(const std::wstring& url, std::string& host) {
  std::string text = zv::platform::toUtf8(url);
  const size_t scheme = text.find("://");
  if (scheme != std::string::npos) text = text.substr(scheme + 3);
  host = text.substr(0, text.find_first_of(":/?"));
  return !host.empty();
}

}  // namespace

NetServerInterfaceImpl::NetServerInterfaceImpl() {}

NetServerInterfaceImpl::~NetServerInterfaceImpl() {}

int NetServerInterfaceImpl::getRDC(const char* uuid, AddrList& rdc) {
  LightRS* rs = rsRole();
  return rs != nullptr ? rs->getRDC(uuid, rdc) : -1;
}

int NetServerInterfaceImpl::allocateDC(const char* uuid, const char* nodeUUID, uint8_t dcMode, uint8_t role,
                                       const char* tag, const Proto_Addr& node, const char* mtnBy, uint32_t region,
                                       uint8_t firewall, uint8_t natType, uint8_t& answerRole, uint64_t& pieceIndex,
                                       uint64_t& indexBase, AddrList& dcs, AddrList& udpRelays, AddrList& tcpRelays,
                                       AddrList& otherRDC) {
  LightRDC* rdc = rdcRole();
  if (rdc == nullptr) {
    ACE_ERROR((LM_ERROR, "not rdc,uuid:%C", uuid != nullptr ? uuid : ""));
    return -3006;
  }
  return rdc->allocateDC(uuid, nodeUUID, dcMode, role, tag, node, mtnBy, region, firewall, natType, answerRole,
                         pieceIndex, indexBase, dcs, udpRelays, tcpRelays, otherRDC);
}

int NetServerInterfaceImpl::createDC(const char* uuid, AddrList& rs, AddrList& rdc, const Proto_Addr& sourceRS,
                                     uint32_t byteRate) {
  ServNetworkController* c = controller();
  if (c == nullptr) return -1;
  // The node the network controller set, not this library's own copy of the singleton.
  NodeInformation* local = NodeInformation::instance();
  const unsigned char type = local != nullptr ? local->getType() : 0;
  const uint8_t kind = (type & (NodeInformation::TYPE_CDS | NodeInformation::TYPE_PORTAL)) != 0 ? 1 : 2;
  return c->createDC(kind, uuid, rs, rdc, sourceRS, byteRate);
}

void NetServerInterfaceImpl::removeDC(const char* uuid, const Proto_Addr& failed, AddrList& dcs) {
  LightRDC* rdc = rdcRole();
  if (rdc != nullptr) rdc->removeDC(uuid, failed, dcs);
}

int NetServerInterfaceImpl::addRelay(const char* uuid, NodeInformation* relay, uint8_t state, uint8_t dcoPriority,
                                     uint8_t weight, uint64_t reportValue) {
  LightDC* dc = dcRole();
  return dc != nullptr ? dc->addRelay(uuid, relay, state, dcoPriority, weight, reportValue) : -3005;
}

int NetServerInterfaceImpl::relayReport(const char* uuid, const char* relayUUID, P2P::Network::TransportLayer* transport,
                                        ACE_INET_Addr* from, uint8_t state, uint8_t dcoPriority, uint8_t weight,
                                        uint64_t reportValue, Proto_Addr& newDC, AddrList& addedDCs,
                                        AddrList& removedDCs, std::vector<uint8_t>& tcpStates,
                                        std::vector<uint64_t>& tcpValues, std::vector<NodeInformation*>& tcpPeers,
                                        std::vector<std::string>& natUUIDs, std::vector<ACE_INET_Addr>& natAddrs,
                                        bool& chosen) {
  LightDC* dc = dcRole();
  if (dc == nullptr) return -3005;
  return dc->relayReport(uuid, relayUUID, transport, from, state, dcoPriority, weight, reportValue, newDC, addedDCs,
                         removedDCs, tcpStates, tcpValues, tcpPeers, natUUIDs, natAddrs, chosen);
}

int NetServerInterfaceImpl::getSourceRSAddr(const char* uuid, Proto_Addr& out) {
  LightDC* dc = dcRole();
  return dc != nullptr ? dc->getSourceRSAddr(uuid, out) : -1;
}

void NetServerInterfaceImpl::getRSList(const char* uuid, AddrList& rs) {
  LightDC* dc = dcRole();
  if (dc != nullptr) dc->getRSList(uuid, rs);
}

P2P::Network::CmdCodedBase* NetServerInterfaceImpl::createTestInfoCmd(int kind, const char* text) {
  CmdTestInfo* command = new (std::nothrow) CmdTestInfo();
  if (command == nullptr) return nullptr;
  command->setTestCode(static_cast<uint16_t>(kind));
  command->setArgument(text != nullptr ? text : "");
  return command;
}

void NetServerInterfaceImpl::addOCRequest(const char* uuid, NodeInformation* peer, uint8_t peerState, uint8_t second,
                                          uint64_t peerValue, std::list<uint32_t>& excluded, bool relayRequest,
                                          uint32_t requestID, P2P::Network::TransportLayer* transport,
                                          ACE_INET_Addr* from) {
  LightDC* dc = dcRole();
  if (dc != nullptr)
    dc->addOCRequest(uuid, peer, peerState, second, peerValue, excluded, relayRequest, requestID, transport, from);
}

void NetServerInterfaceImpl::relayExit(const char* uuid, const char* relayUUID) {
  LightDC* dc = dcRole();
  if (dc != nullptr) dc->relayExit(uuid, relayUUID);
}

bool NetServerInterfaceImpl::isRS() { return rsRole() != nullptr; }

bool NetServerInterfaceImpl::isDomainAllowed(const std::wstring& domain) {
  LightRS* rs = rsRole();
  return rs != nullptr && rs->isDomainAllowed(domain);
}

bool NetServerInterfaceImpl::isRDC(const char* uuid) {
  LightRDC* rdc = rdcRole();
  if (rdc == nullptr) return false;
  return uuid == nullptr || rdc->isRDC(uuid);
}

bool NetServerInterfaceImpl::isDC(const char* uuid, bool activeOnly) {
  LightDC* dc = dcRole();
  return dc != nullptr && dc->isDC(uuid, activeOnly);
}

bool NetServerInterfaceImpl::isDCO(const char* uuid, bool flag) {
  LightDCO* dco = dcoRole();
  return dco != nullptr && dco->isDCO(uuid, flag);
}

int NetServerInterfaceImpl::reloadConfig() {
  LightRS* rs = rsRole();
  if (rs != nullptr && rs->reloadMac() >= 0) {
    printLine("loaded web setting, re:%d", rs->reloadWebSetting());
    printLine("loaded IP info, re:%d", rs->reloadIPInfo() & 0xff);
  }
  LightRDC* rdc = rdcRole();
  if (rdc != nullptr) {
    rdc->reloadIPRanges();
    const int mac = rdc->reloadPortalMac();
    printLine("loaded portal MAC, re:%d", mac);
    if (mac < 0) return mac;
  }
  return 0;
}

int NetServerInterfaceImpl::getIPInfo(uint32_t ip, uint32_t& region, std::string& mtnBy) {
  LightRS* rs = rsRole();
  if (rs == nullptr) return -1;
  // An address outside every range keeps region and mtnBy as they came.
  rs->getIPInfo(ip, region, mtnBy);
  return 0;
}

int NetServerInterfaceImpl::setSourceToWeb(const std::wstring& url, P2P::Network::Source& source) {
  LightHTTP http(zv::platform::toUtf8(url).c_str());
  if (!http.connectURL()) {
    ACE_ERROR((LM_ERROR, "[SourceDefaultPersistence::setSource2WebServer]Failed to connect the web server.\n"));
    return -1;
  }
  const std::string text = source.getUUID() + " " + source.getMtnBy() + " " +
                           std::to_string(static_cast<unsigned int>(source.getRegionCode())) + " 0 0";
  if (!http.postChangedSrc(text.c_str())) {
    ACE_ERROR((LM_ERROR,
               "[SourceDefaultPersistence::setSource2WebServer]Failed to send the changed source info to web server.\n"));
    return -1;
  }
  return 0;
}

int NetServerInterfaceImpl::getSourceFromWeb(const char* uuid, const std::wstring& queryBase,
                                             const std::wstring& postURL, P2P::Network::Source& source) {
  const std::string id = uuid != nullptr ? uuid : "";
  LightHTTP http((zv::platform::toUtf8(queryBase) + id).c_str());
  if (!http.connectURL()) {
    ACE_ERROR((LM_ERROR, "[SourceDefaultPersistence::getSourceFromWebServer]Failed to connect the web server.\n"));
    return -1;
  }
  if (!http.getSourceInfo("", source)) {
    ACE_ERROR((LM_ERROR, "[SourceDefaultPersistence::getSourceFromWebServer]Failed to get the source:%C info from web server.\n",
               id.c_str()));
    return -1;
  }
  const std::string mtnBy = source.getMtnBy();
  const uint32_t region = source.getRegionCode();
  if (mtnBy.size() == 3 && mtnBy != "UNK" && region != 0 && region != 2000) {
    source.dump();
    return 0;
  }

  const wchar_t* url = source.getURL();
  std::string host;
  if (url == nullptr || !urlHost(url, host)) return -1;
  ACE_INET_Addr address;
  if (address.set(static_cast<u_short>(80), host.c_str(), 1, AF_INET) != 0) return -1;
  if (!isRS()) return -1;
  uint32_t newRegion = region;
  std::string newMtnBy = mtnBy;
  getIPInfo(address.get_ip_address(), newRegion, newMtnBy);
  if (newRegion != region || newMtnBy != mtnBy) {
    if (newMtnBy != "UNK" && newMtnBy != "RES") {
      source.setMtnBy(newMtnBy.c_str());
      source.setRegionCode(newRegion);
      setSourceToWeb(postURL, source);
    }
  }
  source.dump();
  return 0;
}

int NetServerInterfaceImpl::saveSource(P2P::Network::Source& source) {
  const std::string uuid = source.getUUID();
  if (!isRDC(uuid.c_str())) return 0;
  P2P::Network::NetworkController* network = P2P::Network::NetworkController::instance();
  if (network == nullptr) return 0;
  AddrList rsList;
  network->getRsRdcManager()->getAllRS(true, rsList);
  const std::string mtnBy = source.getMtnBy();
  for (const Proto_Addr& rs : rsList) {
    CmdSaveSource* command = new (std::nothrow) CmdSaveSource();
    if (command == nullptr) continue;
    P2P::Network::CmdSmartPt held(command);
    command->setKind(16);
    command->setSourceUUID(uuid.c_str());
    command->setMtnBy(mtnBy.c_str());
    P2P::Network::NetworkUtil::sendRequestCmd(rsList, held, rs, 0, 0, 0, nullptr);
  }
  return 0;
}

void NetServerInterfaceImpl::resetReportTimers() {
  LightDC* dc = dcRole();
  if (dc != nullptr) dc->resetReportTimers();
}

int NetServerInterfaceImpl::startSeed(AddrList& rs, const char* uuid, uint8_t startType, const Proto_Addr& seedNode) {
  CmdStartSeed* command = new (std::nothrow) CmdStartSeed();
  if (command == nullptr) return -1;
  P2P::Network::CmdSmartPt held(command);
  command->setSourceUUID(uuid != nullptr ? uuid : "");
  command->setStartKind(startType);
  command->setKeptStartAddr(seedNode);
  return P2P::Network::NetworkUtil::sendRequestCmd(rs, held, seedNode, 0, 0, 0, nullptr);
}

}  // namespace NetServer
}  // namespace P2P
