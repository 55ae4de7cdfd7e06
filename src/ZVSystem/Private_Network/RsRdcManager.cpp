#include "Private_Network/RsRdcManager.h"

#include <ace/Guard_T.h>

#include <algorithm>

namespace P2P {
namespace Network {

namespace {

typedef ACE_Guard<ACE_Thread_Mutex> Guard;

bool matches(const Proto_Addr& entry, int tlType, const ACE_INET_Addr& server) {
  return tlType == RsRdcManager::TL_TYPE_TCP ? entry.getTCPAddr() == server : entry.getUDPAddr() == server;
}

template <class Container>
typename Container::const_iterator findMatch(const Container& entries, int tlType, const ACE_INET_Addr& server) {
  return std::find_if(entries.begin(), entries.end(),
                      [&](const Proto_Addr& entry) { return matches(entry, tlType, server); });
}

void copyAnswering(const std::list<Proto_Addr>& entries, const std::set<Proto_Addr>& timeouts, bool all,
                   std::vector<Proto_Addr>& out) {
  if (all) {
    out.assign(entries.begin(), entries.end());
    return;
  }
  for (const Proto_Addr& entry : entries) {
    if (timeouts.find(entry) == timeouts.end()) out.push_back(entry);
  }
}

}  // namespace

RsRdcManager::RsRdcManager() {}

RsRdcManager::~RsRdcManager() {}

void RsRdcManager::setRS(std::vector<Proto_Addr>& list) {
  Guard guard(lock_);
  rsList_.assign(list.begin(), list.end());
}

void RsRdcManager::setRDC(std::vector<Proto_Addr>& list, bool append) {
  Guard guard(lock_);
  if (!append) {
    rdcList_.assign(list.begin(), list.end());
    return;
  }
  for (const Proto_Addr& addr : list) {
    if (std::find(rdcList_.begin(), rdcList_.end(), addr) == rdcList_.end()) rdcList_.push_back(addr);
  }
}

void RsRdcManager::saveTimeoutPeer(int tlType, const ACE_INET_Addr& server) {
  Guard guard(lock_);
  std::list<Proto_Addr>::const_iterator rdc = findMatch(rdcList_, tlType, server);
  if (rdc != rdcList_.end()) {
    rdcTimeouts_.insert(*rdc);
    return;
  }
  std::list<Proto_Addr>::const_iterator rs = findMatch(rsList_, tlType, server);
  if (rs != rsList_.end()) rsTimeouts_.insert(*rs);
}

void RsRdcManager::saveResponsedPeer(int tlType, const ACE_INET_Addr& server) {
  Guard guard(lock_);
  std::set<Proto_Addr>::const_iterator rdc = findMatch(rdcTimeouts_, tlType, server);
  if (rdc != rdcTimeouts_.end()) {
    rdcTimeouts_.erase(rdc);
    return;
  }
  std::set<Proto_Addr>::const_iterator rs = findMatch(rsTimeouts_, tlType, server);
  if (rs != rsTimeouts_.end()) rsTimeouts_.erase(rs);
}

void RsRdcManager::getAllRDC(bool all, std::vector<Proto_Addr>& out) {
  Guard guard(lock_);
  copyAnswering(rdcList_, rdcTimeouts_, all, out);
}

void RsRdcManager::getAllRS(bool all, std::vector<Proto_Addr>& out) {
  Guard guard(lock_);
  copyAnswering(rsList_, rsTimeouts_, all, out);
}

void RsRdcManager::clear() {
  Guard guard(lock_);
  rdcList_.clear();
  rsList_.clear();
  rsTimeouts_.clear();
  rdcTimeouts_.clear();
}

void RsRdcManager::clearRS() {
  Guard guard(lock_);
  rsList_.clear();
  rsTimeouts_.clear();
}

int RsRdcManager::getRSSize() {
  Guard guard(lock_);
  return static_cast<int>(rsList_.size());
}

}  // namespace Network
}  // namespace P2P
