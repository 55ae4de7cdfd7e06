#ifndef ZV_NETWORK_FIREWALLMANAGER_H
#define ZV_NETWORK_FIREWALLMANAGER_H

// The firewall and NAT prober of one RS list. It keeps what the answers of
// the current probe cycle report (outside address, connect-back result,
// other-port and other-host probes, mapped UDP ports), each for the cycle's
// test id only, and runs the connect-back probes other nodes ask of this one
// (TCPPingTask) through its own ping connector.
//
// Ownership: FirewallManagerHandler owns every prober. The prober owns its
// ping connector, its three test nodes and every TCPPingTask queued with it;
// a task is deleted only by the clean-up step of tick (or by fini).
//
// Threads: the result setters run on the threads that handle command answers
// (message loop, reactor); tick on the system timer thread; addTCPPingTask
// on the thread that handles a request. The results are atomics; the
// outside address, the test nodes and the task list are guarded by the
// prober's lock. Never take the handler's lock while holding this one.

#include <ace/Connector.h>
#include <ace/INET_Addr.h>
#include <ace/Recursive_Thread_Mutex.h>
#include <ace/SOCK_Connector.h>
#include <ace/Time_Value.h>

#include <atomic>
#include <cstdint>
#include <list>
#include <vector>

#include "Private_Network/Proto_Addr.h"

namespace P2P {
namespace Network {

class NodeInformation;
class TCPPingTask;

class FirewallManager {
 public:
  typedef ACE_Connector<TCPPingTask, ACE_SOCK_Connector> PingConnector;

  // More pending connect-back probes than this are refused.
  static constexpr size_t MAX_PING_TASKS = 500;

  // Steps of a probe cycle.
  static constexpr uint8_t STEP_NEW = 0;
  static constexpr uint8_t STEP_SEND = 1;
  static constexpr uint8_t STEP_WAIT_ANSWERS = 3;
  static constexpr uint8_t STEP_WAIT_SECOND = 4;
  static constexpr uint8_t STEP_FINISHED = 10;

  // Nothing started: step 0, test id 1, no test nodes, no connector.
  explicit FirewallManager(const std::vector<Proto_Addr>& rsList);
  // fini first when it still holds a connector or tasks.
  virtual ~FirewallManager();

  FirewallManager(const FirewallManager&) = delete;
  FirewallManager& operator=(const FirewallManager&) = delete;

  // Makes the ping connector on the process reactor and opens it on the
  // network controller's connector reactor; without that reactor the open
  // counts as failed (logged), the connector stays and every connect-back
  // then fails at start. The direct test joins with the probing rounds;
  // startDirect is kept for them. 1.
  int ini(bool startDirect);
  // Closes and deletes the connector (pending connects end as unreachable),
  // then deletes every queued task once it has finished (waiting up to 2 s
  // for those still inside a reactor callback). Not on a reactor thread of
  // the connector. Idempotent.
  void fini();

  // The timer's work for this list (system timer thread): for now the
  // clean-up that deletes every finished task.
  virtual void tick();

  // Queues task (ownership passes on success) and starts it. -1, task still
  // the caller's: null, no reply address, a pending task with the same reply
  // address and request id, or MAX_PING_TASKS pending. Else 1. Any thread
  // but the connector's reactor threads.
  int addTCPPingTask(TCPPingTask* task);

  // The result setters of the answers; each ignores another test id.
  // outsideAddr only changes for an address with an ip.
  void saveOutsideAddr(uint32_t testId, const ACE_INET_Addr& addr);
  void setTCPPingResult(uint32_t testId, uint8_t value);
  void setAnsweredByTCP(uint32_t testId, uint8_t value);
  void setOtherPortResult(uint32_t testId, uint8_t value);
  void setOtherHostResult(uint32_t testId, uint8_t value);
  void setForwardConfirmed(uint32_t testId, uint8_t value);
  // mappedPortFirst when server (may be null: nothing) has the outside ip of
  // the first test node; else mappedPortOther when it has the second's or
  // the third's.
  void saveMappedPort(uint32_t testId, uint32_t port, const ACE_INET_Addr* server);

  // Refused as the target of a connect-back, a forward or a ping result: no
  // host (0.0.0.0/8), multicast (224.0.0.0/4) and the broadcast address.
  static bool isRefusedTarget(const ACE_INET_Addr& addr);

  const std::vector<Proto_Addr>& getRSList() const { return rsList; }
  // Null before ini and after fini; owned by the prober.
  PingConnector* getPingConnector() { return pingConnector; }
  uint32_t getTestId() const { return testId.load(); }
  ACE_INET_Addr getOutsideAddr();
  uint8_t getTCPPingResult() const { return tcpPingResult.load(); }
  uint8_t getAnsweredByTCP() const { return answeredByTCP.load(); }
  uint8_t getOtherPortResult() const { return otherPortResult.load(); }
  uint8_t getOtherHostResult() const { return otherHostResult.load(); }
  uint8_t getForwardConfirmed() const { return forwardConfirmed.load(); }
  uint32_t getMappedPortFirst() const { return mappedPortFirst.load(); }
  uint32_t getMappedPortOther() const { return mappedPortOther.load(); }
  uint8_t getStep() const { return step.load(); }
  // Stores the step and the time it was set.
  void setStep(uint8_t value);
  // Tasks queued and not yet cleaned up.
  size_t pingTaskCount();

 private:
  // The node's outside ip for rsList, 0 for null.
  uint32_t outsideIP(const NodeInformation* node) const;

  std::vector<Proto_Addr> rsList;
  PingConnector* pingConnector;
  std::atomic<uint32_t> testId;
  ACE_INET_Addr outsideAddr;
  std::atomic<uint8_t> tcpPingResult;
  std::atomic<uint8_t> answeredByTCP;
  std::atomic<uint8_t> otherPortResult;
  std::atomic<uint8_t> otherHostResult;
  std::atomic<uint8_t> forwardConfirmed;
  std::atomic<uint32_t> mappedPortFirst;
  std::atomic<uint32_t> mappedPortOther;
  // Test nodes of the current probe cycle (owned copies, null when none).
  NodeInformation* firstNode;
  NodeInformation* secondNode;
  NodeInformation* thirdNode;
  std::atomic<uint8_t> step;
  ACE_Time_Value stepTime;
  std::list<TCPPingTask*> pingTasks;
  // Guards outsideAddr, the test nodes, stepTime and pingTasks.
  ACE_Recursive_Thread_Mutex lock;
};

}  // namespace Network
}  // namespace P2P

#endif
