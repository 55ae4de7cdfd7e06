#include "Private_Network/LinkManager.h"

#include <ace/Guard_T.h>
#include <ace/Log_Msg.h>

#include <algorithm>
#include <cstdint>
#include <iostream>

#include "Private_Network/NodeInformation.h"
#include "Private_Network/P2PPTCPLinkV5.h"
#include "Private_Network/P2PTCPLink.h"
#include "Private_Network/P2PUDPLinkV5.h"
#include "Private_Network/Slot.h"
#include "Private_System/ErrorCode.h"
#include "Private_System/MessageManager.h"
#include "Private_System/SystemTimer.h"
#include "Private_System/TimeElapsed.h"
#include "Private_System/ZVIdentity.h"
#include "platform/Utf.h"

namespace P2P {
namespace Network {

using P2P::System::ErrorCode;
using P2P::System::MessageManager;
using P2P::System::SystemTimer;

namespace {

typedef ACE_Guard<ACE_Recursive_Thread_Mutex> Guard;

const size_t kBuckets = 1024;

// The kinds this library holds; tests plug in theirs.
std::atomic<LinkManager::LinkMaker> g_makers[4] = {
    {nullptr}, {&P2PTCPLink::make}, {&P2PUDPLinkV5::make}, {&P2PPTCPLinkV5::make}};

// Test seam: the next table bind fails as an out-of-memory bind would.
std::atomic<bool> g_failNextBind{false};

unsigned int idOf(void* parameter) { return static_cast<unsigned int>(reinterpret_cast<uintptr_t>(parameter)); }

bool udpNibbleSet(unsigned char firewall) { return (firewall & 0xF0) != 0; }
unsigned char udpNibble(unsigned char firewall) { return static_cast<unsigned char>((firewall >> 4) & 0x0F); }

}  // namespace

void LinkManager::failNextTableBind() { g_failNextBind.store(true); }

LinkManager::LinkManager()
    : m_udpFirst(false),
      m_maxTCPLinks(-1),
      m_tcpLinks(0),
      m_otherLinks(0),
      m_healthCheck(true),
      m_uncovered(0),
      m_remaining(0),
      m_statTime(SystemTimer::gettimeofday()),
      m_shuttingDown(false),
      m_registered(false),
      m_passiveLinks(0) {
  m_table.open(kBuckets);
}

LinkManager::~LinkManager() {
  if (m_registered) fini();
  for (P2PLink* link : m_workList) link->release_ref();
  m_workList.clear();
  std::vector<P2PLink*> left;
  for (LinkMap::ITERATOR it = m_table.begin(); it != m_table.end(); ++it) left.push_back((*it).int_id_);
  m_table.unbind_all();
  for (P2PLink* link : left) link->release_ref();
}

LinkManager* LinkManager::instance() { return LinkManagerSingleton::getInstance(); }

void LinkManager::setLinkMaker(P2PLink::LINKTYPE type, LinkMaker maker) {
  if (type < P2PLink::LINK_TCP || type > P2PLink::LINK_PTCP) return;
  g_makers[type].store(maker);
}

P2PLink::LINKTYPE LinkManager::chooseLinkType(unsigned char localFirewall, unsigned char localNat,
                                              unsigned char peerFirewall, unsigned char peerNat) {
  if (!udpNibbleSet(localFirewall) && !udpNibbleSet(peerFirewall)) return P2PLink::LINK_UDP;
  if (udpNibble(localFirewall) == 1 && localNat == 6 && udpNibble(peerFirewall) == 0 &&
      (peerNat == 0 || peerNat == 2)) {
    return P2PLink::LINK_UDP;
  }
  return P2PLink::LINK_TCP;
}

// ---- Start and stop ----

int LinkManager::ini() {
  m_shuttingDown = false;
  MessageManager* mm = MessageManager::instance();
  if (mm != nullptr && !m_registered) {
    mm->registerHandler(this);
    m_registered = true;
  }
  post(CLOCK_MS, MSG_CLOCK, 0);
  return 1;
}

int LinkManager::fini() {
  m_shuttingDown = true;
  MessageManager* mm = MessageManager::instance();
  if (mm != nullptr && m_registered) {
    mm->deRegisterHandler(getMsgHandle());
    m_registered = false;
  }
  std::vector<P2PLink*> links;
  std::list<P2PLink*> work;
  {
    Guard guard(m_lock);
    for (LinkMap::ITERATOR it = m_table.begin(); it != m_table.end(); ++it) links.push_back((*it).int_id_);
    m_table.unbind_all();
    m_passivePerAddress.clear();
    m_passiveAddressOf.clear();
    m_passiveLinks = 0;
    work.swap(m_workList);
    m_remaining = 0;
    m_uncovered = 0;
  }
  for (P2PLink* link : work) link->release_ref();
  for (P2PLink* link : links) {
    link->close_tl();
    link->release_ref();
  }
  return 1;
}

// ---- Making links ----

P2PLink* LinkManager::factory(std::vector<Proto_Addr>& rs, P2PLink::LINKTYPE type, P2PLink::CREATEMODEL model,
                              TransportLayerCallBack* callBack) {
  if (type < P2PLink::LINK_TCP || type > P2PLink::LINK_PTCP) return nullptr;
  LinkMaker maker = g_makers[type].load();
  return maker != nullptr ? maker(rs, model, this, callBack) : nullptr;
}

P2PLink* LinkManager::startActive(P2PLink* link, NodeInformation& peer) {
  addLink(link);
  link->setPeerNode(peer);
  if (link->createLink() == -1) {
    link->close_tl();
    // Out of the table now, not only when the close message comes round.
    removeLink(link);
    link->release_ref();
    return nullptr;
  }
  return link;
}

P2PLink* LinkManager::createLink(std::vector<Proto_Addr>& rs, NodeInformation& peer, P2PLink::LINKTYPE type,
                                 TransportLayerCallBack* callBack) {
  if (m_shuttingDown) return nullptr;
  P2PLink* link = factory(rs, type, P2PLink::MODEL_ACTIVE, callBack);
  if (link == nullptr) return nullptr;
  return startActive(link, peer);
}

P2PLink* LinkManager::createLink(std::vector<Proto_Addr>& rs, NodeInformation& peer,
                                 TransportLayerCallBack* callBack, bool) {
  NodeInformation* local = NodeInformation::instance();
  const unsigned char localFirewall = local != nullptr ? local->getFirewallValue(rs) : 0xFF;
  const unsigned char localNat = local != nullptr ? local->getNATType(rs) : 0;
  P2PLink::LINKTYPE type = chooseLinkType(localFirewall, localNat, peer.getFirewallValue(rs), peer.getNATType(rs));
  return createLink(rs, peer, type, callBack);
}

P2PLink* LinkManager::createLink(std::vector<Proto_Addr>& rs, const ACE_INET_Addr& address, P2PLink::LINKTYPE type,
                                 unsigned char firewall, unsigned char natType, TransportLayerCallBack* callBack) {
  NodeInformation peer;
  peer.setRemoteIP(rs, address);
  peer.setLocalIP(address);
  peer.setFirewallValue(rs, firewall);
  peer.setNATType(rs, natType);
  const unsigned int port = address.get_port_number();
  if (type == P2PLink::LINK_TCP) {
    peer.setRemoteTCPPort(rs, port);
    peer.setLocalTCPPort(port);
  } else {
    peer.setRemoteUDPPort(rs, port);
    peer.setLocalUDPPort(port);
  }
  return createLink(rs, peer, type, callBack);
}

P2PLink* LinkManager::createLink(std::vector<Proto_Addr>& rs, TransportLayer* transport,
                                 TransportLayerCallBack* callBack) {
  if (m_shuttingDown) return nullptr;
  P2PLink* link = factory(rs, P2PLink::LINK_TCP, P2PLink::MODEL_ACTIVE, callBack);
  if (link == nullptr) return nullptr;
  addLink(link);
  // A failed attach leaves the link in STATE_INIT; the caller closes it.
  P2PTCPLink* tcp = dynamic_cast<P2PTCPLink*>(link);
  if (tcp != nullptr) tcp->setTCPHandler(transport);
  return link;
}

P2PLink* LinkManager::createPassiveLink(std::vector<Proto_Addr>& rs, unsigned int peerLinkID,
                                        TransportLayer* transport, ACE_INET_Addr* address, P2PLink::LINKTYPE type,
                                        unsigned char firewall, unsigned char natType, int peerSlot) {
  if (m_shuttingDown) return nullptr;
  ACE_INET_Addr peer;
  if (address != nullptr) peer = *address;
  const uint32_t ip = peer.get_ip_address();
  {
    // The place is taken before the link is made, so parallel requests cannot overrun it.
    Guard guard(m_lock);
    int& fromAddress = m_passivePerAddress[ip];
    if (fromAddress >= PASSIVE_LINKS_PER_ADDRESS || m_passiveLinks >= PASSIVE_LINKS_MAX) {
      if (fromAddress == 0) m_passivePerAddress.erase(ip);
      ErrorCode::setLastErrorCode(ErrorCode::TYPE_NETWORK, 168);
      return nullptr;
    }
    ++fromAddress;
    ++m_passiveLinks;
  }
  P2PLink* link = factory(rs, type, P2PLink::MODEL_PASSIVE, nullptr);
  if (link == nullptr) {
    Guard guard(m_lock);
    releasePassive(ip);
    return nullptr;
  }
  // A send at NORMAL goes to the peer's address and slot: both are the link's before anyone can see it.
  link->setPeerAddress(peer);
  if (peerSlot >= 0) {
    Slot* slot = dynamic_cast<Slot*>(link);
    if (slot != nullptr) slot->setPeerSlotNumber(peerSlot);
  }
  int rc = -1;
  {
    // In the table before the link can report NORMAL, so that a lookup at that moment finds it; the
    // lock keeps other threads' lookups out until the passive step has written the peer's facts.
    Guard guard(m_lock);
    addLink(link);
    P2PLink* registered = nullptr;
    if (m_table.find(link->getIdentity(), registered) == 0 && registered == link) {
      m_passiveAddressOf[link->getIdentity()] = ip;
    } else {
      releasePassive(ip);  // never removed from the table, so never given back there
    }
    rc = link->createPassiveLink(peerLinkID, transport, peer, firewall, natType);
  }
  if (rc == -1) {
    link->close_tl();
    removeLink(link);
    link->release_ref();
    return nullptr;
  }
  return link;
}

void LinkManager::releasePassive(uint32_t ip) {
  auto it = m_passivePerAddress.find(ip);
  if (it != m_passivePerAddress.end() && --it->second <= 0) m_passivePerAddress.erase(it);
  if (m_passiveLinks > 0) --m_passiveLinks;
}

int LinkManager::getPassiveLinkCount() {
  Guard guard(m_lock);
  return m_passiveLinks;
}

// ---- The table ----

void LinkManager::addLink(P2PLink* link) {
  Guard guard(m_lock);
  P2PLink* existing = nullptr;
  if (m_table.find(link->getIdentity(), existing) == 0) return;
  const bool failBind = g_failNextBind.exchange(false);
  if (failBind || m_table.bind(link->getIdentity(), link) != 0) {
    ACE_ERROR((LM_ERROR, "[LinkManager::addLink]Adding Link is failed : %d\n", static_cast<int>(link->getIdentity())));
    // Not in the table: nobody would ever drop a reference taken for it.
    return;
  }
  link->addref();
  if (link->getLinkType() == P2PLink::LINK_TCP) {
    ++m_tcpLinks;
  } else {
    ++m_otherLinks;
  }
}

void LinkManager::removeLink(P2PLink* link) {
  {
    Guard guard(m_lock);
    if (m_table.unbind(link->getIdentity()) != 0) return;
    auto passive = m_passiveAddressOf.find(link->getIdentity());
    if (passive != m_passiveAddressOf.end()) {
      releasePassive(passive->second);
      m_passiveAddressOf.erase(passive);
    }
    if (link->getLinkType() == P2PLink::LINK_TCP) {
      --m_tcpLinks;
    } else {
      --m_otherLinks;
    }
  }
  // After the lock: the last reference may go here, and a dying link waits
  // for its own message handling, which may be inside this manager.
  link->release_ref();
}

P2PLink* LinkManager::findLink(unsigned int id, bool byPeer, ACE_INET_Addr* address) {
  Guard guard(m_lock);
  if (!byPeer) {
    P2PLink* link = nullptr;
    if (m_table.find(id, link) != 0 || link == nullptr) return nullptr;
    link->addref();
    return link;
  }
  if (address == nullptr) return nullptr;
  for (LinkMap::ITERATOR it = m_table.begin(); it != m_table.end(); ++it) {
    P2PLink* link = (*it).int_id_;
    if (link->getPeerLinkIdentity() == id && link->getPeerAddress() == *address) {
      link->addref();
      return link;
    }
  }
  return nullptr;
}

void LinkManager::closeLink(unsigned int id) { post(0, MSG_CLOSE_LINK, id); }

void LinkManager::getSomeLink(unsigned char max, LinkMap& out) {
  Guard guard(m_lock);
  for (LinkMap::ITERATOR it = m_table.begin(); it != m_table.end(); ++it) {
    P2PLink* link = (*it).int_id_;
    if (out.bind((*it).ext_id_, link) == 0) link->addref();
    if (out.current_size() >= max) break;
  }
}

void LinkManager::getLinkByID(const std::vector<unsigned int>& ids, LinkMap& out) {
  Guard guard(m_lock);
  for (unsigned int id : ids) {
    P2PLink* link = nullptr;
    if (m_table.find(id, link) != 0 || link == nullptr) continue;
    if (out.bind(id, link) == 0) link->addref();
  }
}

void LinkManager::getSomeLinkID(unsigned char max, std::vector<unsigned int>& ids) {
  Guard guard(m_lock);
  for (LinkMap::ITERATOR it = m_table.begin(); it != m_table.end(); ++it) {
    ids.push_back((*it).ext_id_);
    if (ids.size() >= max) break;
  }
}

void LinkManager::linkInfo() {
  ACE_Guard<ACE_Recursive_Thread_Mutex> console(*P2P::System::SysCoutLock::instance());
  Guard guard(m_lock);
  std::cout << "Total Link:" << m_table.current_size() << std::endl;
  for (LinkMap::ITERATOR it = m_table.begin(); it != m_table.end(); ++it) {
    P2PLink* link = (*it).int_id_;
    // No wide stream: the wide part goes out as UTF-8 on the same stream.
    std::cout << "Link ID:" << link->getIdentity() << " - " << link->getPeerLinkIdentity() << " "
              << zv::platform::toUtf8(link->debugString()) << std::endl;
  }
}

int LinkManager::getAvailableTCPLink() {
  Guard guard(m_lock);
  if (m_maxTCPLinks == -1) return -1;
  if (m_tcpLinks >= m_maxTCPLinks) return 0;
  return m_maxTCPLinks - m_tcpLinks;
}

void LinkManager::setPT(unsigned int pt) {
  Guard guard(m_lock);
  m_maxTCPLinks = MAX_TCP_LINKS;
  m_udpFirst = pt == 2;
}

// ---- Messages ----

void LinkManager::post(unsigned int delay, unsigned int type, unsigned int parameter) {
  MessageManager* mm = MessageManager::instance();
  if (mm == nullptr) return;
  void* p = reinterpret_cast<void*>(static_cast<uintptr_t>(parameter));
  if (delay == 0) {
    mm->postMessage(getMsgHandle(), type, p);
  } else {
    mm->postDelay(getMsgHandle(), delay, type, p, false);
  }
}

void LinkManager::onMessage(P2P::System::Message* msg) {
  if (msg == nullptr) return;
  switch (msg->type) {
    case MSG_LINK_CLOSED:
      onLinkClose(idOf(msg->parameter));
      break;
    case MSG_CLOCK:
      onClock();
      break;
    case MSG_BATCH:
      onLinkSvc();
      break;
    case MSG_CLOSE_LINK:
      onCloseRequest(idOf(msg->parameter));
      break;
    default:
      break;
  }
}

void LinkManager::takeBatch(std::list<P2PLink*>& batch, bool fromClock) {
  while (batch.size() < BATCH_LINKS && !m_workList.empty()) {
    batch.push_back(m_workList.front());
    m_workList.pop_front();
    --m_remaining;
    if (fromClock && m_uncovered > 0) --m_uncovered;
  }
}

void LinkManager::runBatch(std::list<P2PLink*>& batch) {
  for (P2PLink* link : batch) {
    link->svc();
    if (link->getConState() == TransportLayer::STATE_CLOSED) link->close_tl();
    link->release_ref();
  }
  batch.clear();
}

void LinkManager::onClock() {
  std::list<P2PLink*> batch;
  {
    Guard guard(m_lock);
    if (m_remaining == 0) {
      for (LinkMap::ITERATOR it = m_table.begin(); it != m_table.end(); ++it) {
        P2PLink* link = (*it).int_id_;
        link->addref();
        m_workList.push_back(link);
      }
      m_remaining = static_cast<int>(m_workList.size());
      m_uncovered = m_remaining;
    }
    takeBatch(batch, true);
    int q = m_uncovered / static_cast<int>(BATCH_LINKS);
    if (q >= 2) {
      const int posts = std::min(q, static_cast<int>(MAX_BATCH_POSTS));
      for (int i = 0; i < posts; ++i) {
        post(0, MSG_BATCH, 0);
        m_uncovered = std::max(0, m_uncovered - static_cast<int>(BATCH_LINKS));
        --q;
      }
    }
    unsigned int delay = CLOCK_MS;
    if (q > 0 || (!m_workList.empty() && m_workList.size() < BATCH_LINKS)) delay = CLOCK_SHORT_MS;
    post(delay, MSG_CLOCK, 0);
  }
  runBatch(batch);
  statistics();
}

void LinkManager::onLinkSvc() {
  std::list<P2PLink*> batch;
  {
    Guard guard(m_lock);
    if (m_remaining == 0) return;
    takeBatch(batch, false);
  }
  runBatch(batch);
}

void LinkManager::onLinkClose(unsigned int id) {
  P2PLink* link = findLink(id, false, nullptr);
  if (link == nullptr) return;
  removeLink(link);
  link->release_ref();
}

void LinkManager::onCloseRequest(unsigned int id) {
  P2PLink* link = findLink(id, false, nullptr);
  if (link == nullptr) return;
  link->close_tl();
  link->release_ref();
}

void LinkManager::statistics() {
  const ACE_Time_Value now = SystemTimer::gettimeofday();
  Guard guard(m_lock);
  if (!P2P::System::isTimeElapsedAt(now, m_statTime, STATISTICS_MS)) return;
  for (LinkMap::ITERATOR it = m_table.begin(); it != m_table.end(); ++it) (*it).int_id_->markReported();
  if (now != m_statTime) m_statTime = now;
}

}  // namespace Network
}  // namespace P2P
