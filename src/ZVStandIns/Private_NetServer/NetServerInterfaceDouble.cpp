#include "Private_NetServer/NetServerInterfaceDouble.h"

#include <ace/Log_Msg.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace P2P {
namespace NetServer {

namespace {

struct WebTables {
  std::mutex lock;
  std::condition_variable released;
  std::map<std::string, std::unique_ptr<P2P::Network::Source> > sources;
  std::map<uint32_t, std::pair<uint32_t, std::string> > ipInfo;
  std::vector<P2P::Network::Proto_Addr> rdc;
  std::vector<std::wstring> domainLimits;
  std::map<std::string, std::vector<P2P::Network::Proto_Addr> > sourceDCs;
  bool hold = false;
  int waiting = 0;
  int calls = 0;
};

WebTables& tables() {
  static WebTables t;
  return t;
}

bool hasBit(unsigned char bit) {
  P2P::Network::NodeInformation* node = P2P::Network::NodeInformation::instance();
  return node != nullptr && (node->getType() & bit) != 0;
}
}  // namespace

int NetServerInterfaceDouble::allocateDC(const char* uuid, const char* nodeUUID, uint8_t dcMode, uint8_t role,
                                         const char* tag, const P2P::Network::Proto_Addr& node, const char* mtnBy,
                                         uint32_t region, uint8_t firewall, uint8_t natType, uint8_t& answerRole,
                                         uint32_t& pieceIndex, uint32_t& indexBase, AddrList& dcs,
                                         AddrList& udpRelays, AddrList& tcpRelays, AddrList& otherRDC) {
  ACE_ERROR((LM_ERROR, "not rdc,uuid:%C", uuid != nullptr ? uuid : ""));
  return -3006;
}

bool NetServerInterfaceDouble::isRS() { return hasBit(P2P::Network::NodeInformation::TYPE_RS); }

bool NetServerInterfaceDouble::isRDC(const char* uuid) {
  return uuid == nullptr && hasBit(P2P::Network::NodeInformation::TYPE_RDC);
}

int NetServerInterfaceDouble::getRDC(const char* uuid, AddrList& rdc) {
  if (!isRS()) return -1;
  {
    WebTables& t = tables();
    std::lock_guard<std::mutex> guard(t.lock);
    if (!t.rdc.empty()) {
      rdc = t.rdc;
      return 0;
    }
  }
  if (!hasBit(P2P::Network::NodeInformation::TYPE_RDC)) return -1;
  rdc.assign(1, P2P::Network::NodeInformation::instance()->getLocalAddr());
  return 0;
}

void NetServerInterfaceDouble::removeDC(const char* uuid, const P2P::Network::Proto_Addr& failed, AddrList& dcs) {
  if (!hasBit(P2P::Network::NodeInformation::TYPE_RDC)) return;
  WebTables& t = tables();
  std::lock_guard<std::mutex> guard(t.lock);
  std::vector<P2P::Network::Proto_Addr>& held = t.sourceDCs[uuid != nullptr ? uuid : ""];
  for (auto it = held.begin(); it != held.end();) it = (*it == failed) ? held.erase(it) : it + 1;
  dcs.assign(held.begin(), held.begin() + std::min<size_t>(held.size(), 2));
}

bool NetServerInterfaceDouble::isDomainAllowed(const std::wstring& domain) {
  if (domain == L"CDS") return true;
  WebTables& t = tables();
  std::lock_guard<std::mutex> guard(t.lock);
  if (t.domainLimits.empty()) return true;
  if (domain.empty()) return false;
  for (const std::wstring& pattern : t.domainLimits)
    if (!pattern.empty() && domain.find(pattern) != std::wstring::npos) return true;
  return false;
}

int NetServerInterfaceDouble::getIPInfo(uint32_t ip, uint32_t& region, std::string& mtnBy) {
  const bool rs = isRS();
  WebTables& t = tables();
  std::lock_guard<std::mutex> guard(t.lock);
  auto found = t.ipInfo.find(ip);
  if (found == t.ipInfo.end()) {
    if (!rs) return -1;
    region = 2000;
    mtnBy = "UNK";
    return 0;
  }
  region = found->second.first;
  mtnBy = found->second.second;
  return 0;
}

int NetServerInterfaceDouble::getSourceFromWeb(const char* uuid, const std::wstring& queryBase,
                                               const std::wstring& postURL, P2P::Network::Source& source) {
  WebTables& t = tables();
  std::unique_lock<std::mutex> guard(t.lock);
  ++t.calls;
  ++t.waiting;
  t.released.wait_for(guard, std::chrono::seconds(30), [&t] { return !t.hold; });
  --t.waiting;
  auto found = t.sources.find(uuid != nullptr ? uuid : "");
  if (found == t.sources.end()) return -1;
  source = *found->second;
  return 0;
}

void testing::setWebSource(const char* uuid, const P2P::Network::Source* source) {
  WebTables& t = tables();
  std::lock_guard<std::mutex> guard(t.lock);
  if (source == nullptr)
    t.sources.erase(uuid);
  else
    t.sources[uuid].reset(new P2P::Network::Source(*source));
}

void testing::holdWebFetches(bool hold) {
  WebTables& t = tables();
  {
    std::lock_guard<std::mutex> guard(t.lock);
    t.hold = hold;
  }
  t.released.notify_all();
}

int testing::webFetchesWaiting() {
  WebTables& t = tables();
  std::lock_guard<std::mutex> guard(t.lock);
  return t.waiting;
}

int testing::webFetchCalls() {
  WebTables& t = tables();
  std::lock_guard<std::mutex> guard(t.lock);
  return t.calls;
}

void testing::setIPInfo(uint32_t ip, uint32_t region, const char* mtnBy) {
  WebTables& t = tables();
  std::lock_guard<std::mutex> guard(t.lock);
  t.ipInfo[ip] = std::make_pair(region, std::string(mtnBy != nullptr ? mtnBy : ""));
}

void testing::setRDCList(const std::vector<P2P::Network::Proto_Addr>& rdc) {
  WebTables& t = tables();
  std::lock_guard<std::mutex> guard(t.lock);
  t.rdc = rdc;
}

void testing::setDomainLimits(const std::vector<std::wstring>& patterns) {
  WebTables& t = tables();
  std::lock_guard<std::mutex> guard(t.lock);
  t.domainLimits = patterns;
}

void testing::setSourceDCs(const char* uuid, const std::vector<P2P::Network::Proto_Addr>& dcs) {
  WebTables& t = tables();
  std::lock_guard<std::mutex> guard(t.lock);
  t.sourceDCs[uuid != nullptr ? uuid : ""] = dcs;
}

std::vector<P2P::Network::Proto_Addr> testing::sourceDCs(const char* uuid) {
  WebTables& t = tables();
  std::lock_guard<std::mutex> guard(t.lock);
  auto found = t.sourceDCs.find(uuid != nullptr ? uuid : "");
  return found != t.sourceDCs.end() ? found->second : std::vector<P2P::Network::Proto_Addr>();
}

void testing::clearWebTables() {
  WebTables& t = tables();
  {
    std::lock_guard<std::mutex> guard(t.lock);
    t.sources.clear();
    t.ipInfo.clear();
    t.rdc.clear();
    t.domainLimits.clear();
    t.sourceDCs.clear();
    t.hold = false;
    t.calls = 0;
  }
  t.released.notify_all();
}

}  // namespace NetServer
}  // namespace P2P
