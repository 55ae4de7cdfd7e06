/*
 * Builds and maintains the peer connections of one source point. Outside calls queue events, and
 * tick drains them before it moves each try from command link to data links to the CmdCreateAC
 * request, starts new tries and answers other clients. On periods of their own it also asks for
 * candidates, checks them and chooses partners. eventLock_ guards the events, wanted counts and
 * stop flag, and tryLock_ guards the tries; the two are not held together. attachPeer enters
 * finished links in the registries, and its event retires the matching try without closing them.
 */
#include "Private_Switch/DistControl/DistConnection.h"

#include <ace/Guard_T.h>
#include <ace/Log_Msg.h>
#include <ace/Message_Block.h>

#include <algorithm>

#include "Private_Network/Cmd/CmdSmartPt.h"
#include "Private_Network/Cmd/CommandManager.h"
#include "Private_Network/LinkManager.h"
#include "Private_Network/NetworkUtil.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/P2PLink.h"
#include "Private_SecurityController/SCClient.h"
#include "Private_Switch/Cmd/CmdAddTCPAC.h"
#include "Private_Switch/Cmd/CmdCheckOC.h"
#include "Private_Switch/Cmd/CmdCreateAC.h"
#include "Private_Switch/Cmd/CmdGetOC.h"
#include "Private_Switch/Cmd/CmdPeerTry.h"
#include "Private_Switch/Ground/MiscInterface.h"
#include "Private_Switch/Ground/SwitchServices.h"
#include "Private_Switch/SourceController/ConnLinkManager.h"
#include "Private_Switch/SourceController/Connector.h"
#include "Private_Switch/SourceController/DataFlowManager.h"
#include "Private_Switch/SourceController/FloodLinkRelation.h"
#include "Private_Switch/SourceController/FloodSourcePoint.h"
#include "Private_Switch/SourceController/NodeManager.h"
#include "Private_Switch/SourceController/PartnerManager.h"
#include "Private_Switch/SourceController/RegistrySeam.h"
#include "platform/Clock.h"

