/*
 * Finds out how this node can be reached for one RS list and stores the firewall values and NAT
 * type in the local NodeInformation. tick drives a step machine: a start sets STEP_SEND,
 * sendProbeCycle picks up to three test nodes and sends requests, the wait steps watch the results
 * that answers bring in through the setters, and applyResults draws the conclusion. Each cycle has
 * its own test id, and the setters drop a value that carries another one. Candidate lists and test
 * nodes are changed under lock, while the single results are atomics. The direct test thread and
 * the TCP ping tasks run beside the cycle.
 */
#include "Private_Network/FirewallManager.h"

#include <ace/Guard_T.h>
#include <ace/Log_Msg.h>
#include <ace/OS_NS_unistd.h>
#include <ace/Reactor.h>

#include <cerrno>

#include "Private_Network/Cmd/CmdIPPing.h"
#include "Private_Network/Cmd/CommandManager.h"
#include "Private_Network/DirectTesting.h"
#include "Private_Network/NetworkController.h"
#include "Private_Network/NetworkUtil.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/TCPPingTask.h"
#include "Private_Network/TransportLayer.h"
#include "Private_System/ErrorCode.h"
#include "Private_System/SystemTimer.h"
#include "Private_System/TimeElapsed.h"
#include "platform/Clock.h"

