#include "Private_Network/FirewallManager.h"

#include <ace/Guard_T.h>
#include <ace/Log_Msg.h>
#include <ace/OS_NS_unistd.h>
#include <ace/Reactor.h>

#include "Private_Network/NetworkController.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/TCPPingTask.h"
#include "Private_System/SystemTimer.h"

namespace P2P {
namespace Network {

namespace {

typedef ACE_Guard<ACE_Recursive_Thread_Mutex> Guard;

// How long fini waits for tasks still inside a reactor callback.
const int kFiniWaitRounds = 200;
const int kFiniWaitMs = 10;

}  // namespace

FirewallManager::FirewallManager(const std::vector<Proto_Addr>& rs)
    : rsList(rs),
      pingConnector(nullptr),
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
      step(STEP_NEW),
      stepTime(P2P::System::SystemTimer::gettimeofday()) {
  outsideAddr.set(static_cast<u_short>(0), static_cast<ACE_UINT32>(INADDR_ANY));
}

FirewallManager::~FirewallManager() {
  fini();
  for (NodeInformation** node : {&firstNode, &secondNode, &thirdNode}) {
    if (*node != nullptr) (*node)->release_ref();
    *node = nullptr;
  }
}

int FirewallManager::ini(bool /*startDirect*/) {
  if (pingConnector != nullptr) return 1;
  pingConnector = new PingConnector(ACE_Reactor::instance(), 0);
  NetworkController* controller = NetworkController::instance();
  ACE_Reactor* reactor = controller != nullptr ? controller->getConnectorReactor() : nullptr;
  if (reactor == nullptr || pingConnector->open(reactor, 0) == -1) {
    // Without the connector reactor no connect could ever complete.
    pingConnector->open(nullptr, 0);
    ACE_ERROR((LM_ERROR, "[FirewallManager::ini]open the ping task connector error occurred \n"));
  }
  return 1;
}

void FirewallManager::fini() {
  PingConnector* connector = nullptr;
  {
    Guard guard(lock);
    connector = pingConnector;
    pingConnector = nullptr;
  }
  if (connector != nullptr) {
    // Pending connects end in their handle_close, which answers them.
    if (connector->reactor() != nullptr) connector->close();
    delete connector;
  }
  std::list<TCPPingTask*> tasks;
  {
    Guard guard(lock);
    tasks.swap(pingTasks);
  }
  // A task that a reactor thread is still finishing must not go under it.
  for (int i = 0; i < kFiniWaitRounds; ++i) {
    bool allDone = true;
    for (TCPPingTask* task : tasks) allDone = allDone && task->getState() == TCPPingTask::STATE_FINISHED;
    if (allDone) break;
    ACE_OS::sleep(ACE_Time_Value(0, kFiniWaitMs * 1000));
  }
  for (TCPPingTask* task : tasks) delete task;
}

void FirewallManager::tick() {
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
  for (TCPPingTask* task : finished) delete task;
}

int FirewallManager::addTCPPingTask(TCPPingTask* task) {
  if (task == nullptr || task->getReplyAddr() == nullptr) return -1;
  {
    Guard guard(lock);
    if (pingTasks.size() >= MAX_PING_TASKS) return -1;
    for (TCPPingTask* pending : pingTasks) {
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
  if (id != testId.load() || addr.get_ip_address() == 0) return;
  Guard guard(lock);
  outsideAddr = addr;
}

void FirewallManager::setTCPPingResult(uint32_t id, uint8_t value) {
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

void FirewallManager::setStep(uint8_t value) {
  Guard guard(lock);
  step.store(value);
  stepTime = P2P::System::SystemTimer::gettimeofday();
}

size_t FirewallManager::pingTaskCount() {
  Guard guard(lock);
  return pingTasks.size();
}

}  // namespace Network
}  // namespace P2P
