/*
 * Holds peers' requests in a map with one record per requester uuid, guarded by a mutex, until a
 * periodic caller swaps the whole batch out or rejectAll answers it with an error. Each record
 * carries a transport reference from addRequest until releaseTransport, so sending must come
 * before the release. Answers are built by a static method that uses no list state and can
 * therefore run on taken records without the mutex.
 */
#include "Private_Switch/SourceController/OCRequestList.h"

#include <ace/Guard_T.h>

#include "Private_Network/NetworkUtil.h"
#include "Private_Network/TransportLayer.h"
#include "Private_Switch/Cmd/CmdAddRelay.h"
#include "Private_Switch/Cmd/CmdGetOC.h"
#include "Private_System/SystemTimer.h"

namespace P2P {
namespace Switch {

using P2P::Network::NetworkUtil;

OCRequest::OCRequest(P2P::Network::NodeInformation* node, uint8_t v1, uint8_t v2, uint32_t v3, uint32_t v4,
                     const std::vector<uint32_t>& l, bool r, unsigned int id, P2P::Network::TransportLayer* t,
                     const ACE_INET_Addr& a)
    : requester(node),
      value1(v1),
      value2(v2),
      value3(v3),
      value4(v4),
      list(l),
      relay(r),
      requestId(id),
      transport(t),
      address(a) {}

void OCRequest::releaseTransport() {
  if (transport == nullptr) return;
  transport->release_ref();
  transport = nullptr;
}

OCRequestList::OCRequestList() : m_lastTake(ACE_Time_Value::zero) {}

OCRequestList::~OCRequestList() { releaseTaken(m_requests); }

int OCRequestList::addRequest(P2P::Network::NodeInformation* requester, uint8_t value1, uint8_t value2,
                              uint32_t value3, uint32_t value4, const std::vector<uint32_t>& list, bool relay,
                              unsigned int requestId, P2P::Network::TransportLayer* transport,
                              const ACE_INET_Addr& address) {
  if (requester == nullptr || transport == nullptr) return -1;
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(m_lock);
  // The limit is tested before the duplicate check and counts relay records too: with 15 pending,
  // a non-relay request gets -3304 even from a node already queued.
  if (m_requests.size() >= MAX_OC_REQUESTS && !relay) return -3304;
  // The first request of a node stays until it is answered.
  if (m_requests.count(requester->getUUID()) != 0) return 0;
  m_requests[requester->getUUID()] =
      new OCRequest(requester, value1, value2, value3, value4, list, relay, requestId, transport, address);
  // Still under the mutex, so no other thread can take the record and release the transport before
  // this reference exists.
  transport->addref();
  return 0;
}

bool OCRequestList::takeRequests(RequestMap& out) {
  const ACE_Time_Value now = P2P::System::SystemTimer::gettimeofday();
  if (now >= m_lastTake) {
    const ACE_Time_Value span = now - m_lastTake;
    // Exactly 1000 ms is still too early; 1001 ms passes. The zero start value lets the first
    // round through.
    if (static_cast<uint64_t>(span.sec()) * 1000u + span.usec() / 1000 <= TAKE_INTERVAL_MS) return false;
  }
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(m_lock);
  // An empty round starts no interval: the first request after a quiet
  // spell is answered at the next round, not up to an interval later.
  if (m_requests.empty()) return false;
  m_lastTake = now;
  // A swap makes the hand-over short however many records wait. Anything left in out would become
  // pending again, hence the rule that it is empty.
  m_requests.swap(out);
  return true;
}

void OCRequestList::releaseTaken(RequestMap& taken) {
  for (auto& entry : taken) {
    entry.second->releaseTransport();
    delete entry.second;
  }
  taken.clear();
}

void OCRequestList::rejectAll() {
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(m_lock);
  for (auto& entry : m_requests) {
    OCRequest* request = entry.second;
    // The error goes out through the record's own transport and address, so the records are
    // released after the whole loop. The mutex stays held meanwhile, and addRequest waits.
    NetworkUtil::sendResponseErrorCmd(request->requestId, 20, 3217, request->transport, &request->address, nullptr,
                                      nullptr);
  }
  releaseTaken(m_requests);
}

int OCRequestList::sendOCResponse(const std::vector<P2P::Network::Proto_Addr>& rs,
                                  const std::vector<P2P::Network::NodeSmartPt>& nodes,
                                  const std::vector<uint8_t>& bytes, bool relay, unsigned int requestId,
                                  P2P::Network::TransportLayer* transport, ACE_INET_Addr& address) {
  if (transport == nullptr) return -1;
  P2P::Network::Command* answer;
  if (relay) {
    CmdAddRelay* cmd = new CmdAddRelay();
    cmd->setNodeList(rs, nodes);
    cmd->setByteList(bytes);
    answer = cmd;
  } else {
    CmdGetOC* cmd = new CmdGetOC();
    cmd->setNodeList(rs, nodes);
    cmd->setByteList(bytes);
    cmd->setInetAddr(address);
    answer = cmd;
  }
  return NetworkUtil::sendResponseCmd(answer, requestId, transport, &address);
}

size_t OCRequestList::size() {
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(m_lock);
  return m_requests.size();
}

}  // namespace Switch
}  // namespace P2P
