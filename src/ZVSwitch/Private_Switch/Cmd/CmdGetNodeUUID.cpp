/*
 * Asks peers for their node uuid and caches the replies by address. getPeerUUID does not wait: it
 * returns a cached uuid or an empty string, and in the second case may send a question whose reply
 * reaches the cache through do_response and savePeerUUID, for a later call to find. Questions go
 * directly to the peer at first and over existing links through CmdRelayNodeUUID once the peer has
 * stayed silent for long. The cache maps and the sender pointer share one lock, which is not held
 * while sending.
 */
#include "Private_Switch/Cmd/CmdGetNodeUUID.h"

#include <ace/Guard_T.h>
#include <ace/Log_Msg.h>

#include <list>
#include <map>

#include "Private_Network/Cmd/CmdSmartPt.h"
#include "Private_Network/Cmd/CommandManager.h"
#include "Private_Network/LinkManager.h"
#include "Private_Network/NetworkController.h"
#include "Private_Network/NetworkUtil.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/P2PLink.h"
#include "Private_Network/ProtoAny.h"
#include "Private_Switch/Cmd/CmdRelayNodeUUID.h"
#include "Private_Switch/Cmd/SwitchCmdField.h"
#include "Private_Switch/Ground/SwitchServices.h"
#include "Private_Switch/SourceController/ConnLinkManager.h"
#include "Private_Switch/SourceController/FloodSPManager.h"
#include "Private_System/P2P_Singleton.h"
#include "Private_System/SystemTimer.h"
#include "Private_System/TimeElapsed.h"

