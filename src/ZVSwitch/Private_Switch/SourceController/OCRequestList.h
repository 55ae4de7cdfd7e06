#ifndef ZV_SWITCH_OCREQUESTLIST_H
#define ZV_SWITCH_OCREQUESTLIST_H

// Requests of peers that want other clients (OC) or a relay for a source,
// queued one per requesting node and answered in batches by the owner's
// periodic task (the DC role, the connection part of a source point).

#include <ace/INET_Addr.h>
#include <ace/Recursive_Thread_Mutex.h>
#include <ace/Time_Value.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Private_Network/NodeSmartPt.h"
#include "Private_Network/Proto_Addr.h"

namespace P2P {
namespace Network {
class TransportLayer;
}

namespace Switch {

// One pending request. Holds a reference on the requester node (through the
// smart pointer); the transport reference is taken by OCRequestList::addRequest
// and released by whoever ends the request (rejectAll, or the owner after
// answering a taken request: releaseTransport).
struct OCRequest {
  OCRequest(P2P::Network::NodeInformation* node, uint8_t value1, uint8_t value2, uint32_t value3, uint32_t value4,
            const std::vector<uint32_t>& list, bool relay, unsigned int requestId,
            P2P::Network::TransportLayer* transport, const ACE_INET_Addr& address);
  OCRequest(const OCRequest&) = delete;
  OCRequest& operator=(const OCRequest&) = delete;

  // Drops the transport reference the list took, once; later calls do nothing.
  void releaseTransport();

  P2P::Network::NodeSmartPt requester;
  uint8_t value1;
  uint8_t value2;
  uint32_t value3;
  uint32_t value4;
  std::vector<uint32_t> list;
  bool relay;
  unsigned int requestId;
  P2P::Network::TransportLayer* transport;
  ACE_INET_Addr address;
};

class OCRequestList {
 public:
  // Pending requests by the requester's node uuid; the map owns the records.
  typedef std::map<std::string, OCRequest*> RequestMap;

  // OC requests pending at most; relay requests are queued beyond it.
  static const size_t MAX_OC_REQUESTS = 15;
  // The least time between two hand-overs.
  static const uint32_t TAKE_INTERVAL_MS = 1000;

  OCRequestList();
  // Destroys what is still pending and releases its transport references,
  // without answering (owners answer with rejectAll before).
  ~OCRequestList();
  OCRequestList(const OCRequestList&) = delete;
  OCRequestList& operator=(const OCRequestList&) = delete;

  // Queues a request of requester (not kept: the record takes its own
  // reference) and takes one reference on transport for it. 0 queued, or
  // already queued for that node (the first request stays); -3304 when 15 OC
  // requests are pending and this is no relay request; -1 for a null node or
  // transport. Threads that receive commands; takes the mutex.
  int addRequest(P2P::Network::NodeInformation* requester, uint8_t value1, uint8_t value2, uint32_t value3,
                 uint32_t value4, const std::vector<uint32_t>& list, bool relay, unsigned int requestId,
                 P2P::Network::TransportLayer* transport, const ACE_INET_Addr& address);

  // When requests are pending and more than 1000 ms have passed since the
  // last hand-over (or the clock went back), swaps them into out (which must
  // be empty) and answers true; else leaves both as they are, false. An
  // empty round is no hand-over. The caller then
  // owns the taken records: it answers each (sendOCResponse), calls
  // releaseTransport and deletes it (releaseTaken does both for a batch).
  // Only the owner's periodic task calls it.
  bool takeRequests(RequestMap& out);

  // Releases the transport reference of every record in taken, deletes them
  // and empties it.
  static void releaseTaken(RequestMap& taken);

  // Answers every pending request with the error 20/3217 (no texts), in map
  // order, releases their transport references and empties the list.
  void rejectAll();

  // Builds and sends one answer as the response to requestId over transport to
  // address: relay set, a CmdAddRelay with the node list (rs and nodes) and the
  // byte list; clear, a CmdGetOC with them and address as the requester's
  // address seen here. The sender's result (-1 for a null transport). Any thread.
  static int sendOCResponse(const std::vector<P2P::Network::Proto_Addr>& rs,
                            const std::vector<P2P::Network::NodeSmartPt>& nodes, const std::vector<uint8_t>& bytes,
                            bool relay, unsigned int requestId, P2P::Network::TransportLayer* transport,
                            ACE_INET_Addr& address);

  // The number of pending requests. Takes the mutex.
  size_t size();

 private:
  RequestMap m_requests;
  ACE_Time_Value m_lastTake;
  ACE_Recursive_Thread_Mutex m_lock;
};

}  // namespace Switch
}  // namespace P2P

#endif
