#include "Private_Network/NodeInformation.h"

#include <ace/Guard_T.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "Private_Util/ZVApp.h"

namespace P2P {
namespace Network {

namespace {

typedef ACE_Guard<ACE_Recursive_Thread_Mutex> Guard;

// strtoul as a 32-bit unsigned long reads it, so a stored text means the
// same here as on a 32-bit peer: too large saturates, a sign negates.
uint32_t toUint32(const std::string& field) {
  errno = 0;
  unsigned long long value = std::strtoull(field.c_str(), nullptr, 10);
  const char* p = field.c_str();
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  if (*p == '-') return static_cast<uint32_t>(value);
  if (errno == ERANGE || value > 0xFFFFFFFFull) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(value);
}

// atoi without its undefined overflow.
int toInt(const std::string& field) { return static_cast<int>(std::strtol(field.c_str(), nullptr, 10)); }

}  // namespace

NodeInformation::NodeInformation()
    : refCount_(1),
      coreVer_(P2P::Util::ZVApp::getP2PCoreVersion()),
      type_(0),
      bindLocalIP_(false),
      bindRemoteIP_(false),
      local_(false) {}

NodeInformation::NodeInformation(const NodeInformation& other)
    : refCount_(1),
      coreVer_(other.coreVer_),
      uuid_(other.uuid_),
      type_(other.type_),
      localAddr_(other.localAddr_),
      bindLocalIP_(false),
      bindRemoteIP_(false),
      local_(false) {
  Guard guard(other.lock_);
  remoteAddrs_ = other.remoteAddrs_;
  details_ = other.details_;
}

NodeInformation& NodeInformation::operator=(const NodeInformation& other) {
  if (this == &other) return *this;
  RemoteIndex addrs;
  std::map<uint32_t, RemoteDetail> details;
  {
    Guard guard(other.lock_);
    addrs = other.remoteAddrs_;
    details = other.details_;
  }
  localAddr_ = other.localAddr_;
  type_ = other.type_;
  uuid_ = other.uuid_;
  coreVer_ = other.coreVer_;
  Guard guard(lock_);
  remoteAddrs_.swap(addrs);
  details_.swap(details);
  return *this;
}

NodeInformation::~NodeInformation() {}

NodeInformation* NodeInformation::instance() {
  NodeInformation* node = NodeInformationSingleton::getInstance();
  if (node != nullptr) node->local_.store(true, std::memory_order_relaxed);
  return node;
}

void NodeInformation::addref() { ++refCount_; }

unsigned short NodeInformation::release_ref() {
  unsigned short count = --refCount_;
  if (count == 0) delete this;
  return count;
}

std::string NodeInformation::getTypeStr() const {
  static const struct {
    unsigned char bit;
    const char* name;
  } kRoles[] = {{TYPE_RS, "RS"}, {TYPE_PORTAL, "Portal"}, {TYPE_RDC, "RDC"}, {TYPE_SIS, "SIS"}, {TYPE_CDS, "CDS"}};
  std::string text;
  for (const auto& role : kRoles) {
    if ((type_ & role.bit) == 0) continue;
    if (!text.empty()) text += " & ";
    text += role.name;
  }
  return text.empty() ? std::string("Relay") : text;
}

void NodeInformation::setTCPFirewall(unsigned char* value, int f) {
  if (value == nullptr) return;
  *value = static_cast<unsigned char>((*value & 0xF0) | (f & 0x0F));
}

void NodeInformation::setUDPFirewall(unsigned char* value, int f) {
  if (value == nullptr) return;
  *value = static_cast<unsigned char>((*value & 0x0F) | ((f & 0x0F) << 4));
}

const std::string* NodeInformation::findKey(const std::vector<Proto_Addr>& rs) const {
  if (rs.empty()) return nullptr;
  RemoteIndex::const_iterator filed = remoteAddrs_.find(rsVecToKey(rs));
  if (filed != remoteAddrs_.end()) return &filed->first;
  if (rs.size() == 1) {
    std::map<std::string, std::string>::const_iterator single = singleServers_.find(rs[0].getAddrStr());
    if (single == singleServers_.end()) return nullptr;
    filed = remoteAddrs_.find(single->second);
    return filed != remoteAddrs_.end() ? &filed->first : nullptr;
  }
  for (const Proto_Addr& server : rs) {
    filed = remoteAddrs_.find(server.getAddrStr());
    if (filed != remoteAddrs_.end()) return &filed->first;
  }
  return nullptr;
}

const Proto_Addr* NodeInformation::findAddr(const std::vector<Proto_Addr>& rs) const {
  const std::string* key = findKey(rs);
  return key != nullptr ? &remoteAddrs_.find(*key)->second : nullptr;
}

const RemoteDetail* NodeInformation::findDetail(const std::vector<Proto_Addr>& rs) const {
  const Proto_Addr* addr = findAddr(rs);
  if (addr == nullptr) return nullptr;
  std::map<uint32_t, RemoteDetail>::const_iterator detail = details_.find(addr->getIntIP());
  return detail != details_.end() ? &detail->second : nullptr;
}

RemoteDetail* NodeInformation::findDetail(const std::vector<Proto_Addr>& rs) {
  return const_cast<RemoteDetail*>(static_cast<const NodeInformation*>(this)->findDetail(rs));
}

void NodeInformation::indexServers(const std::vector<Proto_Addr>& rs, const std::string& key) {
  if (rs.size() < 2) return;
  // emplace keeps the key a server was first entered with.
  for (const Proto_Addr& server : rs) singleServers_.emplace(server.getAddrStr(), key);
}

void NodeInformation::moveDetail(uint32_t oldIp, uint32_t newIp) {
  std::map<uint32_t, RemoteDetail>::iterator old = details_.find(oldIp);
  if (old == details_.end() || details_.count(newIp) != 0) return;
  details_.emplace(newIp, old->second);
  details_.erase(old);
}

void NodeInformation::setRemoteAddr(const std::vector<Proto_Addr>& rs, Proto_Addr& addr) {
  Guard guard(lock_);
  if (addr.getIntIP() == 0) return;
  if (isLocal()) {
    if (addr.getTCPPort() == 0) addr.setTCPPort(localAddr_.getTCPPort());
    if (addr.getUDPPort() == 0) addr.setUDPPort(localAddr_.getUDPPort());
  }
  const std::string key = rsVecToKey(rs);
  indexServers(rs, key);
  RemoteIndex::iterator filed = remoteAddrs_.find(key);
  if (filed == remoteAddrs_.end()) {
    remoteAddrs_.emplace(key, addr);
    applyPendingDetail(key, addr.getIntIP());
    return;
  }
  moveDetail(filed->second.getIntIP(), addr.getIntIP());
  filed->second = addr;
}

void NodeInformation::setRemoteIP(const std::vector<Proto_Addr>& rs, const ACE_INET_Addr& addr) {
  setRemoteIP(rs, addr.get_ip_address());
}

void NodeInformation::setRemoteIP(const std::vector<Proto_Addr>& rs, unsigned int ip) {
  Guard guard(lock_);
  if (ip == 0) return;
  const std::string key = rsVecToKey(rs);
  indexServers(rs, key);
  RemoteIndex::iterator filed = remoteAddrs_.find(key);
  if (filed == remoteAddrs_.end()) {
    Proto_Addr addr;
    addr.setIP(ip);
    if (isLocal()) {
      addr.setTCPPort(localAddr_.getTCPPort());
      addr.setUDPPort(localAddr_.getUDPPort());
    }
    remoteAddrs_.emplace(key, addr);
    applyPendingDetail(key, ip);
    return;
  }
  moveDetail(filed->second.getIntIP(), ip);
  filed->second.setIP(ip);
}

void NodeInformation::setRemoteTCPPort(const std::vector<Proto_Addr>& rs, unsigned int port) {
  Guard guard(lock_);
  RemoteIndex::iterator filed = remoteAddrs_.find(rsVecToKey(rs));
  if (filed != remoteAddrs_.end()) filed->second.setTCPPort(static_cast<unsigned short>(port));
}

void NodeInformation::setRemoteUDPPort(const std::vector<Proto_Addr>& rs, unsigned int port) {
  Guard guard(lock_);
  RemoteIndex::iterator filed = remoteAddrs_.find(rsVecToKey(rs));
  if (filed != remoteAddrs_.end()) filed->second.setUDPPort(static_cast<unsigned short>(port));
}

bool NodeInformation::isRemoteAddrSaved(const std::vector<Proto_Addr>& rs) const {
  Guard guard(lock_);
  return findKey(rs) != nullptr;
}

Proto_Addr NodeInformation::getRemoteAddr(const std::vector<Proto_Addr>& rs) const {
  Guard guard(lock_);
  const Proto_Addr* addr = findAddr(rs);
  return addr != nullptr ? *addr : Proto_Addr();
}

unsigned int NodeInformation::getRemoteIntIP(const std::vector<Proto_Addr>& rs) const {
  Guard guard(lock_);
  const Proto_Addr* addr = findAddr(rs);
  return addr != nullptr ? addr->getIntIP() : 0;
}

unsigned short NodeInformation::getRemoteTCPPort(const std::vector<Proto_Addr>& rs) const {
  Guard guard(lock_);
  const Proto_Addr* addr = findAddr(rs);
  return addr != nullptr ? addr->getTCPPort() : 80;
}

unsigned short NodeInformation::getRemoteUDPPort(const std::vector<Proto_Addr>& rs) const {
  Guard guard(lock_);
  const Proto_Addr* addr = findAddr(rs);
  return addr != nullptr ? addr->getUDPPort() : 80;
}

unsigned char NodeInformation::getFirewallValue(const std::vector<Proto_Addr>& rs) const {
  Guard guard(lock_);
  const RemoteDetail* detail = findDetail(rs);
  return detail != nullptr ? detail->firewall : 255;
}

unsigned char NodeInformation::getTCPFirewall(const std::vector<Proto_Addr>& rs) const {
  return getFirewallValue(rs) & 0x0F;
}

unsigned char NodeInformation::getUDPFirewall(const std::vector<Proto_Addr>& rs) const {
  return (getFirewallValue(rs) >> 4) & 0x0F;
}

bool NodeInformation::hasTCPFirewall(const std::vector<Proto_Addr>& rs) const {
  unsigned char nibble = getTCPFirewall(rs);
  return nibble == 0x1 || nibble == 0xF;
}

bool NodeInformation::hasUDPFirewall(const std::vector<Proto_Addr>& rs) const {
  unsigned char nibble = getUDPFirewall(rs);
  return nibble == 0x1 || nibble == 0xF;
}

unsigned char NodeInformation::getNATType(const std::vector<Proto_Addr>& rs) const {
  Guard guard(lock_);
  const RemoteDetail* detail = findDetail(rs);
  return detail != nullptr ? detail->natType : 255;
}

std::string NodeInformation::getMtnBy(const std::vector<Proto_Addr>& rs) const {
  Guard guard(lock_);
  const RemoteDetail* detail = findDetail(rs);
  return detail != nullptr ? detail->mtnBy : std::string("UNK");
}

unsigned int NodeInformation::getRegionCode(const std::vector<Proto_Addr>& rs) const {
  Guard guard(lock_);
  const RemoteDetail* detail = findDetail(rs);
  return detail != nullptr ? detail->region : 2000;
}

template <class Change, class Fresh>
void NodeInformation::changeDetail(const std::vector<Proto_Addr>& rs, Change change, Fresh fresh) {
  Guard guard(lock_);
  RemoteDetail* detail = findDetail(rs);
  if (detail != nullptr) {
    change(*detail);
    return;
  }
  RemoteDetail created;
  fresh(created);
  const Proto_Addr* addr = findAddr(rs);
  details_.emplace(addr != nullptr ? addr->getIntIP() : 0u, created);
  // Kept for the list as well: the record under ip 0 is shared by every
  // list without an address and keeps only the first facts set.
  if (addr == nullptr && !rs.empty()) {
    std::vector<std::pair<DetailChange, DetailChange> >& pending = pendingDetails_[rsVecToKey(rs)];
    // Bounded for a list whose address never comes; the latest facts count.
    if (pending.size() >= kMaxPendingChanges) pending.erase(pending.begin());
    pending.emplace_back(change, fresh);
  }
}

void NodeInformation::applyPendingDetail(const std::string& key, uint32_t ip) {
  std::map<std::string, std::vector<std::pair<DetailChange, DetailChange> > >::iterator pending =
      pendingDetails_.find(key);
  if (pending == pendingDetails_.end()) return;
  for (const auto& step : pending->second) {
    std::map<uint32_t, RemoteDetail>::iterator detail = details_.find(ip);
    if (detail != details_.end()) {
      step.first(detail->second);
      continue;
    }
    RemoteDetail created;
    step.second(created);
    details_.emplace(ip, created);
  }
  pendingDetails_.erase(pending);
}

void NodeInformation::setFirewallValue(const std::vector<Proto_Addr>& rs, unsigned char value) {
  auto set = [value](RemoteDetail& d) { d.firewall = value; };
  changeDetail(rs, set, set);
}

void NodeInformation::setTCPFirewall(const std::vector<Proto_Addr>& rs, int f) {
  changeDetail(
      rs, [f](RemoteDetail& d) { setTCPFirewall(&d.firewall, f); },
      [f](RemoteDetail& d) { d.firewall = static_cast<unsigned char>(f & 0x0F); });
}

void NodeInformation::setUDPFirewall(const std::vector<Proto_Addr>& rs, int f) {
  changeDetail(
      rs, [f](RemoteDetail& d) { setUDPFirewall(&d.firewall, f); },
      [f](RemoteDetail& d) { d.firewall = static_cast<unsigned char>((f & 0x0F) << 4); });
}

void NodeInformation::setNATType(const std::vector<Proto_Addr>& rs, unsigned char natType) {
  auto set = [natType](RemoteDetail& d) { d.natType = natType; };
  changeDetail(rs, set, set);
}

void NodeInformation::setMtnBy(const std::vector<Proto_Addr>& rs, const char* mtnBy) {
  if (mtnBy == nullptr) return;
  // By value: a change may be applied later (a list without an address).
  const std::string value(mtnBy);
  auto set = [value](RemoteDetail& d) { d.mtnBy = value; };
  changeDetail(rs, set, set);
}

void NodeInformation::setRegionCode(const std::vector<Proto_Addr>& rs, unsigned int region) {
  auto set = [region](RemoteDetail& d) { d.region = region; };
  changeDetail(rs, set, set);
}

void NodeInformation::saveRemoteDetail(const std::vector<Proto_Addr>& rs, const RemoteDetail* detail) {
  if (detail == nullptr) return;
  const RemoteDetail copy = *detail;
  auto set = [copy](RemoteDetail& d) { d = copy; };
  changeDetail(rs, set, set);
}

namespace {

void appendRecord(std::string& text, uint32_t ip, const RemoteDetail& detail) {
  if (!text.empty()) text += ';';
  text += std::to_string(ip);
  text += '-';
  text += std::to_string(static_cast<int>(detail.firewall));
  text += ',';
  text += std::to_string(static_cast<int>(detail.natType));
  text += ',';
  text += detail.mtnBy;
  text += ',';
  text += std::to_string(detail.region);
}

}  // namespace

std::string NodeInformation::getRemoteDetailStr() const {
  Guard guard(lock_);
  std::string text;
  if (details_.size() <= 8) {
    for (const auto& entry : details_) appendRecord(text, entry.first, entry.second);
    return text;
  }
  for (const auto& filed : remoteAddrs_) {
    std::map<uint32_t, RemoteDetail>::const_iterator detail = details_.find(filed.second.getIntIP());
    if (detail != details_.end()) appendRecord(text, detail->first, detail->second);
  }
  return text;
}

void NodeInformation::saveRemoteDetailStr(const char* text) {
  if (text == nullptr) return;
  Guard guard(lock_);
  const std::string all(text);
  std::string::size_type start = 0;
  while (start < all.size()) {
    std::string::size_type end = all.find_first_of("; ", start);
    if (end == std::string::npos) end = all.size();
    const std::string token = all.substr(start, end - start);
    start = end + 1;
    if (token.empty()) continue;

    const std::string::size_type dash = token.find('-');
    if (dash == std::string::npos) return;
    const uint32_t ip = toUint32(token.substr(0, dash));
    if (ip == 0) return;
    const std::string rest = token.substr(dash + 1);
    const std::string::size_type c1 = rest.find(',');
    const std::string::size_type c2 = c1 == std::string::npos ? c1 : rest.find(',', c1 + 1);
    const std::string::size_type c3 = c2 == std::string::npos ? c2 : rest.find(',', c2 + 1);
    if (c3 == std::string::npos) return;

    RemoteDetail detail;
    detail.firewall = static_cast<uint8_t>(toInt(rest.substr(0, c1)));
    detail.natType = static_cast<uint8_t>(toInt(rest.substr(c1 + 1, c2 - c1 - 1)));
    detail.mtnBy = rest.substr(c2 + 1, c3 - c2 - 1);
    detail.region = toUint32(rest.substr(c3 + 1));
    details_[ip] = detail;
  }
}

void NodeInformation::updateTCPPortIfSameAsLocal(int port) {
  Guard guard(lock_);
  const unsigned short local = localAddr_.getTCPPort();
  for (auto& filed : remoteAddrs_)
    if (filed.second.getTCPPort() == local) filed.second.setTCPPort(static_cast<unsigned short>(port));
}

void NodeInformation::updateUDPPortIfSameAsLocal(int port) {
  Guard guard(lock_);
  const unsigned short local = localAddr_.getUDPPort();
  for (auto& filed : remoteAddrs_)
    if (filed.second.getUDPPort() == local) filed.second.setUDPPort(static_cast<unsigned short>(port));
}

}  // namespace Network
}  // namespace P2P