namespace P2P {
namespace Network {

using P2P::System::ErrorCode;
using P2P::System::SystemTimer;
using P2P::System::isTimeElapsed;

namespace {

// The mutex has to be recursive: startProbeCycle calls setStep while it holds the lock, and
// setStep takes it again.
typedef ACE_Guard<ACE_Recursive_Thread_Mutex> Guard;

// Means "no result yet" for tcpPingResult and answeredByTCP, where 0 is a real value. The port,
// host and forward results use 0 for that instead.
const uint8_t kUnknown = 15;
const unsigned char kNATUnknown = 0xFF;
const uint32_t kLoopbackOne = 0x7F000001u;

// A send refused at once by the socket: 10053 (aborted) or 10038 (not a socket).
bool refusedAtOnce(const ErrorCode& error) {
  return error.getType() == ErrorCode::TYPE_ACE && (error.getErrorCode() == 10053 || error.getErrorCode() == 10038);
}

// How long fini waits for tasks still inside a reactor callback.
const int kFiniWaitRounds = 200;
// 200 rounds of 10 ms make a wait of about 2 seconds at most.
const int kFiniWaitMs = 10;

}  // namespace

FirewallManager::FirewallManager(const std::vector<Proto_Addr>& rs)
    : rsList(rs),
      pingConnector(nullptr),
      connectorUsers(0),
      testId(1),
      tcpPingResult(15),
      answeredByTCP(15),
      otherPortResult(0),
      otherHostResult(0),
      forwardConfirmed(0),
      mappedPortFirst(0),
      mappedPortOther(0),
      firstNode(nullptr),
      secondNode(nullptr),
      thirdNode(nullptr),
      cycleFlags(0),
      step(STEP_NEW),
      stepTime(SystemTimer::gettimeofday()),
      tcpWanted(true),
      settled(false),
      directTest(nullptr) {
  // An IP of 0 means that no outside address has been learned; the readers of outsideAddr test for
  // it.
  outsideAddr.set(static_cast<u_short>(0), static_cast<ACE_UINT32>(INADDR_ANY));
}

FirewallManager::~FirewallManager() {
  // Comes first so that the direct test thread is joined and the ping tasks are gone before the
  // test nodes are released.
  fini();
  Guard guard(lock);
  deleteTestNodes();
}

int FirewallManager::ini(bool startDirect) {
  if (startDirect) startDirectTest();
  // A second call keeps the connector it finds, though it can still start a direct test, as that
  // is done above this check.
  if (pingConnector != nullptr) return 1;
  pingConnector = new PingConnector(ACE_Reactor::instance(), 0);
  NetworkController* controller = NetworkController::instance();
  ACE_Reactor* reactor = controller != nullptr ? controller->getConnectorReactor() : nullptr;
  if (reactor == nullptr || pingConnector->open(reactor, 0) == -1) {
    // Without the connector reactor no connect could ever complete.
    pingConnector->open(nullptr, 0);
    // The connector object stays in place without a reactor, and fini looks at the reactor before
    // it calls close. The failure is only logged; the result is 1 all the same.
    ACE_ERROR((LM_ERROR, "[FirewallManager::ini]open the ping task connector error occurred \n"));
  }
  return 1;
}

// The order matters: hide the connector, wait for its users, close it, stop the direct test, wait
// for the tasks, and only then delete. A second call finds a null pointer and empty lists and does
// nothing.
void FirewallManager::fini() {
  PingConnector* connector = nullptr;
  {
    Guard guard(lock);
    connector = pingConnector;
    // usePingConnector counts its users under the same lock, so after this no new user can appear
    // and connectorUsers can only fall.
    pingConnector = nullptr;
  }
  if (connector != nullptr) {
    // A task starting on a message thread may still be inside a connect.
    while (connectorUsers.load() > 0) ACE_OS::sleep(ACE_Time_Value(0, 1000));
    // Pending connects end in their handle_close, which answers them.
    if (connector->reactor() != nullptr) connector->close();
  }
  stopDirectTest(true);
  std::list<TCPPingTask*> tasks;
  {
    Guard guard(lock);
    // Taken out in one go, so the wait below can run without holding the lock against the reactor
    // threads.
    tasks.swap(pingTasks);
  }
  // A task that a reactor thread is still finishing must not go under it.
  for (int i = 0; i < kFiniWaitRounds; ++i) {
    // An empty list passes at once, without a sleep.
    bool allDone = true;
    for (TCPPingTask* task : tasks) allDone = allDone && task->getState() == TCPPingTask::STATE_FINISHED;
    if (allDone) break;
    ACE_OS::sleep(ACE_Time_Value(0, kFiniWaitMs * 1000));
  }
  // Only now: a connect the reactor completed just before the close above
  // still reads the connector until its task has finished.
  delete connector;
  for (TCPPingTask* task : tasks) delete task;
}

// The starts come before the switch, so a cycle started in this tick is also sent in it. The step
// is read once, so answers are looked at in the next tick at the earliest.
void FirewallManager::tick() {
  cleanUpTasks();
  firstStartChecking();
  periodicStart();
  switch (step.load()) {
    case STEP_SEND:
      sendProbeCycle();
      break;
    case STEP_WAIT_ANSWERS:
      waitAnswers();
      break;
    case STEP_WAIT_SECOND:
      waitSecondNode();
      break;
    default:
      break;
  }
  // Without force this removes only a direct test that has finished.
  stopDirectTest(false);
}

void FirewallManager::cleanUpTasks() {
  std::list<TCPPingTask*> finished;
  {
    Guard guard(lock);
    for (auto it = pingTasks.begin(); it != pingTasks.end();) {
      if ((*it)->getState() == TCPPingTask::STATE_FINISHED) {
        finished.push_back(*it);
        it = pingTasks.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Deleted after the lock is released, so no task destructor runs under it.
  for (TCPPingTask* task : finished) delete task;
}

// ---- Starting a probe cycle ----

int FirewallManager::startProbeCycle(bool tcp) {
  // Only an idle prober starts. The result is 0 while a cycle is under way, -1 without a candidate
  // and 1 once the step is set.
  const uint8_t now = step.load();
  if (now != STEP_NEW && now != STEP_FINISHED) return 0;
  Guard guard(lock);
  if (testCandidates.empty() && rsCandidates.empty()) return -1;
  tcpWanted.store(tcp);
  setStep(STEP_SEND);
  return 1;
}

void FirewallManager::firstStartChecking() {
  NetworkController* controller = NetworkController::instance();
  NodeInformation* local = NodeInformation::instance();
  if (controller == nullptr || local == nullptr) return;
  const bool tcpListening = controller->getTCPAcceptor() != nullptr;
  const bool udpListening = controller->getUDPCmdTransportLayer() != nullptr;
  if (!tcpListening && !udpListening) return;
  // With only one of the two listeners up, the start is held back until FIRST_START_WAIT_MS after
  // the timer's start time, which gives the other one time to open. With both up there is no wait.
  if (!(tcpListening && udpListening)) {
    SystemTimer* timer = SystemTimer::instance();
    if (timer == nullptr || !isTimeElapsed(timer->getStartTime(), FIRST_START_WAIT_MS)) return;
  }
  // A direct test blocks the first cycle until tick has removed it, not merely until it is done.
  if (getDirectTest() != nullptr || step.load() != STEP_NEW) return;
  // Needs a saved outside address, and runs only while the TCP firewall value is still unknown
  // (0xF).
  if (!local->isRemoteAddrSaved(rsList) || local->getTCPFirewall(rsList) != 0xF) return;
  if (rsList.empty()) return;

  // The list holds only addresses, so a node record is built around its first one, with both
  // firewall values and the NAT type set to 0.
  NodeInformation server;
  Proto_Addr address = rsList[0];
  server.setRemoteAddr(rsList, address);
  server.setTCPFirewall(rsList, 0);
  server.setUDPFirewall(rsList, 0);
  server.setNATType(rsList, 0);
  std::string id;
  if (!NetworkUtil::newUUID(id)) {
    ErrorCode::setLastErrorCode(ErrorCode::TYPE_ACE, errno);
    ACE_ERROR((LM_ERROR,
               "[FirewallManager::firstStartChecking]Init Nodeinformation UUID failed, the return value is NULL \n"));
    return;
  }
  server.setUUID(id);
  {
    Guard guard(lock);
    bool known = false;
    for (const NodeInformation& node : rsCandidates) known = known || node.getUUID() == server.getUUID();
    if (!known) rsCandidates.push_back(server);
  }
  startProbeCycle(true);
}

void FirewallManager::periodicStart() {
  const uint8_t now = step.load();
  if (now != STEP_NEW && now != STEP_FINISHED) return;
  NodeInformation* local = NodeInformation::instance();
  NetworkController* controller = NetworkController::instance();
  if (local == nullptr || controller == nullptr || !local->isRemoteAddrSaved(rsList)) return;
  const unsigned char nat = local->getNATType(rsList);
  // Once settled, cycles go on only for the NAT values 1, 5 and 0xFF. A settled node with value 3,
  // for example, stops here, while one with value 5 is tested again.
  if (settled.load() && nat != 1 && nat != 5 && nat != kNATUnknown) return;

  std::list<NodeInformation> offered;
  controller->getFirewallTestingNode(rsList, offered);
  // The other-port and other-host tests are asked only with a second node at hand. With fewer than
  // two on offer, the candidates already stored are left alone.
  if (offered.size() < 2) return;
  {
    Guard guard(lock);
    testCandidates.clear();
    rsCandidates.clear();
    // splice moves the list nodes over without copying them and leaves offered empty.
    testCandidates.splice(testCandidates.begin(), offered);
  }
  const bool known = local->getTCPFirewall(rsList) != 0xF && local->getUDPFirewall(rsList) != 0xF;
  // The TCP connect-back is left out only when the result is settled and both firewall values are
  // known. A settled node with TCP 1 and UDP 0 passes false here.
  startProbeCycle(!(settled.load() && known));
}

void FirewallManager::addTestCandidates(const std::list<NodeInformation>& nodes) {
  Guard guard(lock);
  testCandidates.insert(testCandidates.end(), nodes.begin(), nodes.end());
}

// ---- Sending a probe cycle ----

void FirewallManager::deleteTestNodes() {
  // The nodes are reference counted, so they are released instead of deleted. The caller must hold
  // the lock.
  for (NodeInformation** node : {&firstNode, &secondNode, &thirdNode}) {
    if (*node != nullptr) (*node)->release_ref();
    *node = nullptr;
  }
}

// Uses up candidates from the front until the third place is filled or the list runs out. Places
// that are already filled are kept, so a second list can complete what the first one began. The
// caller must hold the lock.
void FirewallManager::chooseTestNodes(std::list<NodeInformation>& candidates) {
  while (!candidates.empty() && thirdNode == nullptr) {
    NodeInformation visited(candidates.front());
    // Taken off whether or not it is used, so a skipped candidate is not looked at again.
    candidates.pop_front();
    const uint32_t ip = outsideIP(&visited);
    const NodeInformation* compared = firstNode;
    if (firstNode == nullptr || ip == 0) compared = secondNode != nullptr ? secondNode : thirdNode;
    if (compared != nullptr && outsideIP(compared) == ip) continue;
    NodeInformation** place = firstNode == nullptr ? &firstNode : secondNode == nullptr ? &secondNode : &thirdNode;
    *place = new NodeInformation(visited);
  }
}

void FirewallManager::sendProbeCycle() {
  NodeInformation* local = NodeInformation::instance();
  CommandManager* manager = CommandManager::instance();
  if (local == nullptr || manager == nullptr) return;
  // Nodes of these two types do not probe; the cycle ends before an id is drawn or a result reset.
  if ((local->getType() & (NodeInformation::TYPE_RS | NodeInformation::TYPE_RDC)) != 0) {
    setStep(STEP_FINISHED);
    return;
  }
  // The new id first: a late answer of the last cycle must not land in the
  // results just reset.
  testId.store(manager->increase());
  {
    Guard guard(lock);
    deleteTestNodes();
    outsideAddr.set(static_cast<u_short>(0), static_cast<ACE_UINT32>(INADDR_ANY));
    otherPortResult.store(0);
    otherHostResult.store(0);
    forwardConfirmed.store(0);
    mappedPortFirst.store(0);
    mappedPortOther.store(0);
    tcpPingResult.store(kUnknown);
    answeredByTCP.store(kUnknown);
    chooseTestNodes(testCandidates);
    // The root servers only fill the places that the test candidates left open.
    if (thirdNode == nullptr) chooseTestNodes(rsCandidates);
  }
  if (firstNode == nullptr) {
    setStep(STEP_FINISHED);
    return;
  }
  uint8_t flags = tcpWanted.load() ? CmdIPPing::FLAG_CONNECT_BACK : 0;
  // Bit 0 is clear for 0 (open), but set for 1 and also for the unknown value 15, so the two UDP
  // tests are asked only once UDP is known to work.
  if (secondNode != nullptr && (local->getUDPFirewall(rsList) & 0x1) == 0) {
    flags |= CmdIPPing::FLAG_OTHER_PORT | CmdIPPing::FLAG_OTHER_HOST;
  }
  // Stored before the send, because sendIPPingCommand reads the flags and a fall-back to TCP
  // narrows them.
  cycleFlags.store(flags);
  // Without flags the only thing left to learn is whether two servers see the same mapped port,
  // and that takes two nodes.
  if (flags == 0 && secondNode == nullptr) {
    setStep(STEP_FINISHED);
    return;
  }
  if (sendIPPingCommand(flags, firstNode, secondNode) == -1) {
    setStep(STEP_FINISHED);
    return;
  }
  // Asked without flags, only to have a second server report our mapped port. A failed send here
  // does not end the cycle, as the first request is already out.
  if (thirdNode != nullptr) sendIPPingCommand(0, thirdNode, nullptr);
  setStep(STEP_WAIT_ANSWERS);
}

// Tries UDP, tries it once more after a pause, and falls back to TCP when the connect-back is
// wanted. The one reference to the request is given up on every path, either here or in
// sendOverTCP, which takes it over.
int FirewallManager::sendIPPingCommand(uint8_t flags, const NodeInformation* target,
                                       const NodeInformation* assistant) {
  NodeInformation* local = NodeInformation::instance();
  CommandManager* manager = CommandManager::instance();
  NetworkController* controller = NetworkController::instance();
  if (target == nullptr || local == nullptr || manager == nullptr || controller == nullptr) return -1;
  CmdIPPing* request = new CmdIPPing();
  request->setType(Command::TYPE_REQUEST);
  request->setRequestID(manager->increase());
  request->setTestFlags(flags);
  request->setTestID(testId.load());
  request->setRemoteTCPAddr(local->getRemoteAddr(rsList).getTCPAddr());
  request->setRSList(rsList);
  // Names the second node as the other host of the test; without the flag no such address is set.
  if ((flags & CmdIPPing::FLAG_OTHER_HOST) != 0 && assistant != nullptr) {
    request->setRemoteUDPAddr(assistant->getRemoteAddr(rsList).getUDPAddr());
  }

  ACE_INET_Addr to = target->getRemoteAddr(rsList).getUDPAddr();
  TransportLayer* udp = controller->getCommandTransportLayer(rsList, to, true, false);
  if (udp == nullptr) return sendOverTCP(request, target);
  int sent = manager->sendCommand(request, udp, &to);
  if (sent != -1) {
    request->release();
    udp->release_ref();
    return sent;
  }
  // After an immediate refusal a second try is pointless, so sent stays -1. Other failures get one
  // pause and one resend of the same request.
  if (!refusedAtOnce(ErrorCode::getLastErrorCode())) {
    zv::platform::sleepMs(UDP_RETRY_MS);
    sent = manager->sendCommand(request, udp, &to);
  }
  // Two failed sends count as blocked UDP: applyResults later stores this 1 as the UDP firewall
  // value.
  if (sent == -1) answeredByTCP.store(1);
  udp->release_ref();
  if ((cycleFlags.load() & CmdIPPing::FLAG_CONNECT_BACK) != 0) return sendOverTCP(request, target);
  request->release();
  // A resend that went out is a request under way.
  return sent;
}

// Takes over the caller's reference and releases it on every path, so the caller must not touch
// the command afterwards.
int FirewallManager::sendOverTCP(Command* command, const NodeInformation* target) {
  // The cast relies on the callers passing nothing but a CmdIPPing.
  CmdIPPing* request = static_cast<CmdIPPing*>(command);
  NetworkController* controller = NetworkController::instance();
  CommandManager* manager = CommandManager::instance();
  // Over TCP only the connect-back is asked: the other tests need UDP.
  if ((request->getTestFlags() & CmdIPPing::FLAG_CONNECT_BACK) == 0 || controller == nullptr || manager == nullptr) {
    request->release();
    return -1;
  }
  request->setTestFlags(CmdIPPing::FLAG_CONNECT_BACK);
  // The cycle's flags shrink with the request. Otherwise answersComplete would wait for the port
  // and host tests, which are no longer asked.
  cycleFlags.store(CmdIPPing::FLAG_CONNECT_BACK);
  ACE_INET_Addr to = target->getRemoteAddr(rsList).getTCPAddr();
  // On the timer thread: the connect must not block; the request waits in
  // the connection's queue until it opens.
  TransportLayer* tcp = controller->getCommandTransportLayer(rsList, to, false, false);
  if (tcp == nullptr) {
    request->release();
    return -1;
  }
  const int sent = manager->sendCommand(request, tcp, &to);
  if (sent == -1) ACE_ERROR((LM_ERROR, "[FirewallManager::sendIPPingCommand]Sending error by TCP layer.\n"));
  request->release();
  tcp->release_ref();
  return sent;
}

// ---- Waiting and deciding ----

bool FirewallManager::answersComplete() {
  const uint8_t flags = cycleFlags.load();
  if ((flags & CmdIPPing::FLAG_CONNECT_BACK) != 0) {
    // The connect-back result is waited for first: an answer without flags
    // that reports one of our own addresses must not decide the cycle before
    // the TCP firewall is known. Without translation the other probes are
    // not waited for.
    if (tcpPingResult.load() == kUnknown) return false;
    const ACE_INET_Addr outside = getOutsideAddr();
    if (outside.get_ip_address() != 0 && NetworkUtil::isLocalMachineIP(outside)) return true;
  }
  // A result of 0 is still open, 1 means the packet arrived and 2 that it did not.
  if ((flags & CmdIPPing::FLAG_OTHER_PORT) != 0 && otherPortResult.load() == 0) return false;
  // The other-host test needs two signs, the confirmed forward and the result itself; one alone
  // keeps the cycle waiting.
  if ((flags & CmdIPPing::FLAG_OTHER_HOST) != 0 && (forwardConfirmed.load() == 0 || otherHostResult.load() == 0)) {
    return false;
  }
  return true;
}

void FirewallManager::waitAnswers() {
  if (answersComplete()) {
    // No further request is needed when UDP is blocked, when a third node was already asked, when
    // a second mapped port is known or when there is no second node to ask.
    if (answeredByTCP.load() == 1 || thirdNode != nullptr || mappedPortOther.load() != 0 || secondNode == nullptr) {
      applyResults();
      setStep(STEP_FINISHED);
      return;
    }
    // The second node is asked without flags, just for the mapped port it sees, so that it can be
    // compared with the first node's.
    if (sendIPPingCommand(0, secondNode, nullptr) != -1) {
      setStep(STEP_WAIT_SECOND);
      return;
    }
    applyResults();
  }
  ACE_Time_Value since;
  {
    Guard guard(lock);
    // stepTime is not atomic, so it is copied under the lock in which setStep writes it.
    since = stepTime;
  }
  if (isTimeElapsed(since, ANSWER_WAIT_MS)) {
    // Silence up to the deadline counts as "did not get through". applyResults turns these 2s into
    // NAT type 4 or 3 if the tests were asked and the mapped ports agree.
    if (otherPortResult.load() == 0) otherPortResult.store(2);
    if (otherHostResult.load() == 0) otherHostResult.store(2);
    applyResults();
    setStep(STEP_FINISHED);
  }
}

void FirewallManager::waitSecondNode() {
  ACE_Time_Value since;
  {
    Guard guard(lock);
    since = stepTime;
  }
  // Ends with the second mapped port or without it: when the time runs out, the results at hand
  // are applied.
  if (mappedPortOther.load() != 0 || isTimeElapsed(since, SECOND_NODE_WAIT_MS)) {
    applyResults();
    setStep(STEP_FINISHED);
  }
}

// Works in two stages. A cycle with the connect-back first stores firewall values, outside address
// and a rough NAT type of 0 or 1. The mapped ports and the two UDP tests then refine a type that
// is neither 0 nor unknown. Each way out after the first stage saves, but only if something
// changed.
void FirewallManager::applyResults() {
  NodeInformation* local = NodeInformation::instance();
  NetworkController* controller = NetworkController::instance();
  if (local == nullptr) return;
  bool changed = false;
  const uint8_t flags = cycleFlags.load();
  auto setNAT = [&](unsigned char value) {
    // An equal value is not a change, so repeated cycles with the same outcome do not trigger a
    // save.
    if (local->getNATType(rsList) == value) return;
    local->setNATType(rsList, value);
    changed = true;
  };
  auto saveWhenChanged = [&] {
    if (changed && controller != nullptr) controller->saveFirewall();
  };

  if ((flags & CmdIPPing::FLAG_CONNECT_BACK) != 0) {
    const uint8_t tcp = tcpPingResult.load();
    // A result that is still unknown leaves the stored value as it is instead of overwriting it
    // with 15.
    if (tcp != kUnknown && tcp != local->getTCPFirewall(rsList)) {
      local->setTCPFirewall(rsList, tcp);
      changed = true;
    }
    const uint8_t udp = answeredByTCP.load();
    if (udp != kUnknown && udp != local->getUDPFirewall(rsList)) {
      local->setUDPFirewall(rsList, udp);
      changed = true;
    }
    const ACE_INET_Addr outside = getOutsideAddr();
    if (outside.get_ip_address() != 0) {
      if (!local->isBindRemoteIP() && outside.get_ip_address() != kLoopbackOne) local->setRemoteIP(rsList, outside);
      if (NetworkUtil::isLocalMachineIP(outside)) {
        // The server saw one of this machine's own addresses, so nothing translates in between.
        setNAT(0);
      } else if (local->getNATType(rsList) == kNATUnknown) {
        // Translation is there but its kind is still open; 1 is only set over an unknown type, so
        // a finer earlier result is kept.
        setNAT(1);
      }
      if (mappedPortFirst.load() != 0) local->setRemoteUDPPort(rsList, mappedPortFirst.load());
    }
  }

  const unsigned char nat = local->getNATType(rsList);
  // Type 0 is final and settles the prober. An unknown type has nothing to refine and leaves it
  // unsettled.
  if (nat == 0 || nat == kNATUnknown) {
    saveWhenChanged();
    if (nat == 0) settled.store(true);
    return;
  }
  const uint32_t first = mappedPortFirst.load();
  const uint32_t other = mappedPortOther.load();
  // Two servers that both see port 40000 point to one fixed mapping, type 5; 40000 and 40001 point
  // to a mapping per target, type 6. An earlier 2, 3 or 4 is kept when the ports agree.
  if (first != 0 && other != 0 && first == other) {
    if (nat == 1 || nat == 6) setNAT(5);
  } else if (first != 0 && other != 0) {
    setNAT(6);
    saveWhenChanged();
    return;
  } else if (nat != 5) {
    // With a mapped port missing, only a type 5 from an earlier cycle may go on to the tests
    // below.
    saveWhenChanged();
    return;
  }

  // A cone: what the other port and the other host got through tells which.
  bool otherPortArrived = false;
  if ((flags & CmdIPPing::FLAG_OTHER_PORT) != 0) {
    // A blocked other port decides for type 4 at once, whatever the other host gave. Port 1 with
    // host 2 gives type 3, and 1 for both gives type 2.
    if (otherPortResult.load() == 2) {
      setNAT(4);
      saveWhenChanged();
      return;
    }
    otherPortArrived = otherPortResult.load() == 1;
  }
  if ((flags & CmdIPPing::FLAG_OTHER_HOST) != 0) {
    if (otherHostResult.load() == 2) {
      setNAT(3);
      saveWhenChanged();
      return;
    }
    if (otherHostResult.load() == 1 && otherPortArrived) setNAT(2);
  }
  saveWhenChanged();
  const uint8_t both = CmdIPPing::FLAG_OTHER_PORT | CmdIPPing::FLAG_OTHER_HOST;
  // Settled only if this cycle asked both tests; a cycle that asked fewer leaves the flag as it
  // was.
  if ((flags & both) == both || local->getNATType(rsList) == 0) settled.store(true);
}

// ---- Direct test ----

void FirewallManager::startDirectTest() {
  NodeInformation* local = NodeInformation::instance();
  if (local == nullptr || (local->getType() & NodeInformation::TYPE_RS) != 0) return;
  // Held across the check and the start, so two callers cannot both start a thread.
  Guard guard(lock);
  if (directTest != nullptr) return;
  DirectTesting* test = new DirectTesting(rsList);
  if (test->start() == -1) {
    ErrorCode::setLastErrorCode(ErrorCode::TYPE_ACE, errno);
    ACE_ERROR((LM_ERROR, "[FirewallManager::startDirectTest]start the direct test thread error occurred \n"));
    delete test;
    return;
  }
  // Published only after the thread has started, so the other methods never see a test that failed
  // to start.
  directTest = test;
}

void FirewallManager::stopDirectTest(bool force) {
  DirectTesting* test = nullptr;
  {
    Guard guard(lock);
    if (directTest == nullptr || (!force && !directTest->isDone())) return;
    test = directTest;
    // Detached under the lock, so only one caller gets to stop and delete it.
    directTest = nullptr;
  }
  // Joined without the lock: the thread's answers come through our setters.
  test->stop();
  delete test;
}

DirectTesting* FirewallManager::getDirectTest() {
  Guard guard(lock);
  return directTest;
}

bool FirewallManager::isBusy() {
  const uint8_t now = step.load();
  if (now != STEP_NEW && now != STEP_FINISHED) return true;
  Guard guard(lock);
  // A direct test that is done but not yet removed no longer counts as busy.
  return directTest != nullptr && !directTest->isDone();
}

// Each non-null result must be paired with one releasePingConnector, because fini waits for the
// count to reach 0. A null result is not counted and must not be released.
FirewallManager::PingConnector* FirewallManager::usePingConnector() {
  Guard guard(lock);
  if (pingConnector != nullptr) ++connectorUsers;
  return pingConnector;
}

void FirewallManager::releasePingConnector() { --connectorUsers; }

// On 1 the list owns the task, and cleanUpTasks or fini deletes it. On -1 the task was not taken
// and stays with the caller.
int FirewallManager::addTCPPingTask(TCPPingTask* task) {
  if (task == nullptr || task->getReplyAddr() == nullptr) return -1;
  {
    Guard guard(lock);
    if (pingTasks.size() >= MAX_PING_TASKS) return -1;
    for (TCPPingTask* pending : pingTasks) {
      // The same request id from the same reply address is a repeat of a request still being
      // worked on, so it gets no second connect.
      if (pending->getRequestId() == task->getRequestId() && *pending->getReplyAddr() == *task->getReplyAddr()) {
        return -1;
      }
    }
    pingTasks.push_back(task);
  }
  // Started outside the lock: start looks the prober up through the handler,
  // whose lock is taken before ours on the timer thread. The task stays
  // unfinished (so the clean-up leaves it) until start has returned.
  task->start();
  return 1;
}

void FirewallManager::saveOutsideAddr(uint32_t id, const ACE_INET_Addr& addr) {
  // An answer without an address is dropped, so it cannot wipe out one already learned in this
  // cycle.
  if (id != testId.load() || addr.get_ip_address() == 0) return;
  Guard guard(lock);
  outsideAddr = addr;
}

void FirewallManager::setTCPPingResult(uint32_t id, uint8_t value) {
  // If the cycle has moved on from id 7 to id 8, a late answer with 7 changes nothing. The setters
  // below follow the same rule.
  if (id == testId.load()) tcpPingResult.store(value);
}

void FirewallManager::setAnsweredByTCP(uint32_t id, uint8_t value) {
  if (id == testId.load()) answeredByTCP.store(value);
}

void FirewallManager::setOtherPortResult(uint32_t id, uint8_t value) {
  if (id == testId.load()) otherPortResult.store(value);
}

void FirewallManager::setOtherHostResult(uint32_t id, uint8_t value) {
  if (id == testId.load()) otherHostResult.store(value);
}

void FirewallManager::setForwardConfirmed(uint32_t id, uint8_t value) {
  if (id == testId.load()) forwardConfirmed.store(value);
}

uint32_t FirewallManager::outsideIP(const NodeInformation* node) const {
  return node != nullptr ? node->getRemoteIntIP(rsList) : 0;
}

// Matches the server by IP alone and ignores its port. The second and third nodes share one
// result, since either is enough for the comparison with the first.
void FirewallManager::saveMappedPort(uint32_t id, uint32_t port, const ACE_INET_Addr* server) {
  if (id != testId.load() || server == nullptr) return;
  const uint32_t ip = server->get_ip_address();
  Guard guard(lock);
  if (firstNode != nullptr && ip == outsideIP(firstNode)) {
    mappedPortFirst.store(port);
  } else if ((secondNode != nullptr && ip == outsideIP(secondNode)) ||
             (thirdNode != nullptr && ip == outsideIP(thirdNode))) {
    mappedPortOther.store(port);
  }
}

bool FirewallManager::isRefusedTarget(const ACE_INET_Addr& addr) {
  const uint32_t ip = addr.get_ip_address();
  const uint32_t first = ip >> 24;
  return first == 0 || (first >= 224 && first <= 239) || ip == 0xFFFFFFFFu;
}

ACE_INET_Addr FirewallManager::getOutsideAddr() {
  Guard guard(lock);
  return outsideAddr;
}

// Step and time change under one lock, so the wait limits are measured from the moment the step
// was entered.
void FirewallManager::setStep(uint8_t value) {
  Guard guard(lock);
  step.store(value);
  stepTime = SystemTimer::gettimeofday();
}

// Gives out copies made under the lock, so the caller does not depend on nodes that the next cycle
// releases. An unfilled place comes out as a default node.
void FirewallManager::getTestNodes(NodeInformation& first, NodeInformation& second, NodeInformation& third) {
  Guard guard(lock);
  const NodeInformation none;
  first = firstNode != nullptr ? *firstNode : none;
  second = secondNode != nullptr ? *secondNode : none;
  third = thirdNode != nullptr ? *thirdNode : none;
}

size_t FirewallManager::testCandidateCount() {
  Guard guard(lock);
  return testCandidates.size();
}

size_t FirewallManager::rsCandidateCount() {
  Guard guard(lock);
  return rsCandidates.size();
}

size_t FirewallManager::pingTaskCount() {
  Guard guard(lock);
  return pingTasks.size();
}

}  // namespace Network
}  // namespace P2P
