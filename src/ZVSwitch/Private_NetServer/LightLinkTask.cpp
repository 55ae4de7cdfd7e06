/*
 * Watches two lists of links, active ones created here and passive ones handed in, by comparing
 * their states in run with those last noted. addLink fills both lists; run sends a confirm command
 * over an active link that has newly connected and reports closed links of either list to the
 * owner. One mutex guards the lists, the known addresses and rsList, and run does its sending and
 * its calls to the owner outside it. An entry holds one link reference, which must be released
 * when the entry goes.
 */
#include "Private_NetServer/LightLinkTask.h"

#include <ace/Guard_T.h>
#include <ace/INET_Addr.h>
#include <ace/Log_Msg.h>

#include <new>

#include "Private_NetServer/ServNetworkController.h"
#include "Private_NetServer/cmd/CmdConfirmLink.h"
#include "Private_Network/Cmd/CommandManager.h"
#include "Private_Network/LinkManager.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/P2PLink.h"
#include "Private_Network/TransportLayer.h"
#include "platform/Clock.h"

namespace P2P {
namespace NetServer {

using P2P::Network::P2PLink;
using P2P::Network::Proto_Addr;
using P2P::Network::TransportLayer;

namespace {
// Narrowed to uint8_t, the type to which watch casts a link's state before it compares.
const uint8_t kConnected = TransportLayer::STATE_CONNECTED;
const uint8_t kClosed = TransportLayer::STATE_CLOSED;
}  // namespace

LightLinkTask::LightLinkTask(Owner* owner) : owner(owner), lastRun(0) {}

LightLinkTask::~LightLinkTask() {
  ACE_Guard<ACE_Thread_Mutex> guard(lock);
  // Gives back the references of entries still listed; after stop both lists are empty.
  for (Entry& e : activeLinks) e.link->release_ref();
  for (Entry& e : passiveLinks) e.link->release_ref();
}

int LightLinkTask::start(const std::vector<Proto_Addr>& rs) {
  {
    ACE_Guard<ACE_Thread_Mutex> guard(lock);
    rsList = rs;
    // 1 means that entries from before are still there: the task is not handed to the controller
    // again, but rsList has already been replaced.
    if (!activeLinks.empty() || !passiveLinks.empty() || !linkedAddrs.empty()) return 1;
  }
  ServNetworkController* controller = ServNetworkController::instance();
  return controller != nullptr ? controller->startTask(this) : -1;
}

void LightLinkTask::stop() {
  ServNetworkController* controller = ServNetworkController::instance();
  if (controller != nullptr) controller->stopTask(this);
  std::list<Entry> active, passive;
  {
    ACE_Guard<ACE_Thread_Mutex> guard(lock);
    linkedAddrs.clear();
    // Swapping empties the members at once and hands their references to the local lists.
    active.swap(activeLinks);
    passive.swap(passiveLinks);
  }
  // Released outside the lock: the last release may run the link's close.
  for (Entry& e : active) e.link->release_ref();
  for (Entry& e : passive) e.link->release_ref();
}

int LightLinkTask::addActiveLink(const Proto_Addr& address) {
  const int result = addLink(activeLinks, address, nullptr);
  if (result == -1)
    ACE_ERROR((LM_ERROR, "DC->DC, addr:%C, already created/added", address.getAddrStr()));
  else if (result < 0)
    ACE_ERROR((LM_ERROR, "DC->DC, addr:%C, link create error", address.getAddrStr()));
  return result < 0 ? -1 : 0;
}

int LightLinkTask::addPassiveLink(P2PLink* link, const Proto_Addr& address) {
  // Read with a null check because addLink refuses a null link only later; the log then shows 0.
  const unsigned int id = link != nullptr ? link->getIdentity() : 0;
  const int result = addLink(passiveLinks, address, link);
  if (result == -1)
    ACE_ERROR((LM_ERROR, "DC->DC, addr:%C, already created/added, linkID:%u", address.getAddrStr(), id));
  else if (result == -2)
    ACE_ERROR((LM_ERROR, "DC->DC, addr:%C, passive link:%u is not existed", address.getAddrStr(), id));
  else if (result == -3)
    ACE_ERROR((LM_ERROR, "DC->DC, addr:%C, passive link:%u is not connected", address.getAddrStr(), id));
  return result < 0 ? -1 : 0;
}

// -1 known address, -2 no link, -3 a passive link not connected; else 0.
int LightLinkTask::addLink(std::list<Entry>& to, const Proto_Addr& address, P2PLink* given) {
  std::vector<Proto_Addr> rs;
  {
    ACE_Guard<ACE_Thread_Mutex> guard(lock);
    if (linkedAddrs.count(address) != 0) return -1;
    // Copied so that createLink can run without the lock.
    rs = rsList;
  }
  Entry entry{nullptr, address, 0};
  // The list passed in, not given, decides between taking a link over and creating one.
  if (&to == &passiveLinks) {
    if (given == nullptr) return -2;
    if (given->getConState() != TransportLayer::STATE_CONNECTED) return -3;
    // The entry takes a reference of its own; the caller's is left alone.
    given->addref();
    entry.link = given;
    // Noted as connected from the start, so watch acts on later changes only.
    entry.state = kConnected;
  } else {
    ACE_INET_Addr udp(address.getUDPPort(), address.getIntIP());
    P2P::Network::LinkManager* links = P2P::Network::LinkManager::instance();
    entry.link = links != nullptr ? links->createLink(rs, udp, P2PLink::LINK_PTCP, 0, 0, nullptr) : nullptr;
    if (entry.link == nullptr) return -2;
  }
  // Created outside the lock: a second add of the address in between adds a
  // second entry, and both are watched.
  ACE_Guard<ACE_Thread_Mutex> guard(lock);
  to.push_back(entry);
  linkedAddrs.insert(address);
  return 0;
}

void LightLinkTask::watch(std::list<Entry>& list, std::vector<P2PLink*>& closed, std::vector<P2PLink*>* connected) {
  // The caller must hold the lock, since entries and addresses are erased here.
  for (auto it = list.begin(); it != list.end();) {
    const uint8_t state = static_cast<uint8_t>(it->link->getConState());
    if (state == it->state) {
      ++it;
      continue;
    }
    if (state == kClosed) {
      // Its reference goes with closed, released outside the lock.
      closed.push_back(it->link);
      // The address can be added again from now on.
      linkedAddrs.erase(it->address);
      it = list.erase(it);
      continue;
    }
    // A passive link's other changes are only noted.
    it->state = state;
    if (state == kConnected && connected != nullptr) {
      // A second reference keeps the link alive after the lock is left, when stop may release the
      // entry's; run gives it back after confirm.
      it->link->addref();
      connected->push_back(it->link);
    }
    ++it;
  }
}

void LightLinkTask::confirm(P2PLink* link) {
  CmdConfirmLink* command = new (std::nothrow) CmdConfirmLink();
  if (command == nullptr) return;
  P2P::Network::CommandManager* commands = P2P::Network::CommandManager::instance();
  std::vector<Proto_Addr> rs;
  {
    // Takes the lock itself, and ACE_Thread_Mutex is not recursive, so confirm must be called
    // without it.
    ACE_Guard<ACE_Thread_Mutex> guard(lock);
    rs = rsList;
  }
  command->setRequestID(commands->increase());
  command->setDCAddr(P2P::Network::NodeInformation::instance()->getRemoteAddr(rs));
  const std::string uuid = owner != nullptr ? owner->getSourceUUID() : std::string();
  command->setSourceUUID(uuid.c_str());
  commands->sendCommand(command, link, nullptr);
  command->release();
}

void LightLinkTask::dropClosed(std::vector<P2PLink*>& closed) {
  for (P2PLink* link : closed) {
    // Read before the release, which may be the last one and end the link.
    const unsigned int id = link->getIdentity();
    link->release_ref();
    if (owner != nullptr) owner->dropLinkedDC(id);
  }
}

int LightLinkTask::run() {
  const uint64_t now = zv::platform::monotonicMs();
  // 1 reports a skipped pass, 0 a finished one. lastRun moves only for a pass that runs.
  if (now - lastRun <= RUN_INTERVAL_MS) return 1;
  lastRun = now;

  std::vector<P2PLink*> closed;
  std::vector<P2PLink*> connected;
  {
    ACE_Guard<ACE_Thread_Mutex> guard(lock);
    watch(activeLinks, closed, &connected);
  }
  dropClosed(closed);
  for (P2PLink* link : connected) {
    confirm(link);
    link->release_ref();
  }

  // dropClosed leaves the released pointers in the vector; without this the second call would
  // release them again.
  closed.clear();
  {
    ACE_Guard<ACE_Thread_Mutex> guard(lock);
    // Null, because passive links are not confirmed from this side.
    watch(passiveLinks, closed, nullptr);
  }
  dropClosed(closed);
  return 0;
}

}  // namespace NetServer
}  // namespace P2P
