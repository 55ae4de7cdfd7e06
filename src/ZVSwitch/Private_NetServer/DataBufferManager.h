#ifndef ZV_NETSERVER_DATABUFFERMANAGER_H
#define ZV_NETSERVER_DATABUFFERMANAGER_H

// Scratch data of the coordinator's DC-to-DC protocol: the linked DCs
// gathered from one batch of get-link-DC answers, with the count that tells
// when the batch is complete, and the last few nodes seen without firewall.
// Any thread: the records are guarded by recordLock, the queue by queueLock,
// the batch count by countLock.

#include <ace/Recursive_Thread_Mutex.h>
#include <ace/Thread_Mutex.h>

#include <cstdint>
#include <deque>
#include <list>
#include <utility>
#include <vector>

#include "Private_Network/Proto_Addr.h"
#include "Private_System/P2P_Singleton.h"

namespace P2P {
namespace NetServer {

class DataBufferManager {
 public:
  // The no-firewall queue keeps this many nodes, newest first.
  static const size_t NO_FIREWALL_KEPT = 3;

  DataBufferManager();
  static DataBufferManager* instance();

  // Starts a new batch of requests get-link-DC requests: empties the
  // records, sets answered to 0 and sent to requests, and returns the
  // batch's number for each request to keep (CmdGetLinkDC::setKeptLinkBatch).
  // Call it before the first request goes out; a request that then cannot
  // be sent is counted at once with countLinkAnswer.
  uint32_t resetLinkBatch(uint16_t requests = 0);
  // Counts one answer (or error, or time-out) of batch in one step: true for
  // exactly the one that completes the current batch; an answer of another
  // batch is not counted (false).
  bool countLinkAnswer(uint32_t batch);

  // Appends each pair whose address is not recorded yet; both vectors have
  // the same length (extra entries of the longer one are ignored).
  void addLinkedDCs(const std::vector<uint16_t>& degrees, const std::vector<P2P::Network::Proto_Addr>& addresses);
  // Copies records in arrival order until addresses holds wanted entries:
  // 0, or -1 when the records ran out first (what was copied stays).
  int collectLinkedDCs(size_t wanted, std::vector<uint16_t>& degrees,
                       std::vector<P2P::Network::Proto_Addr>& addresses);

  // Queues address at the front, dropping the oldest beyond three, unless its
  // IP is this node's outside IP as the RSs of rs see it.
  void addNoFirewallNode(const std::vector<P2P::Network::Proto_Addr>& rs, const P2P::Network::Proto_Addr& address);
  // The newest queued node, removed: 0; -1 when none.
  int popNoFirewallNode(P2P::Network::Proto_Addr& address);

 private:
  DataBufferManager(const DataBufferManager&) = delete;
  DataBufferManager& operator=(const DataBufferManager&) = delete;

  std::list<std::pair<uint16_t, P2P::Network::Proto_Addr>> linkedDCs;  // under recordLock
  std::deque<P2P::Network::Proto_Addr> noFirewallNodes;                // under queueLock
  uint16_t answered;                                                    // under countLock
  uint16_t sent;                                                        // under countLock
  uint32_t batch;                                                       // under countLock
  ACE_Thread_Mutex recordLock;
  ACE_Thread_Mutex queueLock;
  ACE_Thread_Mutex countLock;
};

typedef P2P::System::P2P_Singleton<DataBufferManager, ACE_Recursive_Thread_Mutex> DataBufferManagerSingleton;

}  // namespace NetServer
}  // namespace P2P

#endif