namespace P2P {
namespace Switch {

using P2P::Network::Command;
using P2P::Network::NodeInformation;
using P2P::Network::NodeSmartPt;
using P2P::Network::P2PLink;
using P2P::Network::Proto_Addr;

namespace {
typedef ACE_Guard<ACE_Thread_Mutex> Guard;

bool isSeedRole(int role) { return role == 5 || role == 6; }

// True when more than period ms passed since last (or the clock went back).
bool due(uint64_t now, uint64_t last, uint64_t period) { return now < last || now - last >= period; }

// Empty without a local node. The peer checks reject an empty uuid before comparing, so an unnamed
// peer is not mistaken for this one.
std::string localUuid() {
  NodeInformation* local = NodeInformation::instance();
  return local != nullptr ? local->getUUID() : std::string();
}

bool hasIP(const ACE_INET_Addr& a) { return a.get_ip_address() != 0 && a.get_port_number() != 0; }
}  // namespace

// The zero stamps make the first tick ask for candidates and choose partners at once, while the
// first validity check waits a full period.
DistConnection::DistConnection(FloodSourcePoint* sp)
    : sp_(sp),
      uuid_(sp != nullptr ? sp->getUUID() : std::string()),
      positionChanged_(false),
      positionTime_(0),
      stopped_(false),
      lastAsk_(0),
      lastCheck_(0),
      lastPartner_(0) {}

// Links of open tries have this object as their callback, so they must be dropped while it still
// exists. stop does nothing when it has already run.
DistConnection::~DistConnection() { stop(); }

// ---- Events ----

void DistConnection::post(Event& ev) {
  Guard guard(eventLock_);
  // Tested under the same lock in which stop sets the flag and clears the queue, so no event can
  // slip in behind the clearing.
  if (stopped_) return;
  events_.push_back(ev);
}

// Swapping hands over the whole batch and lets the handlers run without the lock. out must come in
// empty, because its old contents become the queue; events posted meanwhile wait for the next
// tick.
void DistConnection::takeEvents(std::deque<Event>& out) {
  Guard guard(eventLock_);
  out.swap(events_);
}

void DistConnection::onDataLinkLost(uint32_t cmdLink, uint32_t linkType, uint32_t count, NodeInformation* node) {
  Event ev;
  ev.kind = EV_DATA_LINK_LOST;
  ev.cmdLink = cmdLink;
  ev.linkType = linkType;
  ev.count = count;
  // The node may be null here; handleEvent then looks it up through the command link.
  ev.node = NodeSmartPt(node);
  if (node != nullptr) ev.nodeUuid = node->getUUID();
  post(ev);
}

void DistConnection::onCmdLinkLost(const std::string& nodeUuid) {
  Event ev;
  ev.kind = EV_CMD_LINK_LOST;
  ev.nodeUuid = nodeUuid;
  post(ev);
}

void DistConnection::onPlayPositionChanged() {
  Guard guard(eventLock_);
  positionChanged_ = true;
  positionTime_ = zv::platform::monotonicMs();
}

bool DistConnection::isPositionChanged() {
  Guard guard(eventLock_);
  return positionChanged_;
}

void DistConnection::addPeerTry(int kind, bool flag, NodeInformation* node, uint32_t link) {
  if (node == nullptr || node->getUUID().empty() || node->getUUID() == localUuid()) return;
  Event ev;
  ev.kind = EV_PEER_TRY;
  ev.node = NodeSmartPt(node);
  ev.nodeUuid = node->getUUID();
  ev.cmdLink = link;
  post(ev);
}

// Takes effect at the next tick, which drops the node's queued connects and closes the links of
// its open tries without sending a CmdPeerTry.
void DistConnection::removePeerTry(const std::string& nodeUuid) {
  Event ev;
  ev.kind = EV_REMOVE_TRY;
  ev.nodeUuid = nodeUuid;
  post(ev);
}

int DistConnection::addTCPActiveConnection(NodeInformation* node, int role, uint64_t bufferIndex) {
  if (node == nullptr || node->getUUID().empty() || node->getUUID() == localUuid()) return -1;
  NodeManager* nodes = NodeManager::instance();
  // Known to the registry, so that the attach finds it among the candidates.
  if (nodes != nullptr) nodes->addNode(uuid_.c_str(), node, 255);
  Event ev;
  ev.kind = EV_TCP_AC;
  ev.node = NodeSmartPt(node);
  ev.nodeUuid = node->getUUID();
  // connectStep forces TCP because of the event's kind, so that kind must stay EV_TCP_AC for the
  // connection to use TCP.
  ev.linkType = LINK_TCP;
  ev.role = static_cast<uint8_t>(role);
  post(ev);
  return 0;
}

// A result of 0 means the request is queued; the links are opened at the next tick and may still
// fail there.
int DistConnection::addDataLinks(uint32_t cmdLink, int linkKind, int count, NodeInformation* node) {
  if (count <= 0 || cmdLink == 0) return -1;
  NodeSmartPt peer(node);
  if (peer.node() == nullptr) {
    std::string nodeUuid;
    ConnLinkManager* links = ConnLinkManager::instance();
    NodeManager* nodes = NodeManager::instance();
    // Without a given node, the command link leads to the peer's uuid and the uuid to its node.
    // Both steps must succeed, since opening links needs the node itself.
    if (links == nullptr || nodes == nullptr || links->getCmdLinkNodeUUID(uuid_.c_str(), cmdLink, nodeUuid) < 0 ||
        nodes->getNode(uuid_.c_str(), nodeUuid.c_str(), peer) < 0)
      return -1;
  }
  Event ev;
  ev.kind = EV_MORE_LINKS;
  ev.cmdLink = cmdLink;
  // A UDP link carries no data: its pseudo-TCP sibling does.
  ev.linkType = static_cast<uint32_t>(linkKind == LINK_TCP ? LINK_TCP : LINK_PTCP);
  ev.count = static_cast<uint32_t>(count);
  ev.node = peer;
  ev.nodeUuid = peer.node()->getUUID();
  post(ev);
  return 0;
}

int DistConnection::tryConnectNode(NodeInformation* node, uint8_t role, uint64_t position) {
  if (node == nullptr || node->getUUID().empty() || node->getUUID() == localUuid()) return ERR_NOT_CANDIDATE;
  ConnLinkManager* links = ConnLinkManager::instance();
  uint32_t link = 0;
  // A peer that already has a command link counts as success, and nothing is queued.
  if (links != nullptr && links->getCmdLinkByNodeUUID(uuid_.c_str(), node->getUUID().c_str(), link) >= 0) return 0;
  // Seeds of CDS nodes are reached through the partner search only.
  if (role == 5) return ERR_NOT_CANDIDATE;
  std::vector<Proto_Addr> rs = sp_->getRS();
  const int rating = RegistrySeam::checkOCValid(rs, byteRate(), roleCode(), bufferIndex(), role, 255, position,
                                                NodeInformation::instance(), node);
  if (rating < 0) return ERR_NOT_CANDIDATE;
  NodeManager* nodes = NodeManager::instance();
  // The rating is capped because it is stored in one byte: 300 becomes 255, where a plain cast
  // would turn it into 44.
  if (nodes != nullptr) nodes->addNode(uuid_.c_str(), node, static_cast<uint8_t>(std::min(rating, 255)));
  Event ev;
  ev.kind = EV_CONNECT;
  ev.node = NodeSmartPt(node);
  ev.nodeUuid = node->getUUID();
  ev.role = role;
  post(ev);
  return 0;
}

// Enters a peer's links in the registries at once, on the caller's thread, and leaves the
// bookkeeping of tries to the tick through EV_ATTACHED. Negative results from the registries are
// passed back to the caller.
int DistConnection::attachPeer(uint32_t cmdLink, const std::vector<uint32_t>& dataLinks, const std::string& nodeUuid,
                               NodeInformation* node, int version, int role) {
  {
    Guard guard(eventLock_);
    if (stopped_) return ERR_CANNOT_SERVE;
  }
  ConnLinkManager* links = ConnLinkManager::instance();
  NodeManager* nodes = NodeManager::instance();
  if (links == nullptr || nodes == nullptr || nodeUuid.empty()) return -1;
  // This node opened the link when it knew the peer's node.
  const bool openedHere = node != nullptr;
  const int added = links->addCmdLink(uuid_.c_str(), sp_, cmdLink, nodeUuid.c_str(), openedHere, openedHere,
                                      static_cast<uint32_t>(version));
  if (added < 0) return added;
  const int data = links->addDataLink(uuid_.c_str(), dataLinks, cmdLink, node, static_cast<uint32_t>(version));
  if (data < 0) {
    // Only a command link for which addCmdLink answered 0 is taken out again; after a positive
    // answer the registry's entry stays as it was.
    if (added == 0) {
      std::string gone;
      links->removeCmdLink(uuid_.c_str(), cmdLink, gone);
    }
    return data;
  }
  // When the conversion fails but the node is known, the node is added instead. A role outside one
  // byte, such as -1 or 300, is stored as 255.
  if (nodes->oc2ac(uuid_.c_str(), nodeUuid.c_str()) < 0 && node != nullptr)
    nodes->addNode(uuid_.c_str(), node, static_cast<uint8_t>(role < 0 || role > 255 ? 255 : role));
  Event ev;
  ev.kind = EV_ATTACHED;
  ev.cmdLink = cmdLink;
  ev.nodeUuid = nodeUuid;
  ev.count = static_cast<uint32_t>(dataLinks.size());
  // The link ids travel with the event because the command link alone does not tell which of
  // several tries was answered.
  ev.dataLinks = dataLinks;
  ev.node = NodeSmartPt(node);
  post(ev);
  return 0;
}

int DistConnection::getTryingCount() {
  Guard guard(tryLock_);
  int n = 0;
  for (const Try& t : tries_)
    if (!t.moreLinks) ++n;
  return n;
}

// Copies the tries under the lock, so the caller sees one consistent moment and can read it while
// the tick goes on.
std::vector<DistConnection::TryView> DistConnection::getTries() {
  Guard guard(tryLock_);
  std::vector<TryView> out;
  for (const Try& t : tries_) out.push_back(TryView{t.nodeUuid, t.stage, t.cmdLink, t.dataLinks, t.moreLinks});
  return out;
}

int DistConnection::connectingCount() { return getTryingCount(); }

// A try for more data links does not count, because its peer is already connected.
bool DistConnection::hasTry(const std::string& nodeUuid) {
  Guard guard(tryLock_);
  for (const Try& t : tries_)
    if (!t.moreLinks && t.nodeUuid == nodeUuid) return true;
  return false;
}

// ---- Link callbacks ----

int DistConnection::handle_data(ACE_Message_Block*, P2P::Network::TransportLayer*, ACE_INET_Addr*) {
  // Data before the link is bound has no part to go to.
  return 0;
}

void DistConnection::onStateChange(P2P::Network::TransportLayer*, P2P::Network::TransportLayer::CONNECTIONSTATE) {
  // The tick looks at every link of a try; nothing to do under the link's lock.
}

// ---- Static tables ----

int DistConnection::dataLinkTypeFor(int cmdLinkType) { return cmdLinkType == LINK_TCP ? LINK_TCP : LINK_PTCP; }

// The more nodes are known, the fewer DCs are asked: 60 or more give 1, 30 to 59 give 2, and 29 or
// fewer give 3.
int DistConnection::dcFanOut(uint32_t knownNodes) {
  if (knownNodes > 59) return 1;
  if (knownNodes > 29) return 2;
  return 3;
}

// ---- The tick ----

int DistConnection::tick() {
  {
    Guard guard(eventLock_);
    if (stopped_) return 0;
  }
  std::vector<Proto_Addr> rs = sp_->getRS();
  std::deque<Event> events;
  takeEvents(events);
  // Events go first so that an attached try is retired before advanceTries could time it out and
  // close links that are now in use.
  for (Event& ev : events) handleEvent(ev, rs);
  // Read after the events, because startMoreLinks stamps its tries with the clock. An earlier
  // reading could lie before such a stamp, and due would then end the fresh try as timed out.
  const uint64_t now = zv::platform::monotonicMs();
  advanceTries(rs, now);
  connectStep(rs, now);
  answerOCRequests(rs);
  if (lastAsk_ == 0 || due(now, lastAsk_, ASK_PERIOD_MS)) {
    lastAsk_ = now;
    askForOC(rs);
  }
  if (lastCheck_ == 0) {
    // The first tick only starts the clock: there are hardly candidates to check before the first
    // requests are answered.
    lastCheck_ = now;
  } else if (due(now, lastCheck_, CHECK_PERIOD_MS)) {
    lastCheck_ = now;
    checkValid(rs);
  }
  // EV_ATTACHED resets the stamp to 0, and since events were handled above, the partner choice
  // follows in the same tick.
  if (lastPartner_ == 0 || due(now, lastPartner_, PARTNER_PERIOD_MS)) {
    lastPartner_ = now;
    partnerStep();
  }
  return 0;
}

void DistConnection::handleEvent(Event& ev, std::vector<Proto_Addr>& rs) {
  switch (ev.kind) {
    case EV_DATA_LINK_LOST: {
      uint32_t wanted = 0;
      {
        Guard guard(eventLock_);
        auto it = wanted_.find(ev.cmdLink);
        if (it != wanted_.end()) wanted = it->second.count;
      }
      std::vector<uint32_t> bound;
      // No entry means no wanted count and no replacement. With 2 wanted and 1 still bound a link
      // is opened; with 2 still bound the event is dropped.
      if (wanted == 0 || boundDataLinks(ev.cmdLink, bound) < 0 || bound.size() >= wanted) return;
      if (ev.node.node() == nullptr) {
        // The relation may not know the peer's node: the registries do.
        ConnLinkManager* links = ConnLinkManager::instance();
        NodeManager* nodes = NodeManager::instance();
        if (links == nullptr || nodes == nullptr ||
            links->getCmdLinkNodeUUID(uuid_.c_str(), ev.cmdLink, ev.nodeUuid) < 0 ||
            nodes->getNode(uuid_.c_str(), ev.nodeUuid.c_str(), ev.node) < 0)
          return;
      }
      Try t;
      t.nodeUuid = ev.nodeUuid;
      t.node = ev.node;
      t.moreLinks = true;
      t.cmdLink = ev.cmdLink;
      t.dataType = dataLinkTypeFor(static_cast<int>(ev.linkType));
      t.wanted = 1;
      startMoreLinks(rs, t);
      return;
    }
    case EV_CMD_LINK_LOST:
    case EV_REMOVE_TRY:
      // Only a lost command link forgets the wanted counts. After a mere removal of tries the peer
      // may still be attached, and its count must survive.
      if (ev.kind == EV_CMD_LINK_LOST) {
        Guard guard(eventLock_);
        for (auto it = wanted_.begin(); it != wanted_.end();) {
          if (it->second.nodeUuid == ev.nodeUuid)
            it = wanted_.erase(it);
          else
            ++it;
        }
      }
      // Connects still waiting are removed as well, or connectStep would start the node again in
      // this same tick.
      for (auto it = direct_.begin(); it != direct_.end();) {
        if (it->nodeUuid == ev.nodeUuid)
          it = direct_.erase(it);
        else
          ++it;
      }
      endTriesOf(ev.nodeUuid);
      return;
    case EV_PEER_TRY:
    case EV_TCP_AC:
    case EV_CONNECT:
      // Parked in direct_ instead of being started here, so that connectStep can limit how many
      // begin in one tick.
      direct_.push_back(ev);
      return;
    case EV_MORE_LINKS: {
      {
        Guard guard(eventLock_);
        Wanted& w = wanted_[ev.cmdLink];
        w.nodeUuid = ev.nodeUuid;
        // Added to the count before the links are opened, so a link lost later is measured against
        // the new total.
        w.count += ev.count;
      }
      Try t;
      t.nodeUuid = ev.nodeUuid;
      t.node = ev.node;
      t.moreLinks = true;
      t.cmdLink = ev.cmdLink;
      t.dataType = static_cast<int>(ev.linkType);
      t.wanted = static_cast<int>(ev.count);
      startMoreLinks(rs, t);
      return;
    }
    case EV_ATTACHED: {
      // A new peer takes part in the partner choice now, not a period later.
      lastPartner_ = 0;
      if (ev.node.node() != nullptr) {
        // The links this node opened: their count is what it wants at least.
        Guard guard(eventLock_);
        Wanted& w = wanted_[ev.cmdLink];
        w.nodeUuid = ev.nodeUuid;
        // The larger value is taken, not the sum, because links asked for through EV_MORE_LINKS
        // were counted already. With 3 wanted and an attach of 2, the count stays 3.
        w.count = std::max(w.count, ev.count);
      }
      Guard guard(tryLock_);
      for (auto it = tries_.begin(); it != tries_.end();) {
        // The try whose data links were attached: its links are the relation's now.
        const bool attached = it->cmdLink == ev.cmdLink && it->stage == STAGE_ANSWER &&
                              std::find_first_of(it->dataLinks.begin(), it->dataLinks.end(), ev.dataLinks.begin(),
                                                 ev.dataLinks.end()) != it->dataLinks.end();
        if (attached)
          it = tries_.erase(it);
        else
          ++it;
      }
      return;
    }
  }
}

// Queued connects come before candidates from the registry. Both draw on the same two limits, one
// per tick and one for all open tries.
void DistConnection::connectStep(std::vector<Proto_Addr>& rs, uint64_t now) {
  int started = 0;
  while (started < NEW_NODES_PER_TICK && connectingCount() < MAX_TRIES && !direct_.empty()) {
    Event ev = direct_.front();
    direct_.pop_front();
    // Only a try that really started counts. A refused event has left the queue already, so the
    // loop still ends when the queue is empty.
    if (startTry(rs, ev.node.node(), ev.role, ev.kind == EV_TCP_AC ? LINK_TCP : LINK_AUTO)) ++started;
  }
  // The tighter limit wins. With limits of 3 per tick and 10 in all, 1 start and 9 open tries
  // leave min(2, 1) = 1 place.
  const int room = std::min(NEW_NODES_PER_TICK - started, MAX_TRIES - connectingCount());
  NodeManager* nodes = NodeManager::instance();
  if (room <= 0 || nodes == nullptr) return;
  std::set<std::string> skip;
  {
    Guard guard(tryLock_);
    for (const Try& t : tries_) skip.insert(t.nodeUuid);
  }
  // Nodes still queued are skipped too, so the registry does not offer a node whose turn is coming
  // anyway.
  for (const Event& ev : direct_) skip.insert(ev.nodeUuid);
  skip.insert(localUuid());
  std::vector<NodeSmartPt> picked;
  nodes->getOcToTryAc(uuid_.c_str(), sp_, static_cast<uint32_t>(room), skip, true, picked);
  for (NodeSmartPt& n : picked) startTry(rs, n.node(), 255, LINK_AUTO);
}

// True only when a command link was opened and the try recorded. A node that is already tried,
// already connected or the local one is refused without any message to it.
bool DistConnection::startTry(std::vector<Proto_Addr>& rs, NodeInformation* node, uint8_t role, int type) {
  if (node == nullptr) return false;
  const std::string nodeUuid = node->getUUID();
  if (nodeUuid.empty() || nodeUuid == localUuid() || hasTry(nodeUuid)) return false;
  ConnLinkManager* links = ConnLinkManager::instance();
  uint32_t existing = 0;
  if (links != nullptr && links->getCmdLinkByNodeUUID(uuid_.c_str(), nodeUuid.c_str(), existing) >= 0) return false;
  const uint32_t cmdLink = openLink(rs, *node, type);
  if (cmdLink == 0) {
    ACE_DEBUG((LM_DEBUG, "[DistConnection::startTry]no command link to node:%C, src:%C\n", nodeUuid.c_str(),
               uuid_.c_str()));
    // No link could be opened from this side, so a CmdPeerTry goes to the peer instead.
    askPeerTry(rs, node);
    return false;
  }
  Try t;
  t.nodeUuid = nodeUuid;
  t.node = NodeSmartPt(node);
  t.role = role;
  t.stage = STAGE_CMD_LINK;
  t.since = zv::platform::monotonicMs();
  t.cmdLink = cmdLink;
  t.forcedType = type;
  Guard guard(tryLock_);
  tries_.push_back(t);
  return true;
}

void DistConnection::startMoreLinks(std::vector<Proto_Addr>& rs, Try& t) {
  // An attached peer has its command link already, so this try starts one stage further on.
  t.stage = STAGE_DATA_LINKS;
  t.since = zv::platform::monotonicMs();
  for (int i = 0; i < t.wanted; ++i) {
    const uint32_t id = openLink(rs, *t.node.node(), t.dataType);
    // All or nothing: if 3 links are wanted and the third fails, the two opened ones are dropped
    // below and no try is recorded.
    if (id == 0) break;
    t.dataLinks.push_back(id);
  }
  if (static_cast<int>(t.dataLinks.size()) < t.wanted) {
    ACE_DEBUG((LM_DEBUG, "[DistConnection::startMoreLinks]%d of %d data links to node:%C, src:%C\n",
               static_cast<int>(t.dataLinks.size()), t.wanted, t.nodeUuid.c_str(), uuid_.c_str()));
    for (uint32_t l : t.dataLinks) dropLink(l);
    return;
  }
  Guard guard(tryLock_);
  tries_.push_back(t);
}

void DistConnection::advanceTries(std::vector<Proto_Addr>& rs, uint64_t now) {
  // Worked on a copy: readers keep seeing every try meanwhile, and only
  // this thread adds or ends tries.
  std::list<Try> work;
  {
    Guard guard(tryLock_);
    work = tries_;
  }
  std::list<Try> kept;
  std::list<Try> ended;
  for (Try& t : work) {
    if (advance(rs, t, now))
      kept.push_back(t);
    else
      ended.push_back(t);
  }
  {
    // Both lists were built without the lock, so it is held just for the swap.
    Guard guard(tryLock_);
    tries_.swap(kept);
  }
  // Ended after the lock is released, because endTry closes links and may send a command.
  for (Try& t : ended) endTry(rs, t, true, true);
}

// False ends the try. The stamp restarts at each stage, so the timeout applies to one stage at a
// time and not to the whole try.
bool DistConnection::advance(std::vector<Proto_Addr>& rs, Try& t, uint64_t now) {
  int type = 0;
  if (t.stage == STAGE_CMD_LINK) {
    const int state = linkState(t.cmdLink, type);
    if (state < 0) return false;
    if (state == 0) return !due(now, t.since, LINK_TIMEOUT_MS);
    t.cmdType = type;
    // A try opened with LINK_AUTO learns its real type only when the link is up, and the data
    // link's type follows from it.
    t.dataType = dataLinkTypeFor(type);
    const uint32_t data = openLink(rs, *t.node.node(), t.dataType);
    if (data == 0) return false;
    // A new peer starts with one data link; more come later through addDataLinks.
    t.dataLinks.assign(1, data);
    t.stage = STAGE_DATA_LINKS;
    t.since = now;
    return true;
  }
  if (t.stage == STAGE_DATA_LINKS) {
    // The command link of an attached peer is the relation's: it may go any time.
    if (linkState(t.cmdLink, type) < 0) return false;
    // Every data link must be up before the request goes out, since it names them by the ids the
    // peer uses.
    bool all = true;
    for (uint32_t l : t.dataLinks) {
      const int state = linkState(l, type);
      if (state < 0) return false;
      if (state == 0) all = false;
    }
    if (!all) return !due(now, t.since, LINK_TIMEOUT_MS);
    if (!sendCreateAC(t)) return false;
    t.stage = STAGE_ANSWER;
    t.since = now;
    return true;
  }
  // Waiting for the answer's attach: a try never outlives its links' time.
  if (linkState(t.cmdLink, type) < 0) return false;
  return !due(now, t.since, LINK_TIMEOUT_MS);
}

bool DistConnection::sendCreateAC(Try& t) {
  CmdCreateAC* cmd = new CmdCreateAC();
  cmd->setSourceUUID(uuid_.c_str());
  cmd->setNodeUUID(localUuid().c_str());
  cmd->setRS(roleCode());
  std::vector<uint32_t> peerIds;
  // The list carries the peer's ids for the links, while setDataLinkIDs below receives the local
  // ones. A link that has vanished in between is listed as 0.
  for (uint32_t l : t.dataLinks) peerIds.push_back(peerLinkId(l));
  cmd->setU32List(peerIds);
  ACE_Message_Block info(256);
  sp_->wrapLinkInfo(info, 0);
  cmd->setLinkInfo(&info);
  cmd->setCmdLinkID(t.cmdLink);
  cmd->setDataLinkIDs(t.dataLinks);
  cmd->setPeerNode(t.node);
  const int sent = sendOnLink(t.cmdLink, cmd);
  // sendOnLink does not take over the reference, so it is dropped here whether or not the send
  // worked.
  cmd->release();
  if (sent < 0) {
    ACE_ERROR((LM_ERROR, "[DistConnection::sendCreateAC]failed to send on link:%u, node:%C, src:%C\n", t.cmdLink,
               t.nodeUuid.c_str(), uuid_.c_str()));
    return false;
  }
  return true;
}

// Called with tries already taken out of tries_ and without tryLock_. failed is false for a
// removal or a stop, where the peer must not be asked to connect.
void DistConnection::endTry(std::vector<Proto_Addr>& rs, Try& t, bool closeLinks, bool failed) {
  if (closeLinks) {
    // An attached peer keeps its command link; only the new data links go.
    if (!t.moreLinks) dropLink(t.cmdLink);
    for (uint32_t l : t.dataLinks) dropLink(l);
  }
  if (!failed || t.moreLinks) return;
  ACE_DEBUG((LM_DEBUG, "[DistConnection::endTry]no connection to node:%C at stage %d, src:%C\n", t.nodeUuid.c_str(),
             t.stage, uuid_.c_str()));
  askPeerTry(rs, t.node.node());
}

void DistConnection::endTriesOf(const std::string& nodeUuid) {
  std::list<Try> gone;
  {
    Guard guard(tryLock_);
    for (auto it = tries_.begin(); it != tries_.end();) {
      if (it->nodeUuid == nodeUuid) {
        // The successor is read before the splice, because afterwards the iterator walks the other
        // list.
        auto next = std::next(it);
        gone.splice(gone.end(), tries_, it);
        it = next;
      } else {
        ++it;
      }
    }
  }
  // An empty list is enough: with failed false, endTry returns before it uses it.
  std::vector<Proto_Addr> none;
  for (Try& t : gone) endTry(none, t, true, false);
}

void DistConnection::askPeerTry(std::vector<Proto_Addr>& rs, NodeInformation* node) {
  ConnLinkManager* links = ConnLinkManager::instance();
  if (node == nullptr || rs.empty() || links == nullptr) return;
  // With enough command links already there, the failed peer is simply given up.
  if (links->getCmdLinkSize(uuid_.c_str(), false) >= PEER_TRY_LINKS) return;
  CmdPeerTry* cmd = new CmdPeerTry();
  cmd->setSourceUUID(uuid_.c_str());
  cmd->setNode(rs, NodeInformation::instance());
  cmd->setPeerUUID(node->getUUID());
  // The command goes through the queue even without a UDP firewall. sendToNode uses up the
  // reference, so there is no release here.
  sendToNode(rs, node, cmd, true);
}

int DistConnection::stop() {
  {
    Guard guard(eventLock_);
    if (stopped_) return 0;
    // Set before anything is torn down, so that later ticks, posts and attaches turn back at their
    // first check.
    stopped_ = true;
    events_.clear();
    wanted_.clear();
  }
  std::list<Try> gone;
  {
    Guard guard(tryLock_);
    // Moved out under the lock and ended outside it, for endTry calls into the link manager.
    gone.swap(tries_);
  }
  direct_.clear();
  std::vector<Proto_Addr> none;
  for (Try& t : gone) endTry(none, t, true, false);
  requests_.rejectAll();
  return 0;
}

// ---- Other clients ----

bool DistConnection::acceptsOCRequest() {
  {
    Guard guard(eventLock_);
    if (stopped_) return false;
  }
  // Only role state 3 depends on free capability; in other states a request is accepted until
  // stop.
  if (sp_->getRoleState() != 3) return true;
  ConnLinkManager* links = ConnLinkManager::instance();
  return links != nullptr && links->getFreeCapability(uuid_.c_str(), sp_, false) > 0;
}

int DistConnection::handleOCRequest(NodeInformation* node, uint8_t role, uint8_t capability, uint64_t index,
                                    const std::vector<uint32_t>& knownAddrs, uint32_t reqId, P2P::Network::TransportLayer* link,
                                    const ACE_INET_Addr& from) {
  if (!acceptsOCRequest()) return ERR_CANNOT_SERVE;
  if (node == nullptr || link == nullptr) return -1;
  // The request's figures ride in the list's four values: role, capability
  // and the index as two 32-bit halves.
  return requests_.addRequest(node, role, capability, static_cast<uint32_t>(index >> 32),
                              static_cast<uint32_t>(index & 0xFFFFFFFFu), knownAddrs, false, reqId, link, from);
}

void DistConnection::answerOCRequests(std::vector<Proto_Addr>& rs) {
  OCRequestList::RequestMap taken;
  if (!requests_.takeRequests(taken)) return;
  for (auto& e : taken)
    if (e.second != nullptr) answerOne(rs, *e.second);
  // Runs for the whole map after the last answer, including requests that answerOne left early.
  OCRequestList::releaseTaken(taken);
}

void DistConnection::answerOne(std::vector<Proto_Addr>& rs, OCRequest& req) {
  NodeManager* nodes = NodeManager::instance();
  ConnLinkManager* links = ConnLinkManager::instance();
  NodeInformation* requester = req.requester.node();
  NodeInformation* local = NodeInformation::instance();
  if (nodes == nullptr || links == nullptr || requester == nullptr) return;
  std::unordered_map<std::string, CmdLinkInfo*> linkInfo;
  links->getAllNodeLinkInfo(uuid_.c_str(), false, linkInfo);
  std::multimap<uint32_t, NodeSmartPt> chosen;
  std::unordered_map<std::string, uint8_t> roles;
  // Rejoins the halves. The cast must come before the shift, since a 32-bit value cannot be
  // shifted by 32.
  const uint64_t reqPos = (static_cast<uint64_t>(req.value3) << 32) | req.value4;
  nodes->allocateOC(uuid_.c_str(), requester, req.value1, req.value2, reqPos, pieceStep(), roleCode(),
                    links->getFreeCapability(uuid_.c_str(), sp_, false), bufferIndex(), req.list, linkInfo, chosen,
                    roles);
  // The records belong to this method and are still needed by allocateOC, so they are deleted only
  // after it.
  for (auto& e : linkInfo) delete e.second;
  // The lowest keys, in key order.
  std::vector<NodeSmartPt> answer;
  std::vector<uint8_t> bytes;
  for (auto it = chosen.begin(); it != chosen.end() && answer.size() < OC_ANSWER_NODES; ++it) {
    // An empty entry does not use up one of the answer's places.
    if (it->second.node() == nullptr) continue;
    answer.push_back(it->second);
    auto role = roles.find(it->second.node()->getUUID());
    // Pushed together with the node, so the two lists keep the same length and order; a node
    // without a known role gets 255.
    bytes.push_back(role != roles.end() ? role->second : 255);
  }
  // Sent even when no node was chosen, so the requester gets an empty list and not silence.
  OCRequestList::sendOCResponse(rs, answer, bytes, false, req.requestId, req.transport, req.address);

  // Chosen peers on a command link open the way toward the requester.
  Connector* connector = Connector::instance();
  MiscInterface* misc = connector != nullptr ? connector->getMiscInterface() : nullptr;
  const bool requesterTCPFirewall = requester->hasTCPFirewall(rs);
  for (NodeSmartPt& n : answer) {
    NodeInformation* peer = n.node();
    if (peer == local || peer->getUUID() == requester->getUUID()) continue;
    uint32_t link = 0;
    // Only a peer with a command link can be told about the requester; the others are named in the
    // answer and nothing more.
    if (links->getCmdLinkByNodeUUID(uuid_.c_str(), peer->getUUID().c_str(), link) < 0) continue;
    if (misc != nullptr && NodeManager::needNATPass(rs, requester, peer)) {
      P2P::Network::CmdCodedBase* nat = misc->createAddNATOCCmd(rs, requester->getUUID().c_str(),
                                                                requester->getRemoteAddr(rs).getUDPAddr(),
                                                                peer->getRemoteAddr(rs).getUDPAddr());
      if (nat != nullptr) {
        sendOnLink(link, nat);
        nat->release();
      }
    }
    // A peer behind a UDP firewall is given the requester's node for a connection over TCP, which
    // is pointless when the requester has a TCP firewall itself.
    if (peer->hasUDPFirewall(rs) && !requesterTCPFirewall) {
      CmdAddTCPAC* tcp = new CmdAddTCPAC();
      tcp->setSourceUUID(uuid_.c_str());
      tcp->setNode(rs, requester);
      tcp->setBufIndex(reqPos);
      tcp->setRS(req.value1);
      sendOnLink(link, tcp);
      tcp->release();
    }
  }
}

// Returns one reference: sendToAddr uses it up, while after sendOnLink the caller must release it.
Command* DistConnection::makeGetOC(std::vector<Proto_Addr>& rs, uint8_t op) {
  CmdGetOC* cmd = new CmdGetOC();
  cmd->setSourceUUID(uuid_.c_str());
  cmd->setOP(op);
  cmd->setNode(rs, NodeInformation::instance());
  cmd->setBufIndex(bufferIndex());
  cmd->setRS(roleCode());
  std::vector<uint32_t> known;
  NodeManager* nodes = NodeManager::instance();
  if (nodes != nullptr) nodes->getExistedIP(uuid_.c_str(), known);
  cmd->setU32List(known);
  std::string token;
  P2P::SecurityController::SCClient* client = P2P::SecurityController::SCClient::instance();
  if (client != nullptr && !rs.empty()) token = client->getToken(rs.front());
  // The extra byte keeps the block from having size 0 when the token is empty; it is not part of
  // the copied text.
  ACE_Message_Block block(token.size() + 1);
  block.copy(token.data(), token.size());
  cmd->setHasToken(token.empty() ? 0 : 1);
  cmd->setToken(&block);
  ConnLinkManager* links = ConnLinkManager::instance();
  cmd->setFreeCapability(links != nullptr ? links->getFreeCapability(uuid_.c_str(), sp_, false) : 0);
  return cmd;
}

// Asks three groups in turn: a few DCs with operation 1, then relay candidates and the peers on
// command links with operation 0. Each target gets a command of its own, because the destination
// is stored in it and sending uses it up.
void DistConnection::askForOC(std::vector<Proto_Addr>& rs) {
  // A seed holds the whole source: others come to it.
  if (isSeedRole(sp_->getRoleState()) || rs.empty()) return;
  NodeManager* nodes = NodeManager::instance();
  const size_t fanOut = static_cast<size_t>(dcFanOut(nodes != nullptr ? nodes->getNodeSize(uuid_.c_str()) : 0));
  std::vector<Proto_Addr> dcs;
  getDCs(fanOut, dcs);
  if (dcs.size() > fanOut) dcs.resize(fanOut);
  for (const Proto_Addr& to : dcs) {
    CmdGetOC* cmd = static_cast<CmdGetOC*>(makeGetOC(rs, 1));
    cmd->setDestAddr(to);
    sendToAddr(rs, to, cmd);
  }

  // Candidates reachable over UDP and those reached over TCP only.
  std::vector<ACE_INET_Addr> udp, tcp;
  relayCandidates(udp, tcp);
  const ACE_INET_Addr none;
  for (size_t i = 0; i < udp.size() + tcp.size(); ++i) {
    const bool overUDP = i < udp.size();
    // One index runs through both lists, UDP first: with 2 UDP and 1 TCP candidates, i = 2 reads
    // tcp[0].
    const ACE_INET_Addr& a = overUDP ? udp[i] : tcp[i - udp.size()];
    if (!hasIP(a)) continue;
    Proto_Addr to;
    to.setIP(a);
    if (overUDP)
      to.setUDPPort(a.get_port_number());
    else
      to.setTCPPort(a.get_port_number());
    CmdGetOC* cmd = static_cast<CmdGetOC*>(makeGetOC(rs, 0));
    cmd->setDestAddr(to);
    // Kept for the answer: a candidate that is only starting the source is held again.
    cmd->setCandidateAddr(overUDP ? a : none, overUDP ? none : a);
    sendToAddr(rs, to, cmd);
  }

  ConnLinkManager* links = ConnLinkManager::instance();
  std::vector<uint32_t> cmdLinks;
  if (links != nullptr) links->getAllCmdLink(uuid_.c_str(), false, cmdLinks);
  for (uint32_t link : cmdLinks) {
    Command* cmd = makeGetOC(rs, 0);
    sendOnLink(link, cmd);
    cmd->release();
  }
}

void DistConnection::checkValid(std::vector<Proto_Addr>& rs) {
  NodeManager* nodes = NodeManager::instance();
  ConnLinkManager* links = ConnLinkManager::instance();
  if (nodes == nullptr || links == nullptr || rs.empty()) return;
  // With fewer than 3 command links, up to 5 candidates are checked per round, otherwise up to 2.
  const uint32_t count = links->getCmdLinkSize(uuid_.c_str(), false) < 3 ? 5 : 2;
  std::vector<NodeSmartPt> picked;
  nodes->getOcToCheckValid(uuid_.c_str(), count, picked);
  const uint8_t capability = links->getFreeCapability(uuid_.c_str(), sp_, false);
  for (NodeSmartPt& n : picked) {
    if (n.node() == nullptr) continue;
    CmdCheckOC* cmd = new CmdCheckOC();
    cmd->setSourceUUID(uuid_.c_str());
    cmd->setBufIndex(bufferIndex());
    cmd->setRS(roleCode());
    cmd->setFreeCapability(capability);
    cmd->setNodeUUID(localUuid().c_str());
    cmd->setPeerUUID(n.node()->getUUID());
    sendToNode(rs, n.node(), cmd, false);
  }
}

void DistConnection::partnerStep() {
  ConnLinkManager* links = ConnLinkManager::instance();
  PartnerManager* partners = links != nullptr ? links->getPartnerManager(uuid_.c_str()) : nullptr;
  if (partners == nullptr) return;
  uint32_t in = 0, out = 0;
  DataFlowManager* flows = DataFlowManager::instance();
  if (flows != nullptr) flows->getSrcFlowSpeed(uuid_, in, out);
  FloodSPDataDownloadBase* download = sp_->getDataDownload();
  FloodSPBuffer* buffer = sp_->getBuffer();
  // Without a download the buffer's current index stands in for the position wanted next.
  const uint64_t wanted = download != nullptr ? download->getCurRequestPos() : bufferIndex();
  partners->checkPartner(uuid_.c_str(), false, sp_, sp_->getRoleState(), byteRate(), in, out, wanted,
                         buffer != nullptr ? buffer->getBufferedMs() : 0);
  // getPartnerManager handed over a reference, so an early return added above this line would have
  // to release it as well.
  partners->release();
}

// ---- Source point figures ----

uint8_t DistConnection::roleCode() {
  FloodSPRoleSwitch* role = sp_->getRoleSwitch();
  const int code = role != nullptr ? role->getRoleCode() : 4;
  return static_cast<uint8_t>(code < 0 || code > 255 ? 4 : code);
}

// Gives 0 while there is no buffer, as do pieceStep and byteRate.
uint64_t DistConnection::bufferIndex() {
  FloodSPBuffer* buffer = sp_->getBuffer();
  return buffer != nullptr ? buffer->getCurBufferIndex() : 0;
}

uint32_t DistConnection::pieceStep() {
  FloodSPBuffer* buffer = sp_->getBuffer();
  return buffer != nullptr ? buffer->getStep() : 0;
}

uint32_t DistConnection::byteRate() {
  FloodSPBuffer* buffer = sp_->getBuffer();
  return buffer != nullptr ? buffer->getByteRate() : 0;
}

// ---- Outside steps ----

uint32_t DistConnection::openLink(std::vector<Proto_Addr>& rs, NodeInformation& peer, int type) {
  P2P::Network::LinkManager* manager = P2P::Network::LinkManager::instance();
  if (manager == nullptr) return 0;
  // Registers this object as the link's callback, which dropLink has to undo later. An id of 0
  // means failure.
  P2PLink* link = type == LINK_AUTO ? manager->createLink(rs, peer, this, false)
                                    : manager->createLink(rs, peer, static_cast<P2PLink::LINKTYPE>(type), this);
  if (link == nullptr) return 0;
  const uint32_t id = link->getIdentity();
  // The link manager's table holds the link; tries go by its id.
  link->release_ref();
  return id;
}

// Returns -1 for a link that is gone or closed, 0 while it is still opening and 1 when it is
// usable. type is written only with 1.
int DistConnection::linkState(uint32_t link, int& type) {
  P2P::Network::LinkManager* manager = P2P::Network::LinkManager::instance();
  P2PLink* found = manager != nullptr ? manager->findLink(link, false, nullptr) : nullptr;
  if (found == nullptr) return -1;
  int state = 0;
  if (found->getConState() == P2P::Network::TransportLayer::STATE_CLOSED) {
    state = -1;
  } else if (found->isNormal()) {
    state = 1;
    type = static_cast<int>(found->getLinkType());
  }
  found->release_ref();
  return state;
}

uint32_t DistConnection::peerLinkId(uint32_t link) {
  P2P::Network::LinkManager* manager = P2P::Network::LinkManager::instance();
  P2PLink* found = manager != nullptr ? manager->findLink(link, false, nullptr) : nullptr;
  if (found == nullptr) return 0;
  const uint32_t id = found->getPeerLinkIdentity();
  found->release_ref();
  return id;
}

void DistConnection::dropLink(uint32_t link) {
  P2P::Network::LinkManager* manager = P2P::Network::LinkManager::instance();
  if (manager == nullptr) return;
  P2PLink* found = manager->findLink(link, false, nullptr);
  if (found == nullptr) return;
  // A link the relation took over is not ours to silence.
  if (found->getCallBack() == this) found->registerCallBack(nullptr);
  found->release_ref();
  manager->closeLink(link);
}

// The caller keeps its reference to the command, unlike with sendToNode and sendToAddr.
int DistConnection::sendOnLink(uint32_t link, Command* cmd) {
  P2P::Network::LinkManager* manager = P2P::Network::LinkManager::instance();
  P2P::Network::CommandManager* commands = P2P::Network::CommandManager::instance();
  if (manager == nullptr || commands == nullptr || cmd == nullptr) return -1;
  P2PLink* found = manager->findLink(link, false, nullptr);
  if (found == nullptr) return -1;
  // Each send draws a new request id, so an id set on the command earlier does not survive.
  cmd->setRequestID(commands->increase());
  const int sent = commands->sendCommand(cmd, found, nullptr);
  found->release_ref();
  return sent;
}

// Uses up the caller's reference on every path, failures included, so the caller must not touch
// the command afterwards.
int DistConnection::sendToNode(std::vector<Proto_Addr>& rs, NodeInformation* node, Command* cmd, bool queue) {
  if (cmd == nullptr) return -1;
  if (node == nullptr) {
    cmd->release();
    return -1;
  }
  NodeInformation* local = NodeInformation::instance();
  SwitchServices* controller = switchServices();
  if (queue || (local != nullptr && local->hasUDPFirewall(rs))) {
    if (controller == nullptr) {
      cmd->release();
      return -1;
    }
    return controller->addAsyncCmdInMap(rs, node, cmd);
  }
  P2P::Network::CmdSmartPt held(cmd);
  return P2P::Network::NetworkUtil::sendRequestCmd(rs, held, node->getRemoteAddr(rs), node->getFirewallValue(rs),
                                                    node->getNATType(rs), 0, nullptr);
}

int DistConnection::sendToAddr(std::vector<Proto_Addr>& rs, const Proto_Addr& to, Command* cmd) {
  if (cmd == nullptr) return -1;
  NodeInformation* local = NodeInformation::instance();
  SwitchServices* controller = switchServices();
  // TCP is used when the target has no UDP port or this node sits behind a UDP firewall; without a
  // TCP port the command is then dropped with -1.
  const bool overTCP = to.getUDPPort() == 0 || (local != nullptr && local->hasUDPFirewall(rs));
  if (overTCP) {
    if (controller == nullptr || to.getTCPPort() == 0) {
      cmd->release();
      return -1;
    }
    return controller->addAsyncCmdInMap(rs, to.getTCPAddr(), false, cmd);
  }
  P2P::Network::CmdSmartPt held(cmd);
  return P2P::Network::NetworkUtil::sendRequestCmd(rs, held, to, 0, 0, 0, nullptr);
}

int DistConnection::boundDataLinks(uint32_t cmdLink, std::vector<uint32_t>& out) {
  FloodLinkRelation* relation = FloodLinkRelation::instance();
  // Without a relation the answer is -1, and a lost data link is then not replaced.
  return relation != nullptr ? relation->getDataLink(cmdLink, out) : -1;
}

void DistConnection::getDCs(size_t max, std::vector<Proto_Addr>& out) {
  Proto_Addr dc;
  // The source's own DC is added before the limit is looked at, so it keeps first place; the
  // others fill what is left, without repeats or zero addresses.
  if (sp_->getDCAddr(dc) >= 0 && dc.getIntIP() != 0) out.push_back(dc);
  std::vector<Proto_Addr> others;
  sp_->getOtherDCs(others);
  for (const Proto_Addr& other : others) {
    if (out.size() >= max) break;
    if (other.getIntIP() != 0 && std::find(out.begin(), out.end(), other) == out.end()) out.push_back(other);
  }
}

void DistConnection::relayCandidates(std::vector<ACE_INET_Addr>& udp, std::vector<ACE_INET_Addr>& tcp) {
  sp_->takeRelayCandidates(udp, tcp);
}

}  // namespace Switch
}  // namespace P2P
