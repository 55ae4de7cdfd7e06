/*
 * Keeps a table of known peers per source and picks which of them to try, check, report or offer
 * to others. NodeManager finds the table by source UUID, gathers facts from the link and relay
 * managers outside lock_, and hands the work to SrcNodeManager, which does it under that lock. A
 * node is either AC, listed in acSet_ and acMap_, or OC, listed in ocOrder_ and checkQueue_; both
 * kinds also sit in trackers_. NodeRecord stores iterators into these containers, so a node must
 * leave them before its record is erased.
 */
#include "Private_Switch/SourceController/NodeManager.h"

#include <algorithm>

#include "Private_Switch/DistControl/DistController.h"
#include "Private_Switch/DistRelay/DistRelay.h"
#include "Private_Switch/SourceController/ConnLinkManager.h"
#include "Private_Switch/SourceController/RegistryRef.h"
#include "Private_Switch/SourceController/RegistrySeam.h"
#include "Private_System/SystemTimer.h"

namespace P2P {
namespace Switch {

using P2P::Network::NodeInformation;
using P2P::Network::NodeSmartPt;
using P2P::Network::Proto_Addr;

namespace {

const char* const NO_UUID = "NA";
const uint32_t REMOVED_KEEP_SEC = 30;
const size_t MAX_REMOVED_IPS = 220;

uint32_t nowSec() { return static_cast<uint32_t>(P2P::System::SystemTimer::gettimeofday().sec()); }

// At least interval seconds since stamp, or the clock went back before it.
bool passed(uint32_t now, uint32_t stamp, uint32_t interval) { return now < stamp || now - stamp >= interval; }

// getType() is a set of bits, so one node can be CDS and portal at once.
bool isCds(const NodeInformation* node) { return (node->getType() & NodeInformation::TYPE_CDS) != 0; }
bool isPortal(const NodeInformation* node) { return (node->getType() & NodeInformation::TYPE_PORTAL) != 0; }

// Null and empty both map to NO_UUID, so callers without a source UUID all reach the same table.
std::string key(const char* uuid) { return uuid != nullptr && *uuid != '\0' ? uuid : NO_UUID; }

// The local node is the outside IP the servers see, the own IP and UDP port.
bool isLocalNode(std::vector<Proto_Addr>& rs, NodeInformation* node, NodeInformation* local) {
  if (local == nullptr) return false;
  // The same object or UUID settles it; the address comparison below also catches the local node
  // when it is listed under another UUID.
  if (node == local || node->getUUID() == local->getUUID()) return true;
  return node->getRemoteIntIP(rs) == local->getRemoteIntIP(rs) && node->getLocalIntIP() == local->getLocalIntIP() &&
         node->getUDPPort() == local->getUDPPort();
}

}  // namespace

// ---- SrcNodeManager ----

SrcNodeManager::SrcNodeManager(const std::string& uuid) : uuid_(uuid), keepCds_(false) {}

// Gives back the reference that addNode0Locked took for each record.
SrcNodeManager::~SrcNodeManager() {
  for (auto& entry : nodes_) entry.second.node->release_ref();
}

// Callers run this before they take lock_, so the lookup in RegistrySeam stays outside this
// table's lock.
void SrcNodeManager::getRS(std::vector<Proto_Addr>& rs) { RegistrySeam::rsOf(uuid_, rs); }

// Needs lock_ held and a node that is not in ocOrder_, since rec.oc is overwritten without erasing
// an older entry; removeNode calls leaveOC first for that reason. An older check entry, by
// contrast, is replaced here.
void SrcNodeManager::enterOC(std::vector<Proto_Addr>& rs, NodeTable::iterator it, uint8_t role, uint8_t tried,
                             bool checkAtFront) {
  NodeRecord& rec = it->second;
  uint8_t region = NodeManager::regionPriority(rs, rec.node, NodeInformation::instance());
  rec.oc = ocOrder_.insert(std::make_pair(NodeManager::getOCPri(role, tried, region), it->first));
  rec.inOC = true;
  if (rec.inCheck) checkQueue_.erase(rec.check);
  if (checkAtFront) {
    // Stamp 0 makes the node due at the next getOcToCheckValid, while one added at the back waits
    // 30 seconds. Either way the oldest stamps stay in front, which lets that method stop at the
    // first entry not yet due.
    rec.check = checkQueue_.insert(checkQueue_.begin(), std::make_pair(it->first, 0u));
  } else {
    rec.check = checkQueue_.insert(checkQueue_.end(), std::make_pair(it->first, nowSec()));
  }
  rec.inCheck = true;
}

void SrcNodeManager::leaveOC(NodeRecord& rec) {
  // The flag tells whether rec.oc is a live iterator; erasing through a stale one would be
  // undefined behaviour.
  if (!rec.inOC) return;
  ocOrder_.erase(rec.oc);
  rec.inOC = false;
}

void SrcNodeManager::leaveCheck(NodeRecord& rec) {
  if (!rec.inCheck) return;
  checkQueue_.erase(rec.check);
  rec.inCheck = false;
}

void SrcNodeManager::pruneRemoved(const ACE_Time_Value& now) {
  const ACE_Time_Value keep(REMOVED_KEEP_SEC);
  // dropNode pushes at the front, so the oldest entry is at the back and the first one still
  // within 30 seconds ends the loop. An entry stamped later than now, after the clock went back,
  // is dropped as well.
  while (!removed_.empty()) {
    const ACE_Time_Value& at = removed_.back().second;
    if (now >= at && now - at <= keep) break;
    removed_.pop_back();
  }
}

// Takes a node out of each container and then out of the table; lock_ must be held. Afterwards it
// is invalid, and so is an ocOrder_ iterator that pointed at this node.
void SrcNodeManager::dropNode(std::vector<Proto_Addr>& rs, NodeTable::iterator it) {
  NodeRecord& rec = it->second;
  ACE_Time_Value now = P2P::System::SystemTimer::gettimeofday();
  // Pruned here too: peers' node lists keep dropping nodes even when nobody
  // asks for the existing IPs.
  pruneRemoved(now);
  // The address is read here because release_ref() below may give up the last reference to the
  // node.
  removed_.push_front(std::make_pair(rec.node->getRemoteAddr(rs), now));
  leaveOC(rec);
  leaveCheck(rec);
  trackers_.erase(rec.tracker);
  acSet_.erase(it->first);
  acMap_.erase(it->first);
  rec.node->release_ref();
  // Comes last, because rec and it->first, used above, live in the entry erased here.
  nodes_.erase(it);
}

// Drops OC nodes from the back of ocOrder_ until at most MAX_NODES remain. The first walk spares
// CDS nodes, the second takes them too, and neither drops AC nodes, so the table can stay above
// the limit when AC nodes alone exceed it. Returns 1 if the first walk stopped at an AC node, else
// 0.
int SrcNodeManager::capTable(std::vector<Proto_Addr>& rs) {
  int result = 0;
  auto walk = ocOrder_.end();
  while (nodes_.size() > MAX_NODES && walk != ocOrder_.begin()) {
    --walk;
    auto it = nodes_.find(walk->second);
    if (it == nodes_.end()) continue;
    if (acSet_.count(it->first) != 0) {
      result = 1;
      break;
    }
    if (isCds(it->second.node)) continue;
    // dropNode erases the entry walk points at, so the following one is noted first; the --walk at
    // the top of the loop then reaches the entry before the erased one.
    auto next = walk;
    ++next;
    dropNode(rs, it);
    walk = next;
  }
  // CDS bits come from peers' node lists: without this second walk a peer
  // could grow the table without bound. AC nodes are bounded by the links.
  walk = ocOrder_.end();
  while (nodes_.size() > MAX_NODES && walk != ocOrder_.begin()) {
    --walk;
    auto it = nodes_.find(walk->second);
    if (it == nodes_.end() || acSet_.count(it->first) != 0) continue;
    auto next = walk;
    ++next;
    dropNode(rs, it);
    walk = next;
  }
  return result;
}

// Returns -1 for a null or local node, 1 for a known one and capTable's result for a new one. For
// a known node role and ac are ignored: it stays OC or AC as it was, and just the details copied
// below change. lock_ must be held.
int SrcNodeManager::addNode0Locked(std::vector<Proto_Addr>& rs, NodeInformation* node, uint8_t role, bool ac,
                                   bool* isNew) {
  if (isNew != nullptr) *isNew = false;
  if (node == nullptr) return -1;
  if (isLocalNode(rs, node, NodeInformation::instance())) return -1;
  auto found = nodes_.find(node->getUUID());
  if (found != nodes_.end()) {
    NodeInformation* stored = found->second.node;
    // When the caller passes the stored object itself there is nothing to copy.
    if (stored != node) {
      Proto_Addr remote = node->getRemoteAddr(rs);
      stored->setRemoteAddr(rs, remote);
      stored->setLocalAddr(node->getLocalAddr());
      stored->setFirewallValue(rs, node->getFirewallValue(rs));
      stored->setMtnBy(rs, node->getMtnBy(rs).c_str());
      stored->setRegionCode(rs, node->getRegionCode(rs));
    }
    return 1;
  }
  std::string nodeUuid = node->getUUID();
  auto it = nodes_.emplace(nodeUuid, NodeRecord()).first;
  NodeRecord& rec = it->second;
  rec.node = node;
  // This is the table's own reference, given back in dropNode or the destructor.
  node->addref();
  rec.lastTry = 0;
  rec.tries = 0;
  rec.role = role;
  rec.inOC = false;
  rec.inCheck = false;
  // New nodes go to the front with stamp 0, so getTracker hands them out ahead of nodes it has
  // already used.
  rec.tracker = trackers_.insert(trackers_.begin(), std::make_pair(nodeUuid, 0u));
  if (ac) {
    acSet_.insert(nodeUuid);
    acMap_[nodeUuid] = 0;
  } else {
    // Role 255 puts the node at the front of the check queue, ahead of nodes that came with
    // another role.
    enterOC(rs, it, role, 0, role == 255);
  }
  int result = capTable(rs);
  // capTable can drop the very node just added, so isNew is true only if it is still there. The
  // lookup uses the copied nodeUuid because rec may be gone by now.
  if (isNew != nullptr) *isNew = nodes_.count(nodeUuid) != 0;
  return result;
}

int SrcNodeManager::addNode0(NodeInformation* node, uint8_t role, bool ac, bool* isNew) {
  std::vector<Proto_Addr> rs;
  getRS(rs);
  ACE_GUARD_RETURN(ACE_Thread_Mutex, guard, lock_, -1);
  return addNode0Locked(rs, node, role, ac, isNew);
}

void SrcNodeManager::addNodeVec(std::vector<NodeSmartPt>& nodes, std::vector<uint8_t>& roles,
                                const std::set<std::string>& acUuids, std::vector<NodeSmartPt>& newOC) {
  std::vector<Proto_Addr> rs;
  getRS(rs);
  ACE_GUARD(ACE_Thread_Mutex, guard, lock_);
  for (size_t i = 0; i < nodes.size(); ++i) {
    NodeInformation* node = nodes[i].node();
    if (node == nullptr) continue;
    // roles may be shorter than nodes; nodes beyond its end get 255.
    uint8_t role = i < roles.size() ? roles[i] : 255;
    bool ac = acUuids.count(node->getUUID()) != 0;
    bool isNew = false;
    addNode0Locked(rs, node, role, ac, &isNew);
    // NodeManager::addNodeVec uses this list for the NAT step, which it runs after lock_ is
    // released.
    if (isNew && !ac) newOC.push_back(nodes[i]);
  }
}

// Returns -1 for an unknown node, 1 if it stays and was not AC, and 0 if it was either dropped or
// moved from AC back to OC.
int SrcNodeManager::removeNode(const std::string& nodeUuid, bool keep) {
  std::vector<Proto_Addr> rs;
  getRS(rs);
  ACE_GUARD_RETURN(ACE_Thread_Mutex, guard, lock_, -1);
  auto it = nodes_.find(nodeUuid);
  if (it == nodes_.end()) return -1;
  bool wasAC = acSet_.erase(nodeUuid) != 0;
  // The last node of a table is kept, and so are CDS nodes while keepCds_ is set. With a single AC
  // node in the table, a call with keep false therefore turns it into an OC node and returns 0.
  bool mayRemove = !(keepCds_ && isCds(it->second.node)) && nodes_.size() >= 2;
  if (keep || !mayRemove) {
    if (!wasAC) return 1;
    acMap_.erase(nodeUuid);
    it->second.role = 255;
    leaveOC(it->second);
    // It re-enters as already tried and with a check stamp of now, so its next check is due in 30
    // seconds rather than at once.
    enterOC(rs, it, 255, 1, false);
    return 0;
  }
  dropNode(rs, it);
  return 0;
}

// Takes the node out of the try order and the check queue, so it is not picked for another try or
// check while it is AC; its tracker entry stays. Returns 1 if it was AC already.
int SrcNodeManager::oc2ac(const std::string& nodeUuid) {
  ACE_GUARD_RETURN(ACE_Thread_Mutex, guard, lock_, -1);
  auto it = nodes_.find(nodeUuid);
  if (it == nodes_.end()) return -1;
  if (acSet_.count(nodeUuid) != 0) return 1;
  acSet_.insert(nodeUuid);
  acMap_[nodeUuid] = 0;
  leaveOC(it->second);
  leaveCheck(it->second);
  return 0;
}

void SrcNodeManager::updateOcTryPri(const std::string& nodeUuid, uint8_t role) {
  ACE_GUARD(ACE_Thread_Mutex, guard, lock_);
  auto it = nodes_.find(nodeUuid);
  if (it == nodes_.end() || !it->second.inOC || it->second.role == role) return;
  uint8_t oldRole, tried, region;
  // A key cannot be changed in place, so it is taken apart, erased and inserted again with the new
  // role; tried and region carry over.
  NodeManager::parseOCPri(it->second.oc->first, oldRole, tried, region);
  ocOrder_.erase(it->second.oc);
  it->second.oc = ocOrder_.insert(std::make_pair(NodeManager::getOCPri(role, tried, region), nodeUuid));
  it->second.role = role;
}

int SrcNodeManager::getOcTryPriForTesting(const std::string& nodeUuid) {
  ACE_GUARD_RETURN(ACE_Thread_Mutex, guard, lock_, -1);
  auto it = nodes_.find(nodeUuid);
  return it == nodes_.end() || !it->second.inOC ? -1 : it->second.role;
}

// With lastTry at 0 the interval test in getOcToTryAc passes at once. The ocOrder_ keys are left
// alone, so the order of the nodes stays the same.
void SrcNodeManager::clearLastTryTime() {
  ACE_GUARD(ACE_Thread_Mutex, guard, lock_);
  for (auto& entry : nodes_) {
    entry.second.lastTry = 0;
    entry.second.tries = 0;
  }
}

int SrcNodeManager::getNode(const std::string& nodeUuid, NodeSmartPt& out) {
  ACE_GUARD_RETURN(ACE_Thread_Mutex, guard, lock_, -1);
  auto it = nodes_.find(nodeUuid);
  if (it == nodes_.end()) return -1;
  out = NodeSmartPt(it->second.node);
  return 0;
}

// Appends matches in the order of uuids. Unknown nodes and those whose remote address is in skip
// are left out, so positions in out need not match positions in uuids.
void SrcNodeManager::getNode(const std::vector<std::string>& uuids, const std::map<Proto_Addr, uint8_t>& skip,
                             std::vector<NodeSmartPt>& out) {
  std::vector<Proto_Addr> rs;
  getRS(rs);
  ACE_GUARD(ACE_Thread_Mutex, guard, lock_);
  for (const std::string& u : uuids) {
    auto it = nodes_.find(u);
    if (it == nodes_.end() || skip.count(it->second.node->getRemoteAddr(rs)) != 0) continue;
    out.push_back(NodeSmartPt(it->second.node));
  }
}

bool SrcNodeManager::hasNode(const std::string& nodeUuid) {
  ACE_GUARD_RETURN(ACE_Thread_Mutex, guard, lock_, false);
  return nodes_.count(nodeUuid) != 0;
}

uint32_t SrcNodeManager::getNodeSize() {
  ACE_GUARD_RETURN(ACE_Thread_Mutex, guard, lock_, 0);
  return static_cast<uint32_t>(nodes_.size());
}

uint32_t SrcNodeManager::getNodeNotBeenACSize() {
  ACE_GUARD_RETURN(ACE_Thread_Mutex, guard, lock_, 0);
  // The comparison keeps the unsigned subtraction from wrapping.
  return nodes_.size() > acSet_.size() ? static_cast<uint32_t>(nodes_.size() - acSet_.size()) : 0;
}

void SrcNodeManager::getSomeNode(uint32_t count, bool withoutUDPFirewall,
                                 const std::unordered_map<std::string, uint8_t>* skip,
                                 std::unordered_map<std::string, NodeSmartPt>& out) {
  std::vector<Proto_Addr> rs;
  getRS(rs);
  ACE_GUARD(ACE_Thread_Mutex, guard, lock_);
  for (auto& entry : nodes_) {
    // Entries the caller already had in out count towards the limit.
    if (out.size() >= count) break;
    if (withoutUDPFirewall && entry.second.node->hasUDPFirewall(rs)) continue;
    if (skip != nullptr && skip->count(entry.first) != 0) continue;
    out[entry.first] = NodeSmartPt(entry.second.node);
  }
}

void SrcNodeManager::getTracker(uint32_t count, bool respectTime, std::vector<NodeSmartPt>& out) {
  ACE_GUARD(ACE_Thread_Mutex, guard, lock_);
  const uint32_t now = nowSec();
  // A node handed out before has to rest 60 seconds, or 120 when no more than one is asked for;
  // stamp 0 marks a node not handed out yet. The list runs from the oldest use to the newest, so
  // the first node still resting ends the search.
  const uint32_t minAge = count > 1 ? 60 : 120;
  std::vector<std::string> taken;
  for (uint32_t i = 0; i < count && !trackers_.empty(); ++i) {
    const std::pair<std::string, uint32_t>& front = trackers_.front();
    if (respectTime && front.second != 0 && !passed(now, front.second, minAge)) break;
    taken.push_back(front.first);
    trackers_.pop_front();
  }
  // Reinsertion waits until the picking is over. Otherwise, with respectTime false and count above
  // the number of nodes, the same node would come round twice.
  for (const std::string& u : taken) {
    auto rec = nodes_.find(u);
    if (rec == nodes_.end()) continue;
    rec->second.tracker = trackers_.insert(trackers_.end(), std::make_pair(u, now));
    out.push_back(NodeSmartPt(rec->second.node));
  }
}

void SrcNodeManager::getOcToCheckValid(uint32_t count, std::vector<NodeSmartPt>& out) {
  ACE_GUARD(ACE_Thread_Mutex, guard, lock_);
  const uint32_t now = nowSec();
  std::vector<NodeTable::iterator> chosen;
  for (uint32_t i = 0; i < count && !checkQueue_.empty(); ++i) {
    const std::pair<std::string, uint32_t>& front = checkQueue_.front();
    // The queue is ordered by stamp, so the entries behind this one are not due either.
    if (!passed(now, front.second, 30)) break;
    auto it = nodes_.find(front.first);
    // front refers into the queue, so the lookup above has to come before the pop.
    checkQueue_.pop_front();
    if (it == nodes_.end()) continue;
    it->second.inCheck = false;
    if (acSet_.count(it->first) != 0) continue;
    chosen.push_back(it);
  }
  for (auto it : chosen) {
    // Back in the queue with a fresh stamp, the node is due again after 30 seconds, behind those
    // that have waited longer.
    it->second.check = checkQueue_.insert(checkQueue_.end(), std::make_pair(it->first, now));
    it->second.inCheck = true;
    out.push_back(NodeSmartPt(it->second.node));
  }
}

void SrcNodeManager::setKeepCds(bool keep) {
  ACE_GUARD(ACE_Thread_Mutex, guard, lock_);
  keepCds_ = keep;
}

// Walks ocOrder_ from the front and picks nodes until out holds count, including what the caller
// put there. Each pick is stamped, counted and put back under a key that marks it as tried.
void SrcNodeManager::getOcToTryAc(uint32_t count, const std::set<std::string>& skip, bool useTries,
                                  uint8_t freeCapability, const std::set<std::string>& dedicatedCds, bool skipAllCds,
                                  bool skipCdsForPlay, std::vector<NodeSmartPt>& out) {
  NodeInformation* local = NodeInformation::instance();
  const bool localPortal = local != nullptr && isPortal(local);
  ACE_GUARD(ACE_Thread_Mutex, guard, lock_);
  const uint32_t now = nowSec();
  std::vector<std::pair<NodeTable::iterator, uint8_t> > chosen;  // with the former region priority
  for (auto walk = ocOrder_.begin(); walk != ocOrder_.end() && out.size() < count;) {
    uint8_t role, tried, region;
    NodeManager::parseOCPri(walk->first, role, tried, region);
    const bool skipped = skip.count(walk->second) != 0;
    // A freeCapability of 1 limits the picks to region priorities 0 and 1. The first entry beyond
    // that, unless it is in skip, ends the walk instead of being passed over.
    if (freeCapability == 1 && !skipped && region > 1) break;
    auto it = nodes_.find(walk->second);
    if (skipped || it == nodes_.end() || acSet_.count(walk->second) != 0 ||
        (localPortal && isPortal(it->second.node)) || dedicatedCds.count(walk->second) != 0) {
      ++walk;
      continue;
    }
    NodeRecord& rec = it->second;
    // Seconds between two tries of one node: 120 for portals, otherwise 20. With useTries the wait
    // grows with the tries so far: 1 gives 20, 2 gives 40, and 3 or more give 60.
    uint32_t interval = 20;
    if (isPortal(rec.node)) {
      interval = 120;
    } else if (useTries && rec.tries >= 1) {
      interval = std::min<uint32_t>(20 * rec.tries, 60);
    }
    const bool cds = isCds(rec.node);
    if (!passed(now, rec.lastTry, interval) || (cds && (skipCdsForPlay || skipAllCds))) {
      ++walk;
      continue;
    }
    // erase returns the following entry, so the walk goes on from there and not from the removed
    // iterator.
    walk = ocOrder_.erase(walk);
    rec.inOC = false;
    rec.lastTry = now;
    ++rec.tries;
    out.push_back(NodeSmartPt(rec.node));
    chosen.push_back(std::make_pair(it, region));
  }
  // The picks go back only after the walk, so it cannot meet them again under their new keys. Role
  // comes from the record, region from the former key.
  for (auto& c : chosen) {
    NodeRecord& rec = c.first->second;
    rec.oc = ocOrder_.insert(std::make_pair(NodeManager::getOCPri(rec.role, 1, c.second), c.first->first));
    rec.inOC = true;
  }
}

// Collects candidates for requester among the AC nodes of this table; a node without a non-null
// entry in links is passed over. A requester not yet in the table is added first, provided
// checkOCValid, asked from the local node's side, returns a role for it.
void SrcNodeManager::allocateOC0(std::vector<Proto_Addr>& rs, NodeInformation* requester, uint8_t reqRole,
                                 uint8_t reqFC, uint64_t reqPos, uint32_t step, uint8_t localRole, uint64_t localPos,
                                 const std::set<uint32_t>& excluded,
                                 std::unordered_map<std::string, CmdLinkInfo*>& links,
                                 std::multimap<uint32_t, NodeSmartPt>& out,
                                 std::unordered_map<std::string, uint8_t>& roles) {
  NodeInformation* local = NodeInformation::instance();
  const uint32_t localIP = local != nullptr ? local->getRemoteIntIP(rs) : 0;
  ACE_GUARD(ACE_Thread_Mutex, guard, lock_);
  if (nodes_.count(requester->getUUID()) == 0) {
    int r = RegistrySeam::checkOCValid(rs, step, localRole, localPos, reqRole, reqFC, reqPos, local, requester);
    if (r >= 0) addNode0Locked(rs, requester, static_cast<uint8_t>(r), false, nullptr);
  }
  for (const std::string& u : acSet_) {
    auto link = links.find(u);
    auto it = nodes_.find(u);
    if (link == links.end() || link->second == nullptr || it == nodes_.end()) continue;
    NodeInformation* candidate = it->second.node;
    const uint32_t ip = candidate->getRemoteIntIP(rs);
    // An excluded IP does not rule out nodes that share the local outside IP.
    if (ip != localIP && excluded.count(ip) != 0) continue;
    const CmdLinkInfo* info = link->second;
    int g = RegistrySeam::checkOCValid(rs, step, reqRole, reqPos, info->peerRoleState, info->peerFreeCapability,
                                       info->peerPosition, requester, candidate);
    if (g < 0) continue;
    // The lowest key comes first in out: g decides, then free capability, higher first in steps of
    // 10, then region priority. With g 2, capability 155 and region priority 1 the key is 131072 +
    // 10 * 256 + 1 = 133633. For capabilities from 0 to 255 the middle part is at most 25, so the
    // fields cannot run into each other.
    uint32_t k = static_cast<uint32_t>(g) * 65536u + ((255u - info->peerFreeCapability) / 10u) * 256u +
                 NodeManager::regionPriority(rs, candidate, requester);
    out.insert(std::make_pair(k, NodeSmartPt(candidate)));
    roles[u] = static_cast<uint8_t>(g);
  }
}

void SrcNodeManager::getFirewallTester(std::list<NodeInformation>& out, std::set<ACE_INET_Addr>& seen) {
  std::vector<Proto_Addr> rs;
  getRS(rs);
  ACE_GUARD(ACE_Thread_Mutex, guard, lock_);
  for (auto& entry : nodes_) {
    // Stops once out holds three entries, counting those the caller already had.
    if (out.size() > 2) break;
    NodeInformation* node = entry.second.node;
    if (node->hasTCPFirewall(rs) || node->hasUDPFirewall(rs) || node->getNATType(rs) != 0) continue;
    ACE_INET_Addr udp = node->getRemoteAddr(rs).getUDPAddr();
    // seen belongs to the caller, so an address is also skipped when an earlier call with the same
    // set, perhaps for another source, has listed it.
    if (seen.count(udp) != 0) continue;
    seen.insert(udp);
    // The list takes a copy of the node, so the caller does not depend on the table once lock_ is
    // released.
    out.push_back(*node);
  }
}

// Lists outside IPs of present nodes first, then of recently removed ones. Repeats are filtered
// within this call only, not against what out held before.
void SrcNodeManager::getExistedIP(std::vector<uint32_t>& out) {
  std::vector<Proto_Addr> rs;
  getRS(rs);
  ACE_GUARD(ACE_Thread_Mutex, guard, lock_);
  pruneRemoved(P2P::System::SystemTimer::gettimeofday());
  std::set<uint32_t> ips;
  for (auto& entry : nodes_) {
    uint32_t ip = entry.second.node->getRemoteIntIP(rs);
    if (ips.insert(ip).second) out.push_back(ip);
  }
  size_t from = removed_.size() > MAX_REMOVED_IPS ? removed_.size() - MAX_REMOVED_IPS : 0;
  for (size_t i = from; i < removed_.size(); ++i) {
    uint32_t ip = removed_[i].first.getIntIP();
    if (ips.insert(ip).second) out.push_back(ip);
  }
}

// Unlike the overload above, this gives one entry per known UUID, so nodes behind the same IP
// repeat it.
void SrcNodeManager::getExistedIP(const std::vector<std::string>& uuids, std::vector<uint32_t>& out) {
  std::vector<Proto_Addr> rs;
  getRS(rs);
  ACE_GUARD(ACE_Thread_Mutex, guard, lock_);
  for (const std::string& u : uuids) {
    auto it = nodes_.find(u);
    if (it != nodes_.end()) out.push_back(it->second.node->getRemoteIntIP(rs));
  }
}

void SrcNodeManager::getCdsNodeUUID(std::vector<std::string>& out) {
  ACE_GUARD(ACE_Thread_Mutex, guard, lock_);
  for (auto& entry : nodes_)
    if (isCds(entry.second.node)) out.push_back(entry.first);
}

// With otherIP 0 only the local outside IP is compared; another value adds a second IP whose nodes
// are listed by their own address.
void SrcNodeManager::getAllNodeAddr(std::vector<Proto_Addr>& out, uint32_t otherIP) {
  std::vector<Proto_Addr> rs;
  getRS(rs);
  NodeInformation* local = NodeInformation::instance();
  const uint32_t localIP = local != nullptr ? local->getRemoteIntIP(rs) : 0;
  ACE_GUARD(ACE_Thread_Mutex, guard, lock_);
  for (auto& entry : nodes_) {
    NodeInformation* node = entry.second.node;
    uint32_t ip = node->getRemoteIntIP(rs);
    // Behind the same outside IP only the own address reaches the node.
    if (ip == localIP || (otherIP != 0 && ip == otherIP)) {
      out.push_back(node->getLocalAddr());
    } else {
      out.push_back(node->getRemoteAddr(rs));
    }
  }
}

// 255 lies outside regionPriority's range of 0 to 3 and stands for an unknown node or a missing
// local one.
uint8_t SrcNodeManager::getMtnRegionPRI(const std::string& nodeUuid) {
  std::vector<Proto_Addr> rs;
  getRS(rs);
  ACE_GUARD_RETURN(ACE_Thread_Mutex, guard, lock_, 255);
  auto it = nodes_.find(nodeUuid);
  NodeInformation* local = NodeInformation::instance();
  if (it == nodes_.end() || local == nullptr) return 255;
  return NodeManager::regionPriority(rs, it->second.node, local);
}

void SrcNodeManager::nodeInfoChanged(std::vector<Proto_Addr>& rs, NodeInformation* info) {
  ACE_GUARD(ACE_Thread_Mutex, guard, lock_);
  auto it = nodes_.find(info->getUUID());
  // If the table holds the very object that changed, it already shows the new values.
  if (it == nodes_.end() || it->second.node == info) return;
  NodeInformation* stored = it->second.node;
  // Only a changed outside IP triggers the copy; a difference in the other fields alone leaves the
  // stored node as it was.
  if (stored->getRemoteIntIP(rs) == info->getRemoteIntIP(rs)) return;
  Proto_Addr remote = info->getRemoteAddr(rs);
  stored->setRemoteAddr(rs, remote);
  stored->setLocalAddr(info->getLocalAddr());
  stored->setFirewallValue(rs, info->getFirewallValue(rs));
  stored->setNATType(rs, info->getNATType(rs));
  stored->setMtnBy(rs, info->getMtnBy(rs).c_str());
  stored->setRegionCode(rs, info->getRegionCode(rs));
}

void SrcNodeManager::saveRemoteUDPPort(std::vector<Proto_Addr>& rs, const std::string& nodeUuid, uint16_t port) {
  ACE_GUARD(ACE_Thread_Mutex, guard, lock_);
  auto it = nodes_.find(nodeUuid);
  if (it == nodes_.end() || !it->second.node->isRemoteAddrSaved(rs)) return;
  it->second.node->setRemoteUDPPort(rs, port);
}

// ---- NodeManager ----

NodeManager* NodeManager::instance() { return NodeManagerSingleton::getInstance(); }

// A returned table carries a reference that the caller has to give back, and the result can be
// null, so callers test it first.
SrcNodeManager* NodeManager::getSNM(const char* uuid, bool create) { return tables_.find(key(uuid), create); }

void NodeManager::allTables(std::vector<SrcNodeManager*>& out) { tables_.all(out); }

// 0 is nearest and 3 farthest: 0 for the same outside IP or for equal region and Mtn, 1 for equal
// Mtn alone, 2 for equal region alone, 3 for neither. Swapping a and b gives the same result. The
// value fills the low byte of the keys in allocateOC, so it must stay below 256.
uint8_t NodeManager::regionPriority(std::vector<Proto_Addr>& rs, NodeInformation* a, NodeInformation* b) {
  const bool sameRegion = a->getRegionCode(rs) == b->getRegionCode(rs);
  const bool sameMtn = a->getMtnBy(rs) == b->getMtnBy(rs);
  if (a->getRemoteIntIP(rs) == b->getRemoteIntIP(rs) || (sameRegion && sameMtn)) return 0;
  if (sameMtn) return 1;
  if (sameRegion) return 2;
  return 3;
}

// A null local node gives false, which lets addNode and addNodeVec pass local on unchecked.
bool NodeManager::needNATPass(std::vector<Proto_Addr>& rs, NodeInformation* node, NodeInformation* local) {
  if (node == nullptr || local == nullptr) return false;
  const unsigned char nat = node->getNATType(rs);
  return nat != 0 && nat != 2 && !node->hasUDPFirewall(rs) && !local->hasUDPFirewall(rs) &&
         node->getRemoteIntIP(rs) != local->getRemoteIntIP(rs);
}

int NodeManager::addNode(const char* uuid, NodeInformation* node, uint8_t role) {
  if (node == nullptr) return -1;
  const std::string src = key(uuid);
  ConnLinkManager* links = ConnLinkManager::instance();
  uint32_t link = 0;
  // An existing command link makes a new node AC from the start, so it does not enter the try
  // order or the check queue.
  const bool ac = links != nullptr && links->getCmdLinkByNodeUUID(src.c_str(), node->getUUID_cstr(), link) >= 0;
  SrcNodeManager* table = getSNM(src.c_str(), true);
  if (table == nullptr) return -1;
  std::vector<Proto_Addr> rs;
  table->getRS(rs);
  bool isNew = false;
  int result = table->addNode0(node, role, ac, &isNew);
  NodeInformation* local = NodeInformation::instance();
  // This also runs for a node that was known already (result 1), so its link gets the current
  // region priority.
  if (ac && result >= 0 && local != nullptr)
    links->updateNodeMtnRegionPri(src.c_str(), node->getUUID_cstr(), regionPriority(rs, node, local));
  // Runs after addNode0 has given up lock_, and only for a node this call added, so adding a known
  // node again does not repeat the request.
  if (!ac && isNew && needNATPass(rs, node, local))
    RegistrySeam::addNATPass(rs, node->getUUID(), node->getRemoteAddr(rs).getUDPAddr());
  table->release();
  return result;
}

void NodeManager::addNodeVec(const char* uuid, std::vector<NodeSmartPt>& nodes, std::vector<uint8_t>& roles) {
  const std::string src = key(uuid);
  ConnLinkManager* links = ConnLinkManager::instance();
  std::set<std::string> acUuids;
  for (NodeSmartPt& n : nodes) {
    uint32_t link = 0;
    if (n.node() != nullptr && links != nullptr &&
        links->getCmdLinkByNodeUUID(src.c_str(), n.node()->getUUID_cstr(), link) >= 0)
      acUuids.insert(n.node()->getUUID());
  }
  SrcNodeManager* table = getSNM(src.c_str(), true);
  if (table == nullptr) return;
  std::vector<Proto_Addr> rs;
  table->getRS(rs);
  std::vector<NodeSmartPt> newOC;
  table->addNodeVec(nodes, roles, acUuids, newOC);
  NodeInformation* local = NodeInformation::instance();
  if (local != nullptr) {
    // acUuids has entries only if links was non-null, so links needs no second check here.
    for (NodeSmartPt& n : nodes)
      if (n.node() != nullptr && acUuids.count(n.node()->getUUID()) != 0)
        links->updateNodeMtnRegionPri(src.c_str(), n.node()->getUUID_cstr(), regionPriority(rs, n.node(), local));
  }
  for (NodeSmartPt& n : newOC)
    if (needNATPass(rs, n.node(), local))
      RegistrySeam::addNATPass(rs, n.node()->getUUID(), n.node()->getRemoteAddr(rs).getUDPAddr());
  table->release();
}

int NodeManager::removeNode(const char* uuid, const char* nodeUuid, bool keep) {
  if (nodeUuid == nullptr) return -1;
  const std::string src = key(uuid);
  // A node that still has a command link stays as it is.
  ConnLinkManager* links = ConnLinkManager::instance();
  uint32_t link = 0;
  if (links != nullptr && links->getCmdLinkByNodeUUID(src.c_str(), nodeUuid, link) >= 0) return -1;
  SrcNodeManager* table = getSNM(src.c_str(), false);
  if (table == nullptr) return -1;
  int result = table->removeNode(nodeUuid, keep);
  table->release();
  return result;
}

int NodeManager::oc2ac(const char* uuid, const char* nodeUuid) {
  if (nodeUuid == nullptr) return -1;
  // RegistryRef takes the place of the explicit release() calls used elsewhere, and t tests false
  // when the source has no table.
  RegistryRef<SrcNodeManager> t(getSNM(uuid, false));
  return t ? t->oc2ac(nodeUuid) : -1;
}

void NodeManager::updateOcTryPri(const char* uuid, const char* nodeUuid, uint8_t role) {
  if (nodeUuid == nullptr) return;
  RegistryRef<SrcNodeManager> t(getSNM(uuid, false));
  if (t) t->updateOcTryPri(nodeUuid, role);
}

int NodeManager::getOcTryPriForTesting(const char* uuid, const char* nodeUuid) {
  if (nodeUuid == nullptr) return -1;
  RegistryRef<SrcNodeManager> t(getSNM(uuid, false));
  return t ? t->getOcTryPriForTesting(nodeUuid) : -1;
}

void NodeManager::clearLastTryTime(const char* uuid) {
  RegistryRef<SrcNodeManager> t(getSNM(uuid, false));
  if (t) t->clearLastTryTime();
}

int NodeManager::getNode(const char* uuid, const char* nodeUuid, NodeSmartPt& out) {
  if (nodeUuid == nullptr) return -1;
  RegistryRef<SrcNodeManager> t(getSNM(uuid, false));
  return t ? t->getNode(nodeUuid, out) : -1;
}

void NodeManager::getNode(const char* uuid, const std::vector<std::string>& uuids,
                          const std::map<Proto_Addr, uint8_t>& skip, std::vector<NodeSmartPt>& out) {
  RegistryRef<SrcNodeManager> t(getSNM(uuid, false));
  if (t) t->getNode(uuids, skip, out);
}

uint32_t NodeManager::getNodeSize(const char* uuid) {
  RegistryRef<SrcNodeManager> t(getSNM(uuid, false));
  return t ? t->getNodeSize() : 0;
}

uint32_t NodeManager::getNodeNotBeenACSize(const char* uuid) {
  RegistryRef<SrcNodeManager> t(getSNM(uuid, false));
  return t ? t->getNodeNotBeenACSize() : 0;
}

void NodeManager::getSomeNode(const char* uuid, uint32_t count, bool withoutUDPFirewall,
                              const std::unordered_map<std::string, uint8_t>* skip,
                              std::unordered_map<std::string, NodeSmartPt>& out) {
  RegistryRef<SrcNodeManager> t(getSNM(uuid, false));
  if (t) t->getSomeNode(count, withoutUDPFirewall, skip, out);
}

void NodeManager::getTracker(const char* uuid, uint32_t count, bool respectTime, std::vector<NodeSmartPt>& out) {
  RegistryRef<SrcNodeManager> t(getSNM(uuid, false));
  if (t) t->getTracker(count, respectTime, out);
}

void NodeManager::getOcToCheckValid(const char* uuid, uint32_t count, std::vector<NodeSmartPt>& out) {
  RegistryRef<SrcNodeManager> t(getSNM(uuid, false));
  if (t) t->getOcToCheckValid(count, out);
}

void NodeManager::getOcToTryAc(const char* uuid, FloodSourcePoint* sp, uint32_t count,
                               const std::set<std::string>& skip, bool useTries, std::vector<NodeSmartPt>& out) {
  SrcNodeManager* table = getSNM(uuid, false);
  if (table == nullptr) return;
  const std::string src = table->getUUID();
  RegistrySPFacts facts;
  // If the lookup fails, urgent and mediaPlay are both false, so CDS nodes are neither held back
  // for playback nor kept from removal.
  const bool haveFacts = RegistrySeam::spFacts(src, sp, facts);
  // Urgent means less than 30 seconds buffered while the download runs below 1.2 times the byte
  // rate: with byteRate 100000, a downSpeed under 120000. A bufferKind of 1 rules it out.
  const bool urgent = haveFacts && facts.bufferKind != 1 && facts.bufferedMs < 30000 &&
                      static_cast<double>(facts.downSpeed) < 1.2 * static_cast<double>(facts.byteRate);
  NodeInformation* local = NodeInformation::instance();
  const unsigned char localType = local != nullptr ? local->getType() : 0;
  // The walk in the table reacts only to the value 1, so 255 sets no limit; a local portal asks
  // for its actual free capability.
  uint8_t fc = 255;
  if ((localType & NodeInformation::TYPE_PORTAL) != 0 && ConnLinkManager::instance() != nullptr)
    fc = ConnLinkManager::instance()->getFreeCapability(src.c_str(), sp, true);
  std::set<std::string> dedicated;
  bool skipAllCds = false;
  DistController* dist = DistController::instance();
  DistRelay* relay = dist != nullptr ? dist->getDistRelay() : nullptr;
  // Only a local CDS consults the relay: its dedicated sync nodes are left out of the picks, and
  // request type 2 leaves out all CDS nodes.
  if ((localType & NodeInformation::TYPE_CDS) != 0 && relay != nullptr) {
    relay->getDedicatedSyncCDS(src, dedicated);
    skipAllCds = relay->getRequestType(src) == 2;
  }
  const bool mediaPlay = haveFacts && facts.mediaPlay;
  // The flag outlasts this call: removeNode reads it later to decide whether a CDS node may go.
  table->setKeepCds(mediaPlay);
  // While media is actively playing, CDS nodes are tried only when the buffer state is urgent.
  const bool skipCdsForPlay = mediaPlay && facts.playActive && !urgent;
  table->getOcToTryAc(count, skip, useTries, fc, dedicated, skipAllCds, skipCdsForPlay, out);
  table->release();
}

// Fills out with the linked peers found by allocateOC0 and then adds the local node, unless its IP
// is excluded or checkOCValid refuses it. A missing source table is created on the way.
void NodeManager::allocateOC(const char* uuid, NodeInformation* requester, uint8_t reqRole, uint8_t reqFC,
                             uint64_t reqPos, uint32_t step, uint8_t localRole, uint8_t localFC, uint64_t localPos,
                             const std::vector<uint32_t>& excludedIPs,
                             std::unordered_map<std::string, CmdLinkInfo*>& links,
                             std::multimap<uint32_t, NodeSmartPt>& out,
                             std::unordered_map<std::string, uint8_t>& roles) {
  if (requester == nullptr) return;
  SrcNodeManager* table = getSNM(uuid, true);
  if (table == nullptr) return;
  // Copied while the table is still held, since addNode needs the name after release().
  const std::string src = table->getUUID();
  std::vector<Proto_Addr> rs;
  table->getRS(rs);
  std::set<uint32_t> excluded(excludedIPs.begin(), excludedIPs.end());
  table->allocateOC0(rs, requester, reqRole, reqFC, reqPos, step, localRole, localPos, excluded, links, out, roles);
  table->release();
  NodeInformation* local = NodeInformation::instance();
  if (local == nullptr || excluded.count(local->getRemoteIntIP(rs)) != 0) return;
  int c = RegistrySeam::checkOCValid(rs, step, reqRole, reqPos, localRole, localFC, localPos, requester, local);
  if (c < 0) return;
  // For a requester that is already in the table this only refreshes its details; role c takes
  // effect just for a new one.
  addNode(src.c_str(), requester, static_cast<uint8_t>(c));
  // Same layout as in allocateOC0, but the missing capability is divided by 5 instead of 10, so
  // the local node tends to rank behind a peer with equal c: at 155 the middle part is 20 against
  // the peer's 10. Its maximum of 51 still fits below the role part.
  uint32_t k =
      static_cast<uint32_t>(c) * 65536u + ((255u - localFC) / 5u) * 256u + regionPriority(rs, local, requester);
  out.insert(std::make_pair(k, NodeSmartPt(local)));
  roles[local->getUUID()] = static_cast<uint8_t>(c);
}

void NodeManager::getFirewallTester(const char* uuid, std::list<NodeInformation>& out, std::set<ACE_INET_Addr>& seen) {
  RegistryRef<SrcNodeManager> t(getSNM(uuid, false));
  if (t) t->getFirewallTester(out, seen);
}

void NodeManager::getExistedIP(const char* uuid, std::vector<uint32_t>& out) {
  RegistryRef<SrcNodeManager> t(getSNM(uuid, false));
  if (t) t->getExistedIP(out);
}

void NodeManager::getExistedIP(const char* uuid, const std::vector<std::string>& uuids, std::vector<uint32_t>& out) {
  RegistryRef<SrcNodeManager> t(getSNM(uuid, false));
  if (t) t->getExistedIP(uuids, out);
}

void NodeManager::getCdsNodeUUID(const char* uuid, std::vector<std::string>& out) {
  RegistryRef<SrcNodeManager> t(getSNM(uuid, false));
  if (t) t->getCdsNodeUUID(out);
}

void NodeManager::getAllNodeAddr(const char* uuid, std::vector<Proto_Addr>& out) {
  RegistryRef<SrcNodeManager> t(getSNM(uuid, false));
  if (t) t->getAllNodeAddr(out);
}

// Goes through the tables of all sources, so a node known under several of them can appear more
// than once in out.
void NodeManager::getOtherNodeAddr(uint32_t ip, std::vector<Proto_Addr>& out) {
  std::vector<SrcNodeManager*> tables;
  allTables(tables);
  for (SrcNodeManager* t : tables) {
    t->getAllNodeAddr(out, ip);
    t->release();
  }
}

uint8_t NodeManager::getMtnRegionPRI(const char* uuid, const char* nodeUuid) {
  if (nodeUuid == nullptr) return 255;
  RegistryRef<SrcNodeManager> t(getSNM(uuid, false));
  return t ? t->getMtnRegionPRI(nodeUuid) : static_cast<uint8_t>(255);
}

void NodeManager::nodeInfoChanged(std::vector<Proto_Addr>& rs, NodeInformation* info) {
  // Without a saved remote address for rs, info has no outside IP to compare or pass on.
  if (info == nullptr || !info->isRemoteAddrSaved(rs)) return;
  NodeInformation* local = NodeInformation::instance();
  ConnLinkManager* links = ConnLinkManager::instance();
  std::vector<SrcNodeManager*> tables;
  allTables(tables);
  for (SrcNodeManager* t : tables) {
    // The priority is computed from info and not from the table's copy, so it does not depend on
    // the nodeInfoChanged call that follows.
    if (local != nullptr && links != nullptr && local->isRemoteAddrSaved(rs) && t->hasNode(info->getUUID()))
      links->updateNodeMtnRegionPri(t->getUUID().c_str(), info->getUUID_cstr(), regionPriority(rs, info, local));
    t->nodeInfoChanged(rs, info);
    t->release();
  }
}

// The port goes to each table that has the node, but only where a remote address for rs was saved
// before.
void NodeManager::saveRemoteUDPPort(std::vector<Proto_Addr>& rs, const char* nodeUuid, uint16_t port) {
  if (nodeUuid == nullptr) return;
  std::vector<SrcNodeManager*> tables;
  allTables(tables);
  for (SrcNodeManager* t : tables) {
    t->saveRemoteUDPPort(rs, nodeUuid, port);
    t->release();
  }
}

bool NodeManager::isNodeAtIP(std::vector<Proto_Addr>& rs, const char* nodeUuid, uint32_t ip) {
  if (nodeUuid == nullptr) return false;
  bool found = false;
  std::vector<SrcNodeManager*> tables;
  allTables(tables);
  for (SrcNodeManager* t : tables) {
    NodeSmartPt node;
    // After a hit the loop goes on without further lookups, because each table from allTables
    // still has to be released.
    if (!found && t->getNode(nodeUuid, node) >= 0 && node.node() != nullptr && node.node()->getRemoteIntIP(rs) == ip)
      found = true;
    t->release();
  }
  return found;
}

// Uses the same key mapping as getSNM, so a null or empty uuid removes the table shared under
// NO_UUID.
void NodeManager::removeSP(const char* uuid) { tables_.remove(key(uuid)); }

}  // namespace Switch
}  // namespace P2P
