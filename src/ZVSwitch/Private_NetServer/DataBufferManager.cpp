/*
 * Gathers link records and spots the end of a batch: resetLinkBatch opens one, addLinkedDCs stores
 * records, countLinkAnswer tells one caller that the last answer is in, and collectLinkedDCs
 * copies the records out. A separate short queue hands out recently seen nodes. Each group of data
 * has its own mutex and no method holds two at once, so there is no lock order to keep.
 */
#include "Private_NetServer/DataBufferManager.h"

#include <ace/Guard_T.h>

#include <algorithm>

#include "Private_Network/NodeInformation.h"

namespace P2P {
namespace NetServer {

using P2P::Network::Proto_Addr;

DataBufferManager::DataBufferManager() : answered(0), sent(0), batch(0) {}

DataBufferManager* DataBufferManager::instance() { return DataBufferManagerSingleton::getInstance(); }

uint32_t DataBufferManager::resetLinkBatch(uint16_t requests) {
  {
    // The inner block ends this guard before countLock is taken below.
    ACE_Guard<ACE_Thread_Mutex> guard(recordLock);
    linkedDCs.clear();
  }
  ACE_Guard<ACE_Thread_Mutex> guard(countLock);
  answered = 0;
  sent = requests;
  return ++batch;
}

bool DataBufferManager::countLinkAnswer(uint32_t of) {
  ACE_Guard<ACE_Thread_Mutex> guard(countLock);
  // With sent at 2, three calls for the current batch give true only on the second. With sent at 0
  // no call gives true.
  if (of != batch || answered >= sent) return false;
  ++answered;
  return answered == sent;
}

void DataBufferManager::addLinkedDCs(const std::vector<uint16_t>& degrees, const std::vector<Proto_Addr>& addresses) {
  const size_t n = std::min(degrees.size(), addresses.size());
  ACE_Guard<ACE_Thread_Mutex> guard(recordLock);
  for (size_t i = 0; i < n; ++i) {
    const Proto_Addr& address = addresses[i];
    // Only the address is compared, so a known address keeps the degree it first came with.
    const bool known = std::any_of(linkedDCs.begin(), linkedDCs.end(),
                                   [&](const std::pair<uint16_t, Proto_Addr>& r) { return r.second == address; });
    if (!known) linkedDCs.emplace_back(degrees[i], address);
  }
}

int DataBufferManager::collectLinkedDCs(size_t wanted, std::vector<uint16_t>& degrees,
                                        std::vector<Proto_Addr>& addresses) {
  ACE_Guard<ACE_Thread_Mutex> guard(recordLock);
  for (const auto& record : linkedDCs) {
    // Entries the caller already had in addresses count too: with 2 there and wanted 3, one record
    // is copied.
    if (addresses.size() >= wanted) return 0;
    degrees.push_back(record.first);
    addresses.push_back(record.second);
  }
  return addresses.size() >= wanted ? 0 : -1;
}

void DataBufferManager::addNoFirewallNode(const std::vector<Proto_Addr>& rs, const Proto_Addr& address) {
  P2P::Network::NodeInformation* local = P2P::Network::NodeInformation::instance();
  // Without a local node object the check is skipped and the address is queued.
  if (local != nullptr && address.getIntIP() == local->getRemoteIntIP(rs)) return;
  ACE_Guard<ACE_Thread_Mutex> guard(queueLock);
  noFirewallNodes.push_front(address);
  while (noFirewallNodes.size() > NO_FIREWALL_KEPT) noFirewallNodes.pop_back();
}

int DataBufferManager::popNoFirewallNode(Proto_Addr& address) {
  ACE_Guard<ACE_Thread_Mutex> guard(queueLock);
  if (noFirewallNodes.empty()) return -1;
  address = noFirewallNodes.front();
  noFirewallNodes.pop_front();
  return 0;
}

}  // namespace NetServer
}  // namespace P2P