namespace P2P {
namespace Switch {

using P2P::Network::NodeInformation;
using P2P::Network::ProtoAny;
using P2P::Network::Proto_Addr;

namespace {

const unsigned int kAskAgainMs = 7000;
const unsigned int kRelayAfterMs = 15000;
// fixPoSLinks stops collecting once it has more than one link, which fits this limit of two;
// raising it means changing that test too.
const size_t kRelayLinks = 2;

void rootServers(std::vector<Proto_Addr>& out) {
  out.clear();
  P2P::Network::NetworkController* network = P2P::Network::NetworkController::instance();
  if (network != nullptr) network->getRsRdcManager()->getAllRS(true, out);
}

typedef P2P::System::P2P_Singleton<CdsPeerUuidManager, ACE_Recursive_Thread_Mutex> CdsPeerUuidManagerSingleton;

}  // namespace

CmdGetNodeUUID::CmdGetNodeUUID() : CmdGetNodeUUID(153) {}

CmdGetNodeUUID::CmdGetNodeUUID(uint16_t id) {
  setCommandID(P2P::Network::CMD_PRE_SWITCH, id);
  setType(TYPE_REQUEST);
}

CmdGetNodeUUID::~CmdGetNodeUUID() {}

void CmdGetNodeUUID::setNodeUUID(const char* uuid) { getProtoTable().setField(60001, new ProtoAny(uuid, true)); }

std::string CmdGetNodeUUID::getNodeUUID() { return SwitchCmdField::getText(getProtoTable(), 60001); }

// Stays in the object and is not put into the field table, so it is not sent as a field.
// do_response needs it as the key under which the answer is cached.
void CmdGetNodeUUID::setDestAddr(const P2P::Network::Proto_Addr& addr) { m_destAddr = addr; }

void CmdGetNodeUUID::setNodeAddr(const P2P::Network::Proto_Addr& addr) {
  getProtoTable().setField(60008, new ProtoAny(addr));
}

P2P::Network::Proto_Addr CmdGetNodeUUID::getNodeAddr() { return SwitchCmdField::getAddr(getProtoTable(), 60008); }

int CmdGetNodeUUID::do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) {
  // Askers above this protocol version may introduce themselves, which saves asking them back. The
  // answer below is sent in any case, whatever happens to the declared address.
  if (getProtoVer() > 2011) {
    const Proto_Addr declared = getNodeAddr();
    const std::string uuid = getNodeUUID();
    const ACE_INET_Addr from = SwitchCmdField::requesterOf(transport, addr);
    if (declared.getIntIP() != 0 && !uuid.empty()) {
      // The uuid is cached only if the declared IP is the one the request came from, so a node
      // cannot fill in an entry for a different IP. Ports are not compared.
      if (declared.getIntIP() == from.get_ip_address()) {
        CdsPeerUuidManager::instance()->savePeerUUID(declared, uuid);
      } else {
        ACE_DEBUG((LM_DEBUG, "[CmdGetNodeUUID::do_request]declared address %C is not the sender %C\n",
                   SwitchCmdField::ipPort(declared.getUDPAddr()).c_str(), SwitchCmdField::ipPort(from).c_str()));
      }
    }
  }
  CmdGetNodeUUID* answer = new CmdGetNodeUUID();
  answer->setType(TYPE_RESPONSE);
  answer->setNodeUUID(NodeInformation::instance()->getUUID_cstr());
  return SwitchCmdField::sendAnswer(answer, getRequestID(), transport, addr);
}

int CmdGetNodeUUID::do_response(P2P::Network::Command* answer, P2P::Network::TransportLayer* transport,
                                ACE_INET_Addr* addr) {
  CmdCodedBase::do_response(answer, transport, addr);
  CmdGetNodeUUID* got = dynamic_cast<CmdGetNodeUUID*>(answer);
  const std::string uuid = got != nullptr ? got->getNodeUUID() : std::string();
  // An empty uuid counts as a failure. If it were cached, getPeerUUID would return it as known and
  // stop asking.
  if (got == nullptr || uuid.empty()) {
    setResponseState(3);
    return -1;
  }
  CdsPeerUuidManager::instance()->savePeerUUID(getDestAddr(), uuid);
  setResponseState(2);
  return 0;
}

// ---- the cache -----------------------------------------------------------------

void CdsPeerUuidManager::Sender::fixPoSLinks(std::vector<uint32_t>& out) {
  std::list<std::string> sources;
  FloodSPManager::instance()->getAllSPUUID(sources);
  // Keyed by link id, so a link shared by several sources is listed once.
  std::map<uint32_t, uint8_t> links;
  for (const std::string& uuid : sources) {
    ConnLinkManager::instance()->getAllCmdFixPoSLink(uuid.c_str(), links);
    if (links.size() > 1) break;
  }
  for (const auto& entry : links) out.push_back(entry.first);
}

// Takes over the caller's reference to cmd and releases it on both paths, so the caller must not
// touch cmd afterwards, even when the result is false.
bool CdsPeerUuidManager::Sender::sendOnLink(uint32_t linkId, P2P::Network::Command* cmd) {
  P2P::Network::LinkManager* manager = P2P::Network::LinkManager::instance();
  P2P::Network::P2PLink* link = manager != nullptr ? manager->findLink(linkId, false, nullptr) : nullptr;
  if (link == nullptr) {
    cmd->release();
    return false;
  }
  P2P::Network::CommandManager* commands = P2P::Network::CommandManager::instance();
  cmd->setRequestID(commands->increase());
  const bool sent = commands->sendCommand(cmd, link, nullptr) >= 0;
  cmd->release();
  // Gives back the reference that came with findLink, and only after sendCommand is done with the
  // link.
  link->release_ref();
  return sent;
}

void CdsPeerUuidManager::Sender::sendTo(const Proto_Addr& addr, P2P::Network::Command* cmd) {
  std::vector<Proto_Addr> rs;
  rootServers(rs);
  // With UDP blocked the question goes to the peer's TCP address through the queue; otherwise it
  // is sent straight away.
  if (NodeInformation::instance()->hasUDPFirewall(rs)) {
    // The queue takes our reference and sends once TCP connects.
    SwitchServices* controller = switchServices();
    if (controller == nullptr) {
      cmd->release();
      return;
    }
    controller->addAsyncCmdInMap(rs, addr.getTCPAddr(), false, cmd);
    return;
  }
  P2P::Network::CmdSmartPt held(cmd);
  P2P::Network::NetworkUtil::sendRequestCmd(rs, held, addr, 0, 0, 0, nullptr);
}

CdsPeerUuidManager::CdsPeerUuidManager() : m_sender(&m_realSender) {}

CdsPeerUuidManager::~CdsPeerUuidManager() {}

CdsPeerUuidManager* CdsPeerUuidManager::instance() { return CdsPeerUuidManagerSingleton::getInstance(); }

// With questions at 0, 5, 8 and 16 seconds and no reply, the first goes directly, the second sends
// nothing, the third goes directly again, and the fourth tries the relay, as 16 seconds have
// passed since the first.
std::string CdsPeerUuidManager::getPeerUUID(const Proto_Addr& addr) {
  bool relay = false;
  Sender* sender = nullptr;
  {
    ACE_Guard<ACE_Recursive_Thread_Mutex> guard(m_lock);
    auto known = m_uuids.find(addr);
    if (known != m_uuids.end()) return known->second;
    auto last = m_lastAsked.find(addr);
    if (last != m_lastAsked.end() && !P2P::System::isTimeElapsed(last->second, kAskAgainMs)) return std::string();
    auto first = m_firstAsked.find(addr);
    relay = first != m_firstAsked.end() && P2P::System::isTimeElapsed(first->second, kRelayAfterMs);
    // Marked before sending: the question is decided here, and the send
    // runs without the lock so a stalled transport blocks no other asker.
    const ACE_Time_Value now = P2P::System::SystemTimer::gettimeofday();
    m_lastAsked[addr] = now;
    // Set once and kept through repeated questions, so the relay delay runs from the first one;
    // only savePeerUUID or clearForTesting resets it.
    if (first == m_firstAsked.end()) m_firstAsked[addr] = now;
    // Copied under the lock because setSenderForTesting may swap it. A sender that is replaced
    // must outlive the calls already using it.
    sender = m_sender;
  }

  std::vector<Proto_Addr> rs;
  rootServers(rs);
  NodeInformation* local = NodeInformation::instance();
  const Proto_Addr outside = local->getRemoteAddr(rs);
  size_t relayed = 0;
  if (relay) {
    std::vector<uint32_t> links;
    sender->fixPoSLinks(links);
    for (uint32_t id : links) {
      if (relayed >= kRelayLinks) break;
      CmdRelayNodeUUID* ask = new CmdRelayNodeUUID();
      ask->setDestAddr(addr);
      ask->setTargetAddr(addr.getUDPAddr());
      ask->setForwarded(false);
      ask->setNodeAddr(outside);
      ask->setNodeUUID(local->getUUID_cstr());
      // Only a link that accepted the command counts, so a failed send lets the next link have its
      // turn.
      if (sender->sendOnLink(id, ask)) ++relayed;
    }
  }
  // Covers both a relay that is not due yet and one that no link accepted.
  if (relayed == 0) {
    CmdGetNodeUUID* ask = new CmdGetNodeUUID();
    ask->setDestAddr(addr);
    ask->setNodeAddr(outside);
    ask->setNodeUUID(local->getUUID_cstr());
    sender->sendTo(addr, ask);
  }
  return std::string();
}

void CdsPeerUuidManager::savePeerUUID(const Proto_Addr& addr, const std::string& uuid) {
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(m_lock);
  // The old entry is erased first because assigning through an existing key would keep the old key
  // object. Dropping both times also ends the waiting periods for this address.
  m_uuids.erase(addr);
  m_lastAsked.erase(addr);
  m_firstAsked.erase(addr);
  m_uuids[addr] = uuid;
}

void CdsPeerUuidManager::setSenderForTesting(Sender* sender) {
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(m_lock);
  // Null brings back the built-in sender. The pointer is only stored, so the caller keeps
  // ownership.
  m_sender = sender != nullptr ? sender : &m_realSender;
}

void CdsPeerUuidManager::clearForTesting() {
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(m_lock);
  m_uuids.clear();
  m_lastAsked.clear();
  m_firstAsked.clear();
}

}  // namespace Switch
}  // namespace P2P
