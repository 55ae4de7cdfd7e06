#ifndef ZV_NETWORK_FIREWALLMANAGER_H
#define ZV_NETWORK_FIREWALLMANAGER_H

// The firewall and NAT prober of one RS list. It keeps what the answers of
// the current probe cycle report (outside address, connect-back result,
// other-port and other-host probes, mapped UDP ports), each for the cycle's
// test id only, and runs the connect-back probes other nodes ask of this one
// (TCPPingTask) through its own ping connector.
//
// A probe cycle sends IP-ping requests to up to three test nodes (offered by
// the switch layer, or made from the first RS at the first start), waits for
// what the answers and the other nodes' probes report, and classifies the
// node: TCP and UDP firewall, outside address, NAT type.
//
// Ownership: FirewallManagerHandler owns every prober. The prober owns its
// ping connector, its three test nodes, its direct test and every
// TCPPingTask queued with it; a task is deleted only by the clean-up step of
// tick (or by fini).
//
// Threads: the result setters run on the threads that handle command answers
// (message loop, reactor); tick on the system timer thread; addTCPPingTask
// on the thread that handles a request. The results are atomics; the
// outside address, the test nodes, the candidate lists, the direct test and
// the task list are guarded by the prober's lock. Never take the handler's
// lock while holding this one.

#include <ace/Connector.h>
#include <ace/INET_Addr.h>
#include <ace/Recursive_Thread_Mutex.h>
#include <ace/SOCK_Connector.h>
#include <ace/Time_Value.h>

#include <atomic>
#include <cstdint>
#include <list>
#include <vector>

#include "Private_Network/NodeInformation.h"
#include "Private_Network/Proto_Addr.h"

namespace P2P {
namespace Network {

class Command;
class DirectTesting;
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

  // Waits of a probe cycle and of the first start, in milliseconds.
  static constexpr unsigned ANSWER_WAIT_MS = 20000;
  static constexpr unsigned SECOND_NODE_WAIT_MS = 15000;
  static constexpr unsigned FIRST_START_WAIT_MS = 15000;
  // Pause before the one resend of a UDP request that failed.
  static constexpr unsigned UDP_RETRY_MS = 1000;

  // Starts the direct test when startDirect, then makes the ping connector
  // on the process reactor and opens it on the network controller's
  // connector reactor; without that reactor the open counts as failed
  // (logged), the connector stays and every connect-back then fails at
  // start. 1.
  int ini(bool startDirect);
  // Closes and deletes the connector (pending connects end as unreachable),
  // stops the direct test (forced), then deletes every queued task once it
  // has finished (waiting up to 2 s for those still inside a reactor
  // callback). Not on a reactor thread of the connector. Idempotent.
  void fini();

  // The timer's work for this list (system timer thread): clean-up, first
  // start, periodic start, the step of the current cycle, and deleting a
  // direct test that is done. May block for UDP_RETRY_MS when a UDP send
  // fails.
  virtual void tick();

  // A probe cycle is under way (step neither 0 nor 10) or a direct test has
  // not finished.
  bool isBusy();

  // Starts the direct test unless this node is an RS or one exists.
  void startDirectTest();
  // Stops and deletes the direct test when forced or when it is done.
  // Joins its thread outside the lock.
  void stopDirectTest(bool force);
  // The direct test, null when none; owned by the prober.
  DirectTesting* getDirectTest();

  // Starts a probe cycle that includes the TCP connect-back when tcp: 0
  // while one runs, -1 without candidates, else 1 (step 1).
  int startProbeCycle(bool tcp);
  // Appends nodes (each with its outside address for the list) to the test
  // candidates; the next cycle chooses from them first. A seam for tests:
  // the periodic start fills the list from the switch layer itself.
  void addTestCandidates(const std::list<NodeInformation>& nodes);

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
  // The connector for one task's start, held until releasePingConnector:
  // fini waits for it before deleting the connector. Null (nothing to give
  // back) before ini and after fini.
  PingConnector* usePingConnector();
  void releasePingConnector();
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
  uint8_t getCycleFlags() const { return cycleFlags.load(); }
  bool isSettled() const { return settled.load(); }
  bool isTCPWanted() const { return tcpWanted.load(); }
  // Copies of the current cycle's test nodes (ids empty when none).
  void getTestNodes(NodeInformation& first, NodeInformation& second, NodeInformation& third);
  // Candidates not yet chosen.
  size_t testCandidateCount();
  size_t rsCandidateCount();
  // Stores the step and the time it was set.
  void setStep(uint8_t value);
  // Tasks queued and not yet cleaned up.
  size_t pingTaskCount();

 private:
  // The node's outside ip for rsList, 0 for null.
  uint32_t outsideIP(const NodeInformation* node) const;

  // The steps of tick.
  void cleanUpTasks();
  void firstStartChecking();
  void periodicStart();
  void sendProbeCycle();
  void waitAnswers();
  void waitSecondNode();
  // Lock held. Takes test nodes from the front of candidates into the free
  // places, skipping one whose outside ip equals a chosen node's.
  void chooseTestNodes(std::list<NodeInformation>& candidates);
  void deleteTestNodes();
  // Whether the answers of step 3 are all in.
  bool answersComplete();
  // Sends an IP-ping request with flags to target (assistant named for flag
  // 4; may be null): UDP first, then TCP as the rules allow. The send's
  // result, -1 when nothing was sent.
  int sendIPPingCommand(uint8_t flags, const NodeInformation* target, const NodeInformation* assistant);
  // The TCP leg of sendIPPingCommand; takes the caller's reference on request.
  int sendOverTCP(Command* request, const NodeInformation* target);
  // Turns the cycle's results into the node's values for the list.
  void applyResults();

  std::vector<Proto_Addr> rsList;
  PingConnector* pingConnector;
  std::atomic<int> connectorUsers;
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
  std::atomic<uint8_t> cycleFlags;
  std::atomic<uint8_t> step;
  ACE_Time_Value stepTime;
  std::atomic<bool> tcpWanted;
  std::atomic<bool> settled;
  std::list<NodeInformation> testCandidates;
  std::list<NodeInformation> rsCandidates;
  DirectTesting* directTest;
  std::list<TCPPingTask*> pingTasks;
  // Guards outsideAddr, the test nodes, stepTime, the candidate lists,
  // directTest and pingTasks.
  ACE_Recursive_Thread_Mutex lock;
};

}  // namespace Network
}  // namespace P2P

#endif
