#include "Private_Network/FirewallManagerHandler.h"

#include <ace/Guard_T.h>

#include <set>

#include "Private_Network/FirewallManager.h"
#include "Private_Network/NetworkController.h"
#include "Private_Network/NodeInformation.h"
#include "Private_System/SystemTimer.h"

namespace P2P {
namespace Network {

using P2P::System::SystemTimer;

namespace {
typedef ACE_Guard<ACE_Recursive_Thread_Mutex> Guard;
}  // namespace

FirewallManagerHandler::FirewallManagerHandler() : timerId(-1), stopped(false) { SystemTimer::instance(); }

FirewallManagerHandler::~FirewallManagerHandler() {
  if (timerId != -1) {
    SystemTimer* timer = SystemTimer::instance();
    if (timer != nullptr) timer->cancel(timerId);
    timerId = -1;
  }
  Guard guard(lock);
  for (auto& entry : probers) delete entry.second;
  probers.clear();
  for (FirewallManager* prober : retired) delete prober;
  retired.clear();
}

FirewallManagerHandler* FirewallManagerHandler::instance() { return FirewallManagerHandlerSingleton::getInstance(); }

int FirewallManagerHandler::ini() {
  Guard guard(lock);
  stopped.store(false);
  if (timerId != -1) return 1;
  SystemTimer* timer = SystemTimer::instance();
  if (timer == nullptr) return -1;
  timerId = timer->schedule(this, nullptr, SystemTimer::gettimeofday(), ACE_Time_Value(0, TICK_USEC));
  return timerId == -1 ? -1 : 1;
}

void FirewallManagerHandler::fini() {
  stopped.store(true);
  {
    // A tick under way ends first; later ones see stopped.
    ACE_Guard<ACE_Thread_Mutex> wait(tickLock);
  }
  long id = -1;
  {
    Guard guard(lock);
    for (auto& entry : probers) entry.second->fini();
    id = timerId;
    timerId = -1;
  }
  // Cancelled outside our lock: the timer thread holds the heap's lock
  // while it calls handle_timeout, which takes ours.
  if (id != -1) {
    SystemTimer* timer = SystemTimer::instance();
    if (timer != nullptr) timer->cancel(id);
  }
}

int FirewallManagerHandler::handle_timeout(const ACE_Time_Value&, const void*) {
  if (stopped.load()) return 0;
  ACE_Guard<ACE_Thread_Mutex> running(tickLock);
  if (stopped.load()) return 0;
  std::set<std::string> ticked;
  NetworkController* controller = NetworkController::instance();
  if (controller != nullptr) {
    std::list<std::vector<Proto_Addr> > lists;
    controller->getAllRS(lists);
    for (const std::vector<Proto_Addr>& rs : lists) {
      FirewallManager* prober = getFirewallManager(rs, true);
      if (prober == nullptr) continue;
      prober->tick();
      ticked.insert(rsVecToKey(rs));
    }
  }
  Guard guard(lock);
  for (auto& entry : probers) {
    if (ticked.count(entry.first) == 0) entry.second->tick();
  }
  return 0;
}

FirewallManager* FirewallManagerHandler::getFirewallManager(const std::vector<Proto_Addr>& rsList, bool startDirect,
                                                            bool create) {
  if (rsList.empty()) return nullptr;
  const std::string key = rsVecToKey(rsList);
  Guard guard(lock);
  auto found = probers.find(key);
  if (found != probers.end()) {
    NodeInformation* node = NodeInformation::instance();
    if (node != nullptr && !node->isRemoteAddrSaved(rsList)) {
      if (startDirect) found->second->startDirectTest();
      found->second->setStep(FirewallManager::STEP_NEW);
    }
    return found->second;
  }
  if (!create) return nullptr;
  FirewallManager* prober = new FirewallManager(rsList);
  prober->ini(startDirect);
  probers[key] = prober;
  return prober;
}

void FirewallManagerHandler::remoteIPChanged(const std::vector<Proto_Addr>& rsList) {
  if (rsList.empty()) return;
  const std::string key = rsVecToKey(rsList);
  Guard guard(lock);
  auto found = probers.find(key);
  if (found != probers.end()) {
    if (found->second->isBusy()) return;
    found->second->fini();
    retired.push_back(found->second);
    probers.erase(found);
  }
  FirewallManager* prober = new FirewallManager(rsList);
  prober->ini(false);
  probers[key] = prober;
}

}  // namespace Network
}  // namespace P2P
