/*
 * Keeps, for each source uuid, the tables of its command links and data links, and decides how
 * many more command links may be admitted. The outer manager turns a uuid into a registry, holds a
 * reference on it for the length of one call and forwards; the registry does the table work under
 * lock A. Adding a command link first computes the free capability and then hands that number to
 * the registry, which refuses the link at zero. Calls into the node manager and the partner
 * manager are made outside lock A, so values they supply are fetched before it and follow-up calls
 * come after it. Queries hand out copies, so no caller keeps a pointer into the tables.
 */
#include "Private_Switch/SourceController/ConnLinkManager.h"

#include <cstring>
#include <new>

#include "Private_Switch/DistControl/DistController.h"
#include "Private_Switch/Ground/SwitchServices.h"
#include "Private_Switch/SourceController/NodeManager.h"
#include "Private_Switch/SourceController/PartnerManager.h"
#include "Private_Switch/SourceController/RegistryRef.h"
#include "Private_Switch/SourceController/RegistrySeam.h"
#include "Private_System/SystemTimer.h"

namespace P2P {
namespace Switch {

using P2P::Network::NodeInformation;
using P2P::Network::NodeSmartPt;

namespace {

const int ERR_NO_CAPABILITY = -3201;
const int ERR_NOT_STORED = -169;
const int ERR_DATA_LINK = -3205;
const uint32_t CDS_CACHE_MS = 1000;

// Frees and unbinds the record of key, when there is one.
template <class Map>
void eraseOwned(Map& map, uint32_t key) {
  auto it = map.find(key);
  if (it == map.end()) return;
  delete it->second;
  map.erase(it);
}

// The type is tested as a bit mask, so a node that carries other type bits as well still counts.
// Without a local node the answer is false and the ordinary per-source limits apply.
bool isLocalCds() {
  NodeInformation* local = NodeInformation::instance();
  return local != nullptr && (local->getType() & NodeInformation::TYPE_CDS) != 0;
}

}  // namespace

// ---- SrcConnLinkManager ----

SrcConnLinkManager::SrcConnLinkManager(const std::string& uuid)
    : uuid_(uuid), partners_(new PartnerManager(this, uuid)) {}

// Only status_ and cmdLinks_ hold raw pointers owned here, so their records are deleted one by one
// before the maps are cleared; the other tables hold values. No lock is taken, because the
// destructor runs only once the last reference has gone. The partner manager is given up by
// release() and not by delete, since callers of getPartnerManager hold references of their own.
SrcConnLinkManager::~SrcConnLinkManager() {
  for (auto& e : status_) delete e.second;
  for (auto& e : cmdLinks_) delete e.second;
  status_.clear();
  cmdLinks_.clear();
  linkToNode_.clear();
  nodeToLink_.clear();
  dataPeers_.clear();
  kickList_.clear();
  fixPoS_.clear();
  pushedPI_.clear();
  tandem_.clear();
  partners_->release();
}

// The caller holds lock A. The count is a difference of two sizes and not a check link by link: 5
// links with 2 kick entries give 3. With 2 links and 3 kick entries the unsigned difference would
// wrap to a huge number, so 0 is returned.
uint32_t SrcConnLinkManager::cmdLinkSizeLocked(bool includeKicked) const {
  if (includeKicked) return static_cast<uint32_t>(cmdLinks_.size());
  // The kick list may still hold links that have gone.
  return cmdLinks_.size() > kickList_.size() ? static_cast<uint32_t>(cmdLinks_.size() - kickList_.size()) : 0;
}

// Starts from the limit of 45, replaced in role states 1 and 3 by twice the child number, plus one
// when flag is set. What is left below the limit is the free count, which role state 4 divides
// between the two values of flag. When the facts can't be had, role state 4 and the limit of 45
// stand.
uint8_t SrcConnLinkManager::getFreeCapability(FloodSourcePoint* sp, bool flag) {
  uint32_t limit = MAX_CMD_LINKS;
  int roleState = 4;
  RegistrySPFacts facts;
  if (sp != nullptr && RegistrySeam::spFacts(uuid_, sp, facts)) {
    roleState = facts.roleState;
    if (roleState == 1 || roleState == 3) limit = 2 * facts.fixPortalChildNum + (flag ? 1 : 0);
  }
  uint32_t current;
  {
    ACE_GUARD_RETURN(ACE_Thread_Mutex, guard, lockA_, 0);
    // Kicked links are counted too, since they take up a place until they are really removed.
    current = static_cast<uint32_t>(cmdLinks_.size());
  }
  // This test must come before the subtraction. The limit follows fixPortalChildNum and can be
  // below the number of links present, and the unsigned difference would then wrap.
  if (current >= limit) return 0;
  uint32_t free = limit - current;
  if (roleState == 4) {
    // The two shares always add up to the free count. With 25 links of 45, free is 20: flag set
    // gets 8, flag clear gets 12. With one place left the share rounds down to 0, so only a caller
    // with flag clear still gets it.
    uint32_t share = free * 4 / 10;  // floor(free × 0.4)
    free = flag ? share : free - share;
  }
  // The count is capped before the cast, because a plain cast of 256 to uint8_t would give 0 and
  // refuse the link.
  return static_cast<uint8_t>(free > 255 ? 255 : free);
}

// Everything that needs the node manager or the source facts is worked out first, and then the
// record and both uuid maps are filled in one hold of lock A, so no reader sees a link without its
// node.
int SrcConnLinkManager::addCmdLink(FloodSourcePoint* sp, uint32_t link, const char* nodeUuid, bool openedHere,
                                   uint32_t linkVer, uint8_t freeCapability) {
  const std::string node = nodeUuid != nullptr ? nodeUuid : "";
  NodeManager* nodes = NodeManager::instance();
  RegistrySPFacts facts;
  if (sp != nullptr && !node.empty() && nodes != nullptr && RegistrySeam::spFacts(uuid_, sp, facts) &&
      facts.sourceValid && !facts.mediaPlay) {
    // CDS peers are always admitted for file and package transfers.
    NodeSmartPt peer;
    // Replaces even a capability of 0, so a full registry still takes such a peer. The peer must
    // be known to the node manager; otherwise the number passed in stands.
    if (nodes->getNode(uuid_.c_str(), node.c_str(), peer) == 0 && peer.node() != nullptr &&
        (peer.node()->getType() & NodeInformation::TYPE_CDS) != 0)
      freeCapability = 255;
  }
  const uint8_t region = nodes != nullptr && !node.empty() ? nodes->getMtnRegionPRI(uuid_.c_str(), node.c_str()) : 255;
  ACE_GUARD_RETURN(ACE_Thread_Mutex, guard, lockA_, ERR_NOT_STORED);
  // The duplicate test precedes the capability test, so a link that is already stored answers 1
  // even when no capacity is left.
  if (cmdLinks_.count(link) != 0) return 1;
  if (freeCapability == 0) return ERR_NO_CAPABILITY;
  CmdLinkInfo* info = new (std::nothrow) CmdLinkInfo();
  if (info == nullptr) return ERR_NOT_STORED;
  // Zeroing the record makes the fields that only the peer can report, such as its position and
  // role state, read as 0 until a report arrives.
  std::memset(info, 0, sizeof *info);
  info->linkId = link;
  info->timeAdded = static_cast<uint32_t>(P2P::System::SystemTimer::gettimeofday().sec());
  info->openedHere = openedHere ? 1 : 0;
  info->regionPriority = region;
  if (!cmdLinks_.emplace(link, info).second) {
    delete info;
    return ERR_NOT_STORED;
  }
  if (!node.empty()) {
    // emplace keeps an existing entry. If a node already has link 7 and link 9 is added, both
    // links map to the node, but the node still maps to 7. removeCmdLink relies on this when it
    // compares the link before erasing.
    linkToNode_.emplace(link, node);
    nodeToLink_.emplace(node, link);
  }
  RegistrySeam::addLinkVer(link, linkVer);
  return 0;
}

// Takes the push lock, then lock B inside removePartnerFromTandemLink, then lock A, and calls the
// node and partner managers after all of them are released. The uuid is copied into a local
// because its table entry is erased before those calls. An unknown link passes through the same
// steps and leaves nodeUuid as it was.
void SrcConnLinkManager::removeCmdLink(uint32_t link, std::string& nodeUuid) {
  std::string node;
  {
    // No push of the link is half stored while its record and its link go.
    ACE_Guard<ACE_Recursive_Thread_Mutex> push(pushLock_);
    // Lock B first and on its own: never taken inside lock A but by getFixPoSChildFromTo.
    removePartnerFromTandemLink(link, true);
    ACE_GUARD(ACE_Thread_Mutex, guard, lockA_);
    RegistrySeam::removeLinkVer(link);
    eraseOwned(cmdLinks_, link);
    kickList_.erase(link);
    fixPoS_.erase(link);
    auto n = linkToNode_.find(link);
    if (n != linkToNode_.end()) {
      node = n->second;
      linkToNode_.erase(n);
      auto back = nodeToLink_.find(node);
      // The node may be mapped to another of its links. With the node mapped to 7, removing 9 must
      // leave that entry, or link 7 could no longer be found by uuid.
      if (back != nodeToLink_.end() && back->second == link) nodeToLink_.erase(back);
    }
  }
  if (!node.empty()) {
    // The peer goes back to the OC nodes.
    NodeManager* nodes = NodeManager::instance();
    if (nodes != nullptr) nodes->removeNode(uuid_.c_str(), node.c_str(), true);
    nodeUuid = node;
  }
  // Reached for links without a node uuid as well, since the partner manager identifies its entry
  // by link number.
  partners_->forgetPartnerLink(link);
}

// The caller holds lock A. Links that are not in the tables are passed over, so a list may hold
// unknown or repeated links.
void SrcConnLinkManager::removeDataLinksLocked(const std::vector<uint32_t>& links) {
  for (uint32_t l : links) {
    eraseOwned(status_, l);
    dataPeers_.erase(l);
  }
}

// Stores the links one at a time and stops at the first that is not alive; admitted being shorter
// than links then triggers the undo. For links 11, 12 and 13 with 12 dead, 11 is stored and
// removed again and -3205 is returned. If 12 is already known instead, 1 is returned at once and
// 11 stays. An empty list gives 0.
int SrcConnLinkManager::addDataLink(const std::vector<uint32_t>& links, uint32_t cmdLink, NodeInformation* peer,
                                    uint32_t linkVer) {
  SwitchServices* controller = switchServices();
  // Asked once before lock A is taken, so all links of one call start with the same srttp.
  const uint16_t srttp = controller != nullptr && controller->testSrttp() ? 300 : 0;
  ACE_GUARD_RETURN(ACE_Thread_Mutex, guard, lockA_, ERR_DATA_LINK);
  std::vector<uint32_t> admitted;
  for (uint32_t l : links) {
    uint32_t type = 0;
    if (!RegistrySeam::linkAlive(l, type)) break;
    if (status_.count(l) != 0) return 1;
    ACTransferStatus* status = new ACTransferStatus();
    status->cmdLinkId = cmdLink;
    status->timeMs = 1000;
    status->value = 0;
    status->cwnd = 1;
    status->srttp = srttp;
    status_[l] = status;
    // Without a peer there is no entry here, and a later removeDataLink has no node or link type
    // to give back.
    if (peer != nullptr) dataPeers_[l] = DataPeer{NodeSmartPt(peer), type};
    admitted.push_back(l);
    RegistrySeam::addLinkVer(l, linkVer);
  }
  if (admitted.size() < links.size()) {
    removeDataLinksLocked(admitted);
    return ERR_DATA_LINK;
  }
  return 0;
}

// cmdLink only decides whether the caller wants the peer: it is not compared with the stored
// command link. The out parameters keep their old values when it is 0 or when the link had no peer
// entry.
void SrcConnLinkManager::removeDataLink(uint32_t link, uint32_t cmdLink, NodeSmartPt& node, uint32_t& linkType) {
  ACE_GUARD(ACE_Thread_Mutex, guard, lockA_);
  RegistrySeam::removeLinkVer(link);
  eraseOwned(status_, link);
  auto p = dataPeers_.find(link);
  if (p == dataPeers_.end()) return;
  if (cmdLink != 0) {
    // Copied out before the erase, which destroys the entry p points to.
    node = p->second.node;
    linkType = p->second.linkType;
  }
  dataPeers_.erase(p);
}

void SrcConnLinkManager::removeDataLink(const std::vector<uint32_t>& links) {
  ACE_GUARD(ACE_Thread_Mutex, guard, lockA_);
  removeDataLinksLocked(links);
}

uint32_t SrcConnLinkManager::getCmdLinkSize(bool includeKicked) {
  ACE_GUARD_RETURN(ACE_Thread_Mutex, guard, lockA_, 0);
  return cmdLinkSizeLocked(includeKicked);
}

uint32_t SrcConnLinkManager::getDataLinkSize() {
  ACE_GUARD_RETURN(ACE_Thread_Mutex, guard, lockA_, 0);
  return static_cast<uint32_t>(status_.size());
}

uint32_t SrcConnLinkManager::getKickLinkSize() {
  ACE_GUARD_RETURN(ACE_Thread_Mutex, guard, lockA_, 0);
  return static_cast<uint32_t>(kickList_.size());
}

// A kicked link is treated as unknown unless includeKicked is set. out is written only when 0 is
// returned.
int SrcConnLinkManager::getCmdLinkInfo(uint32_t link, bool includeKicked, CmdLinkInfo& out) {
  ACE_GUARD_RETURN(ACE_Thread_Mutex, guard, lockA_, -1);
  auto it = cmdLinks_.find(link);
  if (it == cmdLinks_.end() || (!includeKicked && kickList_.count(link) != 0)) return -1;
  out = *it->second;
  return 0;
}

void SrcConnLinkManager::getAllCmdLinkInfo(bool includeKicked, std::map<uint32_t, CmdLinkInfo*>& out) {
  ACE_GUARD(ACE_Thread_Mutex, guard, lockA_);
  for (auto& e : cmdLinks_) {
    if (!includeKicked && kickList_.count(e.first) != 0) continue;
    // Tested before the copy is made: overwriting an entry the caller already holds would lose the
    // only pointer to its record.
    if (out.count(e.first) != 0) continue;
    out[e.first] = new CmdLinkInfo(*e.second);
  }
}

// Keyed by node, so links without a uuid are left out and a node with two links appears once, with
// whichever comes first in the unordered map. links receives just the links whose copy was added,
// not those passed over.
void SrcConnLinkManager::getAllNodeLinkInfo(bool includeKicked, std::unordered_map<std::string, CmdLinkInfo*>& out,
                                            std::vector<uint32_t>* links) {
  ACE_GUARD(ACE_Thread_Mutex, guard, lockA_);
  for (auto& e : cmdLinks_) {
    if (!includeKicked && kickList_.count(e.first) != 0) continue;
    auto n = linkToNode_.find(e.first);
    if (n == linkToNode_.end() || out.count(n->second) != 0) continue;
    out[n->second] = new CmdLinkInfo(*e.second);
    if (links != nullptr) links->push_back(e.first);
  }
}

void SrcConnLinkManager::getAllCmdLink(bool includeKicked, std::vector<uint32_t>& out) {
  ACE_GUARD(ACE_Thread_Mutex, guard, lockA_);
  for (auto& e : cmdLinks_)
    if (includeKicked || kickList_.count(e.first) == 0) out.push_back(e.first);
}

// The two vectors grow in step, so entries at the same index belong together if both came in with
// equal length. A link without a uuid adds an empty string to keep them aligned. Kicked links are
// included.
void SrcConnLinkManager::getAllActiveLink(std::vector<uint32_t>& links, std::vector<std::string>& nodes) {
  ACE_GUARD(ACE_Thread_Mutex, guard, lockA_);
  for (auto& e : cmdLinks_) {
    if (e.second->openedHere == 0) continue;
    auto n = linkToNode_.find(e.first);
    links.push_back(e.first);
    nodes.push_back(n != linkToNode_.end() ? n->second : std::string());
  }
}

int SrcConnLinkManager::getCmdLinkNodeUUID(uint32_t link, std::string& out) {
  ACE_GUARD_RETURN(ACE_Thread_Mutex, guard, lockA_, -1);
  auto n = linkToNode_.find(link);
  if (n == linkToNode_.end()) return -1;
  out = n->second;
  return 0;
}

int SrcConnLinkManager::getCmdLinkByNodeUUID(const std::string& nodeUuid, uint32_t& link) {
  ACE_GUARD_RETURN(ACE_Thread_Mutex, guard, lockA_, -1);
  auto n = nodeToLink_.find(nodeUuid);
  if (n == nodeToLink_.end()) return -1;
  link = n->second;
  return 0;
}

// The mapped value is always 0 and only the key matters. Links already in out keep the value they
// have, and unknown uuids add nothing.
void SrcConnLinkManager::getCmdLinkByNodeUUID(const std::vector<std::string>& nodes, std::map<uint32_t, uint8_t>& out) {
  ACE_GUARD(ACE_Thread_Mutex, guard, lockA_);
  for (const std::string& u : nodes) {
    auto n = nodeToLink_.find(u);
    if (n != nodeToLink_.end()) out.emplace(n->second, 0);
  }
}

// Null nodes and nodes without a link are skipped. Unlike the uuid list variant, an entry already
// in out is overwritten with the current link.
void SrcConnLinkManager::getCmdLinkByNodeVec(const std::vector<NodeSmartPt>& nodes,
                                             std::unordered_map<std::string, uint32_t>& out) {
  ACE_GUARD(ACE_Thread_Mutex, guard, lockA_);
  for (const NodeSmartPt& p : nodes) {
    if (p.node() == nullptr) continue;
    auto n = nodeToLink_.find(p.node()->getUUID());
    if (n != nodeToLink_.end()) out[n->first] = n->second;
  }
}

void SrcConnLinkManager::getAllCmdFixPoSLink(std::map<uint32_t, uint8_t>& out) {
  ACE_GUARD(ACE_Thread_Mutex, guard, lockA_);
  for (auto& e : fixPoS_) out[e.first] = e.second;
}

void SrcConnLinkManager::getFixPoSNodeLink(std::unordered_map<std::string, uint32_t>& out) {
  ACE_GUARD(ACE_Thread_Mutex, guard, lockA_);
  for (auto& e : fixPoS_) {
    auto n = linkToNode_.find(e.first);
    // fixPoS_ is ordered by link, so if two of its links belong to one node the higher link number
    // is the one that remains in out.
    if (n != linkToNode_.end()) out[n->second] = e.first;
  }
}

// With no FixPoS link the answer is false without asking further. Otherwise one such link is
// enough, unless bufferKind is 1: then it must also be among the partner links. With FixPoS link
// 7, partner links 3 and 7 give true, and 3 alone gives false.
bool SrcConnLinkManager::isPortalOrCdsChild(FloodSourcePoint* sp) {
  std::set<uint32_t> fixed;
  {
    // The link numbers are copied so that lock A is free again before the source facts and the
    // partner manager are asked.
    ACE_GUARD_RETURN(ACE_Thread_Mutex, guard, lockA_, false);
    for (auto& e : fixPoS_) fixed.insert(e.first);
  }
  if (fixed.empty()) return false;
  RegistrySPFacts facts;
  if (!RegistrySeam::spFacts(uuid_, sp, facts)) return false;
  if (facts.bufferKind != 1) return true;
  std::vector<uint32_t> partnerLinks;
  partners_->getAllPartnerLink(partnerLinks, true);
  for (uint32_t l : partnerLinks)
    if (fixed.count(l) != 0) return true;
  return false;
}

// Goes from the uuid to its one mapped link and changes that record only. A node without a link is
// ignored, and addCmdLink asks for the priority itself when a link is made later.
void SrcConnLinkManager::updateNodeMtnRegionPri(const std::string& nodeUuid, uint8_t priority) {
  ACE_GUARD(ACE_Thread_Mutex, guard, lockA_);
  auto n = nodeToLink_.find(nodeUuid);
  if (n == nodeToLink_.end()) return;
  auto info = cmdLinks_.find(n->second);
  if (info != cmdLinks_.end()) info->second->regionPriority = priority;
}

int SrcConnLinkManager::getDataLinkStatus(uint32_t link, ACTransferStatus& out) {
  ACE_GUARD_RETURN(ACE_Thread_Mutex, guard, lockA_, -1);
  auto s = status_.find(link);
  if (s == status_.end()) return -1;
  out = *s->second;
  return 0;
}

// Writes into an existing record only. A status saved after its link was removed is dropped and
// does not bring the link back.
void SrcConnLinkManager::saveDataLinkStatus(uint32_t link, const ACTransferStatus& status) {
  ACE_GUARD(ACE_Thread_Mutex, guard, lockA_);
  auto s = status_.find(link);
  if (s != status_.end()) *s->second = status;
}

// A status is stored only if its link is in links, is in changed with a non-null pointer, and
// still has a record here. With links 1 and 2 and statuses for 2 and 3, only 2 is written, yet
// both statuses are freed.
void SrcConnLinkManager::saveChangedDataLinkStatus(const std::set<uint32_t>& links,
                                                   std::unordered_map<uint32_t, ACTransferStatus*>& changed) {
  {
    ACE_GUARD(ACE_Thread_Mutex, guard, lockA_);
    for (uint32_t l : links) {
      auto s = status_.find(l);
      auto c = changed.find(l);
      if (s != status_.end() && c != changed.end() && c->second != nullptr) *s->second = *c->second;
    }
  }
  // The values were copied above, so the records can be freed after lock A is released.
  for (auto& c : changed) delete c.second;
  changed.clear();
}

// Only the keys of disped are used. Links that have gone are left out, and an entry already in out
// is kept so that its pointer is not lost.
void SrcConnLinkManager::getDispedDataLinkStatus(const std::unordered_map<uint32_t, DispatchInfo*>& disped,
                                                 std::unordered_map<uint32_t, ACTransferStatus*>& out) {
  ACE_GUARD(ACE_Thread_Mutex, guard, lockA_);
  for (auto& d : disped) {
    auto s = status_.find(d.first);
    if (s == status_.end() || out.count(d.first) != 0) continue;
    out[d.first] = new ACTransferStatus(*s->second);
  }
}

// The reference is added before the pointer leaves, so it stays valid for the caller even if this
// registry is released meanwhile. No lock is needed, as partners_ is set at construction.
PartnerManager* SrcConnLinkManager::getPartnerManager() {
  partners_->addref();
  return partners_;
}

void SrcConnLinkManager::setKickForTesting(uint32_t link, uint8_t kind) {
  ACE_GUARD(ACE_Thread_Mutex, guard, lockA_);
  kickList_[link] = kind;
}

void SrcConnLinkManager::setFixPoSForTesting(uint32_t link) {
  ACE_GUARD(ACE_Thread_Mutex, guard, lockA_);
  fixPoS_[link] = 0;
}

// ---- ConnLinkManager ----

ConnLinkManager* ConnLinkManager::instance() { return ConnLinkManagerSingleton::getInstance(); }

// A non-null result carries a reference, which the callers here hand to a RegistryRef. A null uuid
// gives null even with create set.
SrcConnLinkManager* ConnLinkManager::getSLSM(const char* uuid, bool create) {
  return uuid != nullptr ? registries_.find(uuid, create) : nullptr;
}

// A CDS node does not use the per-source limit: role states 2 and 4 get 255 and the others share
// getCDSFC. Other nodes ask the registry, which is made here if the source is new; the answer is 0
// when there is none.
uint8_t ConnLinkManager::getFreeCapability(const char* uuid, FloodSourcePoint* sp, bool flag) {
  if (isLocalCds()) {
    int roleState = 4;
    RegistrySPFacts facts;
    // A null uuid becomes an empty string because std::string must not be built from a null
    // pointer.
    if (sp != nullptr && RegistrySeam::spFacts(uuid != nullptr ? uuid : "", sp, facts)) roleState = facts.roleState;
    return roleState == 2 || roleState == 4 ? 255 : getCDSFC();
  }
  RegistryRef<SrcConnLinkManager> r(getSLSM(uuid, true));
  if (!r) return 0;
  return r->getFreeCapability(sp, flag);
}

// Counts the command links of all sources against the node's maximum and remembers the result. The
// registries are collected with a reference each, so they can be counted and released without the
// map's mutex, which is taken again only to store the result.
uint8_t ConnLinkManager::getCDSFC() {
  const ACE_Time_Value now = P2P::System::SystemTimer::gettimeofday();
  {
    ACE_GUARD_RETURN(ACE_Thread_Mutex, guard, registries_.mutex(), 0);
    // An age of exactly 1000 ms still uses the cache. If the clock was set back, cdsTime_ lies in
    // the future and the difference is no usable age, so the value is computed anew.
    if (now >= cdsTime_ && (now - cdsTime_).msec() <= static_cast<long>(CDS_CACHE_MS)) return cdsFC_;
  }
  std::vector<SrcConnLinkManager*> all;
  registries_.all(all);
  // Summed without the map's mutex: it is never held while a registry locks.
  uint32_t sum = 0;
  for (SrcConnLinkManager* r : all) {
    // Kicked links are left out, as they are about to free their places.
    sum += r->getCmdLinkSize(false);
    r->release();
  }
  DistController* dist = DistController::instance();
  const uint32_t maxNodes = dist != nullptr ? dist->getMaxConnNode() : 300;
  uint8_t value;
  // With a maximum of 300, a sum of 40 gives 255, a sum of 100 gives 200 and a sum of 300 or more
  // gives 0. The middle test adds 255 to the sum and so needs no subtraction; past both tests the
  // difference lies between 1 and 255 and fits the cast.
  if (sum >= maxNodes) {
    value = 0;
  } else if (sum + 255 < maxNodes) {
    value = 255;
  } else {
    value = static_cast<uint8_t>(maxNodes - sum);
  }
  ACE_GUARD_RETURN(ACE_Thread_Mutex, guard, registries_.mutex(), value);
  // The time stored is the one read on entry, so the cache's age includes the time spent counting.
  // Threads that find it stale together each compute a value, and the last to store wins.
  cdsTime_ = now;
  cdsFC_ = value;
  return value;
}

// The capability is computed before the registry is entered, since that step takes and releases
// lock A itself. The result codes of the registry pass through unchanged; -1 means there was no
// registry.
int ConnLinkManager::addCmdLink(const char* uuid, FloodSourcePoint* sp, uint32_t link, const char* nodeUuid,
                                bool openedHere, bool capabilityFlag, uint32_t linkVer) {
  const uint8_t fc = getFreeCapability(uuid, sp, capabilityFlag);
  RegistryRef<SrcConnLinkManager> r(getSLSM(uuid, true));
  if (!r) return -1;
  return r->addCmdLink(sp, link, nodeUuid, openedHere, linkVer, fc);
}

// Only an unknown source gives -1. An unknown link of a known source still gives 0, with nodeUuid
// unchanged.
int ConnLinkManager::removeCmdLink(const char* uuid, uint32_t link, std::string& nodeUuid, bool) {
  RegistryRef<SrcConnLinkManager> r(getSLSM(uuid, false));
  if (!r) return -1;
  r->removeCmdLink(link, nodeUuid);
  return 0;
}

int ConnLinkManager::addDataLink(const char* uuid, const std::vector<uint32_t>& links, uint32_t cmdLink,
                                 NodeInformation* peer, uint32_t linkVer) {
  RegistryRef<SrcConnLinkManager> r(getSLSM(uuid, true));
  if (!r) return -1;
  return r->addDataLink(links, cmdLink, peer, linkVer);
}

int ConnLinkManager::removeDataLink(const char* uuid, uint32_t link, uint32_t cmdLink, NodeSmartPt& node,
                                    uint32_t& linkType) {
  RegistryRef<SrcConnLinkManager> r(getSLSM(uuid, false));
  if (!r) return -1;
  r->removeDataLink(link, cmdLink, node, linkType);
  return 0;
}

int ConnLinkManager::removeDataLink(const char* uuid, const std::vector<uint32_t>& links) {
  RegistryRef<SrcConnLinkManager> r(getSLSM(uuid, false));
  if (!r) return -1;
  r->removeDataLink(links);
  return 0;
}

// Like the other queries below, looks the registry up without creating it, so asking about an
// unknown source leaves no empty registry behind. The reference in r keeps the registry alive if
// removeSP unbinds it during the call.
uint32_t ConnLinkManager::getCmdLinkSize(const char* uuid, bool includeKicked) {
  RegistryRef<SrcConnLinkManager> r(getSLSM(uuid, false));
  return r ? r->getCmdLinkSize(includeKicked) : 0;
}

uint32_t ConnLinkManager::getDataLinkSize(const char* uuid) {
  RegistryRef<SrcConnLinkManager> r(getSLSM(uuid, false));
  return r ? r->getDataLinkSize() : 0;
}

uint32_t ConnLinkManager::getKickLinkSize(const char* uuid) {
  RegistryRef<SrcConnLinkManager> r(getSLSM(uuid, false));
  return r ? r->getKickLinkSize() : 0;
}

int ConnLinkManager::getCmdLinkInfo(const char* uuid, uint32_t link, bool includeKicked, CmdLinkInfo& out) {
  RegistryRef<SrcConnLinkManager> r(getSLSM(uuid, false));
  return r ? r->getCmdLinkInfo(link, includeKicked, out) : -1;
}

void ConnLinkManager::getAllCmdLinkInfo(const char* uuid, bool includeKicked, std::map<uint32_t, CmdLinkInfo*>& out) {
  RegistryRef<SrcConnLinkManager> r(getSLSM(uuid, false));
  if (r) r->getAllCmdLinkInfo(includeKicked, out);
}

void ConnLinkManager::getAllNodeLinkInfo(const char* uuid, bool includeKicked,
                                         std::unordered_map<std::string, CmdLinkInfo*>& out,
                                         std::vector<uint32_t>* links) {
  RegistryRef<SrcConnLinkManager> r(getSLSM(uuid, false));
  if (r) r->getAllNodeLinkInfo(includeKicked, out, links);
}

void ConnLinkManager::getAllCmdLink(const char* uuid, bool includeKicked, std::vector<uint32_t>& out) {
  RegistryRef<SrcConnLinkManager> r(getSLSM(uuid, false));
  if (r) r->getAllCmdLink(includeKicked, out);
}

void ConnLinkManager::getAllActiveLink(const char* uuid, std::vector<uint32_t>& links,
                                       std::vector<std::string>& nodes) {
  RegistryRef<SrcConnLinkManager> r(getSLSM(uuid, false));
  if (r) r->getAllActiveLink(links, nodes);
}

int ConnLinkManager::getCmdLinkNodeUUID(const char* uuid, uint32_t link, std::string& out) {
  RegistryRef<SrcConnLinkManager> r(getSLSM(uuid, false));
  return r ? r->getCmdLinkNodeUUID(link, out) : -1;
}

int ConnLinkManager::getCmdLinkByNodeUUID(const char* uuid, const char* nodeUuid, uint32_t& link) {
  // Checked before the call because the registry takes a std::string, which must not be built from
  // a null pointer.
  if (nodeUuid == nullptr) return -1;
  RegistryRef<SrcConnLinkManager> r(getSLSM(uuid, false));
  return r ? r->getCmdLinkByNodeUUID(nodeUuid, link) : -1;
}

void ConnLinkManager::getCmdLinkByNodeUUID(const char* uuid, const std::vector<std::string>& nodes,
                                           std::map<uint32_t, uint8_t>& out) {
  RegistryRef<SrcConnLinkManager> r(getSLSM(uuid, false));
  if (r) r->getCmdLinkByNodeUUID(nodes, out);
}

void ConnLinkManager::getCmdLinkByNodeVec(const char* uuid, const std::vector<NodeSmartPt>& nodes,
                                          std::unordered_map<std::string, uint32_t>& out) {
  RegistryRef<SrcConnLinkManager> r(getSLSM(uuid, false));
  if (r) r->getCmdLinkByNodeVec(nodes, out);
}

void ConnLinkManager::getAllCmdFixPoSLink(const char* uuid, std::map<uint32_t, uint8_t>& out) {
  RegistryRef<SrcConnLinkManager> r(getSLSM(uuid, false));
  if (r) r->getAllCmdFixPoSLink(out);
}

void ConnLinkManager::getFixPoSNodeLink(const char* uuid, std::unordered_map<std::string, uint32_t>& out) {
  RegistryRef<SrcConnLinkManager> r(getSLSM(uuid, false));
  if (r) r->getFixPoSNodeLink(out);
}

bool ConnLinkManager::isPortalOrCdsChild(const char* uuid, FloodSourcePoint* sp) {
  RegistryRef<SrcConnLinkManager> r(getSLSM(uuid, false));
  return r ? r->isPortalOrCdsChild(sp) : false;
}

void ConnLinkManager::updateNodeMtnRegionPri(const char* uuid, const char* nodeUuid, uint8_t priority) {
  if (nodeUuid == nullptr) return;
  RegistryRef<SrcConnLinkManager> r(getSLSM(uuid, false));
  if (r) r->updateNodeMtnRegionPri(nodeUuid, priority);
}

int ConnLinkManager::getDataLinkStatus(const char* uuid, uint32_t link, ACTransferStatus& out) {
  RegistryRef<SrcConnLinkManager> r(getSLSM(uuid, false));
  return r ? r->getDataLinkStatus(link, out) : -1;
}

void ConnLinkManager::saveDataLinkStatus(const char* uuid, uint32_t link, const ACTransferStatus& status) {
  RegistryRef<SrcConnLinkManager> r(getSLSM(uuid, false));
  if (r) r->saveDataLinkStatus(link, status);
}

void ConnLinkManager::saveChangedDataLinkStatus(const char* uuid, const std::set<uint32_t>& links,
                                                std::unordered_map<uint32_t, ACTransferStatus*>& changed) {
  RegistryRef<SrcConnLinkManager> r(getSLSM(uuid, false));
  if (r) {
    r->saveChangedDataLinkStatus(links, changed);
    return;
  }
  // The caller hands the statuses over in every case.
  for (auto& c : changed) delete c.second;
  changed.clear();
}

void ConnLinkManager::getDispedDataLinkStatus(const char* uuid,
                                              const std::unordered_map<uint32_t, DispatchInfo*>& disped,
                                              std::unordered_map<uint32_t, ACTransferStatus*>& out) {
  RegistryRef<SrcConnLinkManager> r(getSLSM(uuid, false));
  if (r) r->getDispedDataLinkStatus(disped, out);
}

// The caller's reference is on the partner manager alone; the one on the registry ends with this
// call.
PartnerManager* ConnLinkManager::getPartnerManager(const char* uuid) {
  RegistryRef<SrcConnLinkManager> r(getSLSM(uuid, false));
  return r ? r->getPartnerManager() : nullptr;
}

void ConnLinkManager::setKickForTesting(const char* uuid, uint32_t link, uint8_t kind) {
  RegistryRef<SrcConnLinkManager> r(getSLSM(uuid, false));
  if (r) r->setKickForTesting(link, kind);
}

void ConnLinkManager::setFixPoSForTesting(const char* uuid, uint32_t link) {
  RegistryRef<SrcConnLinkManager> r(getSLSM(uuid, false));
  if (r) r->setFixPoSForTesting(link);
}

// Only takes the registry out of the map. Calls already at work hold their own references and
// finish on it, while a later addCmdLink or addDataLink for the same uuid starts with a new, empty
// one.
void ConnLinkManager::removeSP(const char* uuid) {
  if (uuid != nullptr) registries_.remove(uuid);
}

}  // namespace Switch
}  // namespace P2P
