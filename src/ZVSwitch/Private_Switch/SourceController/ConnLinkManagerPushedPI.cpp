// The pushed piece-index bookkeeping of a source's link registry: what each
// peer pushed, what this node pushed to it, and the tandem map that says
// which peers hold a range. Lock B guards it all; see ConnLinkManager.h for
// the lock order.
#include <ace/Message_Block.h>

#include <algorithm>
#include <iterator>
#include <limits>

#include "Private_Network/Cmd/CommandManager.h"
#include "Private_Network/LinkManager.h"
#include "Private_Network/P2PLink.h"
#include "Private_Network/Source.h"
#include "Private_Switch/Cmd/CmdStopInfoPush.h"
#include "Private_Switch/Ground/PushedPICodec.h"
#include "Private_Switch/Ground/SwitchServices.h"
#include "Private_Switch/SourceController/ConnLinkManager.h"
#include "Private_Switch/SourceController/PartnerManager.h"
#include "Private_Switch/SourceController/RegistrySeam.h"
#include "Private_System/SystemTimer.h"
#include "Private_System/TimeElapsed.h"

namespace P2P {
namespace Switch {

using P2P::Network::IndexTandem;

namespace {

typedef ACE_Guard<ACE_Thread_Mutex> Guard;

const unsigned int PI_TIMEOUT_MS = 20000;
const unsigned int PUSHED_RESET_MS = 30000;
const size_t TANDEM_KEEP = 10;
const uint8_t ROLE_CDS_SEED = 6;
const uint8_t ROLE_FIXED_PORTAL = 3;
const uint8_t ROLE_PEER = 4;
const int FETCH_UNDER_WAY = 4005;
const uint64_t FIXPOS_WINDOW_SEC = 75;

uint64_t unitOf(uint32_t step) { return step == 0 ? 1 : step; }

uint64_t plusSaturated(uint64_t a, uint64_t b) {
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

ACE_Time_Value now() { return P2P::System::SystemTimer::gettimeofday(); }

uint8_t atMost255(uint64_t v) { return static_cast<uint8_t>(v > 255 ? 255 : v); }

// CmdStopInfoPush on link, when the link manager still has it; no lock held.
void sendStopInfoPush(uint32_t link) {
  P2P::Network::LinkManager* links = P2P::Network::LinkManager::instance();
  P2P::Network::CommandManager* commands = P2P::Network::CommandManager::instance();
  if (links == nullptr || commands == nullptr) return;
  P2P::Network::P2PLink* found = links->findLink(link, false, nullptr);
  if (found == nullptr) return;
  CmdStopInfoPush* stop = new CmdStopInfoPush();
  stop->setRequestID(commands->increase());
  if (commands->sendCommand(stop, found, nullptr) < 0)
    ACE_ERROR((LM_ERROR, "[SrcConnLinkManager::saveCmdLinkInfo]send CmdStopInfoPush on link %u failed\n", link));
  stop->release();
  found->release_ref();
}

}  // namespace

// ---- the tandem map ----

void SrcConnLinkManager::addTandemLinkLocked(const IndexTandem& range, uint32_t link, uint32_t step) {
  if (isEmptyRange(range)) return;
  const uint64_t unit = unitOf(step);
  IndexTandem rest = range;
  TandemMap::iterator it = tandem_.lower_bound(IndexTandem(range.first, 0));
  if (it != tandem_.begin() && std::prev(it)->first.second >= range.first) --it;
  for (;;) {
    if (it == tandem_.end() || it->first.first > rest.second) {
      tandem_.emplace(rest, std::set<uint32_t>{link});
      return;
    }
    const IndexTandem key = it->first;
    if (isEmptyRange(key)) {
      it = tandem_.erase(it);
      continue;
    }
    if (key.second < rest.first) {
      ++it;
      continue;
    }
    if (key == rest) {
      it->second.insert(link);
      return;
    }
    if (key.first > rest.first) {
      // No entry covers the pieces before key.
      if (key.first >= unit) {
        IndexTandem uncovered(rest.first, key.first - unit);
        if (!isEmptyRange(uncovered)) tandem_.emplace(uncovered, std::set<uint32_t>{link});
      }
      rest.first = key.first;
    }
    IndexTandem before, shared, after;
    intersectTandem(key, rest, before, shared, after, step);
    std::set<uint32_t> links = std::move(it->second);
    tandem_.erase(it);
    if (!isEmptyRange(before)) tandem_.emplace(before, links);
    if (!isEmptyRange(after)) tandem_.emplace(after, links);
    links.insert(link);
    it = std::next(tandem_.emplace(shared, std::move(links)).first);
    if (shared.second >= rest.second || shared.second > std::numeric_limits<uint64_t>::max() - unit) return;
    rest.first = shared.second + unit;
    // Bounds off the piece grid can step past the end.
    if (isEmptyRange(rest)) return;
  }
}

void SrcConnLinkManager::removeTandemLinkLocked(const IndexTandem& range, uint32_t link, uint32_t step) {
  if (isEmptyRange(range)) return;
  TandemMap::iterator it = tandem_.lower_bound(IndexTandem(range.first, 0));
  if (it != tandem_.begin() && std::prev(it)->first.second >= range.first) --it;
  bool touched = false;
  uint64_t firstTouched = 0;
  while (it != tandem_.end() && it->first.first <= range.second) {
    const IndexTandem key = it->first;
    if (isEmptyRange(key)) {
      it = tandem_.erase(it);
      continue;
    }
    if (key.second < range.first || it->second.count(link) == 0) {
      ++it;
      continue;
    }
    if (!touched) firstTouched = key.first;
    touched = true;
    if (key.first >= range.first && key.second <= range.second) {
      it->second.erase(link);
      it = it->second.empty() ? tandem_.erase(it) : std::next(it);
      continue;
    }
    IndexTandem before, shared, after;
    intersectTandem(key, range, before, shared, after, step);
    std::set<uint32_t> links = std::move(it->second);
    it = tandem_.erase(it);
    if (!isEmptyRange(before)) tandem_.emplace(before, links);
    // after starts beyond range: the walk ends at it.
    if (!isEmptyRange(after)) tandem_.emplace(after, links);
    links.erase(link);
    if (!links.empty() && !isEmptyRange(shared)) tandem_.emplace(shared, std::move(links));
  }
  if (!touched) return;
  // Join touching neighbours with the same links, from the entry before the
  // first one touched on.
  const uint64_t unit = unitOf(step);
  TandemMap::iterator j = tandem_.lower_bound(IndexTandem(firstTouched, 0));
  if (j != tandem_.begin()) --j;
  while (j != tandem_.end()) {
    TandemMap::iterator n = std::next(j);
    if (n == tandem_.end()) break;
    if (n->second != j->second || n->first.first > plusSaturated(j->first.second, unit)) {
      j = n;
      continue;
    }
    IndexTandem joined(j->first.first, std::max(j->first.second, n->first.second));
    std::set<uint32_t> links = std::move(j->second);
    tandem_.erase(n);
    tandem_.erase(j);
    j = tandem_.emplace(joined, std::move(links)).first;
  }
}

void SrcConnLinkManager::removeLinkFromTandemLocked(uint32_t link) {
  for (TandemMap::iterator it = tandem_.begin(); it != tandem_.end();) {
    it->second.erase(link);
    it = it->second.empty() ? tandem_.erase(it) : std::next(it);
  }
}

uint32_t SrcConnLinkManager::pieceStep() {
  RegistrySPFacts facts;
  return RegistrySeam::spFacts(uuid_, nullptr, facts) ? facts.step : 0;
}

bool SrcConnLinkManager::sourceStep(uint32_t& step) {
  SwitchServices* controller = switchServices();
  if (controller == nullptr) return false;
  P2P::Network::Source source;
  // A command thread: a waiting lookup would hold it for up to 15 s.
  const int found = controller->findSourceInformation(nullptr, uuid_.c_str(), false, source, true);
  if (found < 0 || found == FETCH_UNDER_WAY || !source.isValid()) return false;
  step = source.getStep();
  return true;
}

// ---- what peers report ----

void SrcConnLinkManager::saveCmdLinkInfo(uint32_t link, bool resetPush, const uint64_t* peerPosition,
                                         const uint64_t* peerFirstIndex, const uint64_t* peerLastEnd,
                                         const TandemSet* peerPI, const uint64_t* lowestIndex,
                                         const std::vector<PIChangedInfo>* changes, const uint8_t* partnersBehind,
                                         const uint8_t* partnersAhead, const uint8_t* peerIsPortalOrCdsChild,
                                         const uint8_t* peerFreeCapability, const uint8_t* peerRoleState,
                                         const uint8_t* peerBufferedSec, const uint8_t* peerPartnersAtPosition) {
  const uint32_t step = pieceStep();
  bool roleChanged = false;
  uint8_t role;
  {
    Guard guard(lockA_);
    auto found = cmdLinks_.find(link);
    if (found == cmdLinks_.end()) return;
    CmdLinkInfo* info = found->second;
    if (peerPosition != nullptr) info->peerPosition = *peerPosition;
    if (peerFreeCapability != nullptr) info->peerFreeCapability = *peerFreeCapability;
    if (peerIsPortalOrCdsChild != nullptr) info->peerIsPortalOrCdsChild = *peerIsPortalOrCdsChild;
    if (peerRoleState != nullptr) {
      roleChanged = info->peerRoleState == ROLE_CDS_SEED && *peerRoleState == ROLE_PEER;
      info->peerRoleState = *peerRoleState;
      if (*peerRoleState == ROLE_CDS_SEED || *peerRoleState == ROLE_FIXED_PORTAL)
        fixPoS_[link] = 0;
      else
        fixPoS_.erase(link);
    }
    if (peerBufferedSec != nullptr) info->peerBufferedSec = *peerBufferedSec;
    if (peerPartnersAtPosition != nullptr) info->peerPartnersAtPosition = *peerPartnersAtPosition;
    role = info->peerRoleState;
  }
  bool repeat = false;
  {
    Guard guard(lockB_);
    PushedPIInfo& record = pushedPI_[link];
    if (peerPosition != nullptr) record.peerPosition = *peerPosition;
    if (peerFirstIndex != nullptr) record.peerFirstIndex = *peerFirstIndex;
    if (peerLastEnd != nullptr) record.peerLastEnd = *peerLastEnd;
    bool stored = false;
    if (peerPI != nullptr) {
      if (role == ROLE_CDS_SEED && !peerPI->empty() &&
          tandemSetToString(*peerPI, 0) == tandemSetToString(record.peerPI, 0)) {
        repeat = true;
      } else {
        record.peerPI = *peerPI;
        record.piReceived = peerPI->empty() ? ACE_Time_Value::zero : now();
        stored = true;
      }
    }
    if (resetPush) {
      record.lastPush = ACE_Time_Value::zero;
      record.pushed.clear();
    }
    if (partnersBehind != nullptr) record.partnersBehind = *partnersBehind;
    if (partnersAhead != nullptr) record.partnersAhead = *partnersAhead;
    if (changes != nullptr) {
      for (const PIChangedInfo& c : *changes) {
        if (isEmptyRange(c.range)) continue;
        if (c.kind == PIChangedInfo::REMOVED)
          removeTandemLinkLocked(c.range, c.linkID, step);
        else
          addTandemLinkLocked(c.range, c.linkID, step);
      }
    }
    if (stored && role == ROLE_CDS_SEED)
      for (const IndexTandem& r : record.peerPI) addTandemLinkLocked(r, link, step);
    if (lowestIndex != nullptr)
      while (tandem_.size() > TANDEM_KEEP && tandem_.begin()->first.second < *lowestIndex) tandem_.erase(tandem_.begin());
  }
  if (repeat) {
    RegistrySPFacts facts;
    if (RegistrySeam::spFacts(uuid_, nullptr, facts) && facts.playActive) sendStopInfoPush(link);
  }
  if (roleChanged) RegistrySeam::peerRoleChanged(uuid_);
}

void SrcConnLinkManager::savePeerPushedLinkInfo(uint32_t link, ACE_Message_Block& block) {
  uint8_t stepKB = 0, gapA = 0, gapB = 0, freeCapability = 0, role = 0, dcoPri = 0, bufferValue = 0, partnerValue = 0;
  uint64_t firstIndex = 0, position = 0;
  bool flagL = false;
  TandemSet set;
  if (PushedPICodec::parsePushedLinkInfo(block, stepKB, firstIndex, position, gapA, gapB, freeCapability, role,
                                            dcoPri, flagL, bufferValue, partnerValue, set) != 0)
    return;
  const uint8_t child = flagL ? 1 : 0;
  ACE_Guard<ACE_Recursive_Thread_Mutex> push(pushLock_);
  saveCmdLinkInfo(link, false, &position, &firstIndex, nullptr, role == ROLE_CDS_SEED ? &set : nullptr, nullptr,
                  nullptr, &gapA, &gapB, &child, &freeCapability, &role, &bufferValue, &partnerValue);
}

void SrcConnLinkManager::savePeerPushedPI(uint32_t link, uint64_t lowestIndex, ACE_Message_Block& block) {
  uint8_t v1 = 0, v2 = 0;
  uint64_t position = 0;
  if (applyPeerPushedPI(link, &lowestIndex, block, v1, v2, position) < 0) return;
  partners_->onPeerPushedPI(link, v1, v2, position);
}

int SrcConnLinkManager::applyPeerPushedPI(uint32_t link, const uint64_t* lowestIndex, ACE_Message_Block& block,
                                          uint8_t& v1, uint8_t& v2, uint64_t& position) {
  // The copy, the parse against it and the store are one step for this registry.
  ACE_Guard<ACE_Recursive_Thread_Mutex> push(pushLock_);
  TandemSet set;
  getPeerPIInfo(link, nullptr, nullptr, nullptr, &set, nullptr, nullptr);
  std::vector<PIChangedInfo> changes;
  bool flagM = false, flagP = false;
  uint8_t freeCapability = 0, role = 0, v3 = 0, v4 = 0, g1 = 0, g2 = 0;
  uint64_t firstIndex = 0, lastEnd = 0, at = 0;
  if (PushedPICodec::parsePeerPushedPI(link, set, block, &changes, flagM, flagP, freeCapability, role, v1, v2, v3,
                                          v4, firstIndex, at, lastEnd, g1, g2) < 0)
    return -1;
  const uint8_t child = flagP ? 1 : 0;
  saveCmdLinkInfo(link, flagM, &at, &firstIndex, &lastEnd, &set, lowestIndex, &changes, &g1, &g2, &child,
                  &freeCapability, &role, &v3, &v4);
  position = at;
  return 0;
}

int SrcConnLinkManager::getPeerPIInfo(uint32_t link, uint64_t* peerPosition, uint64_t* peerFirstIndex,
                                      uint64_t* peerLastEnd, TandemSet* peerPI, uint8_t* partnersBehind,
                                      uint8_t* partnersAhead) {
  Guard guard(lockB_);
  auto found = pushedPI_.find(link);
  if (found == pushedPI_.end()) return -1;
  const PushedPIInfo& r = found->second;
  if (peerPosition != nullptr) *peerPosition = r.peerPosition;
  if (peerFirstIndex != nullptr) *peerFirstIndex = r.peerFirstIndex;
  if (peerLastEnd != nullptr) *peerLastEnd = r.peerLastEnd;
  if (peerPI != nullptr) *peerPI = r.peerPI;
  if (partnersBehind != nullptr) *partnersBehind = r.partnersBehind;
  if (partnersAhead != nullptr) *partnersAhead = r.partnersAhead;
  return 0;
}

void SrcConnLinkManager::receivedPeerPIFailed(uint32_t link, const IndexTandem& range) {
  uint32_t step = 0;
  if (!sourceStep(step)) return;
  Guard guard(lockB_);
  removeTandemLinkLocked(range, link, step);
  auto found = pushedPI_.find(link);
  if (found != pushedPI_.end()) removeTandemFromSet(found->second.peerPI, range, step);
}

void SrcConnLinkManager::removePIFromPushedPI(const IndexTandem& range) {
  uint32_t step = 0;
  if (!sourceStep(step)) return;
  Guard guard(lockB_);
  for (auto& e : pushedPI_) removeTandemFromSet(e.second.pushed, range, step);
}

// ---- partner ranges ----

void SrcConnLinkManager::addPartnerToTandemLink(uint32_t link) {
  const uint32_t step = pieceStep();
  Guard guard(lockB_);
  auto found = pushedPI_.find(link);
  if (found == pushedPI_.end()) return;
  for (const IndexTandem& r : found->second.peerPI) addTandemLinkLocked(r, link, step);
}

void SrcConnLinkManager::removePartnerFromTandemLink(uint32_t link, bool dropRecord) {
  Guard guard(lockB_);
  removeLinkFromTandemLocked(link);
  if (dropRecord) pushedPI_.erase(link);
}

void SrcConnLinkManager::updateCdsTandemLink() {
  std::vector<uint32_t> fixed;
  {
    Guard guard(lockA_);
    for (auto& e : fixPoS_) fixed.push_back(e.first);
  }
  const uint32_t step = pieceStep();
  Guard guard(lockB_);
  for (uint32_t l : fixed) {
    auto found = pushedPI_.find(l);
    if (found == pushedPI_.end() || found->second.peerPosition == 0 || found->second.peerFirstIndex == 0) continue;
    addTandemLinkLocked(IndexTandem(found->second.peerFirstIndex, found->second.peerPosition), l, step);
  }
}

// ---- who holds what ----

bool SrcConnLinkManager::checkIndexInPeerPI(uint64_t index, std::unordered_map<uint32_t, uint8_t>&) {
  Guard guard(lockB_);
  // Keys never overlap: only the last entry starting at or before index can hold it.
  TandemMap::iterator it = tandem_.upper_bound(IndexTandem(index, std::numeric_limits<uint64_t>::max()));
  if (it == tandem_.begin()) return false;
  --it;
  return it->first.first <= index && index <= it->first.second && !it->second.empty();
}

bool SrcConnLinkManager::isAllIndexDispatchable(uint64_t index, uint32_t step) {
  const uint64_t unit = unitOf(step);
  Guard guard(lockB_);
  if (tandem_.empty() || tandem_.begin()->first.first != 1) return false;
  uint64_t last = 0;
  for (auto& e : tandem_) {
    if (last != 0 && e.first.first > plusSaturated(last, unit)) return false;
    last = std::max(last, e.first.second);
  }
  return last >= index;
}

// ---- push timing ----

bool SrcConnLinkManager::isPITimeout(uint32_t link) {
  Guard guard(lockB_);
  auto found = pushedPI_.find(link);
  return found == pushedPI_.end() || P2P::System::isTimeElapsed(found->second.piReceived, PI_TIMEOUT_MS);
}

bool SrcConnLinkManager::needPushPI(uint32_t link, uint32_t seconds) {
  Guard guard(lockB_);
  auto found = pushedPI_.find(link);
  if (found == pushedPI_.end()) return false;
  return seconds == 0 || P2P::System::isTimeElapsed(found->second.lastPush, seconds * 1000);
}

int SrcConnLinkManager::getPIToPushForOneLink(FloodSourcePoint* sp, uint32_t link, bool force, uint32_t seconds,
                                              SPInfoToPush& info, ACE_Message_Block& block) {
  if (!force) {
    if (seconds == 1) {
      if (isPortalOrCdsChild(sp)) return -1;
      if (!needPushPI(link, 1)) return -2;
    } else if (seconds != 0 && !needPushPI(link, seconds)) {
      return -2;
    }
  }
  RegistrySPFacts facts;
  RegistrySeam::spFacts(uuid_, sp, facts);
  info.roleState = static_cast<uint8_t>(facts.roleState);
  if (info.roleState == ROLE_CDS_SEED) return -3;
  uint64_t peerPosition;
  {
    Guard guard(lockA_);
    auto found = cmdLinks_.find(link);
    if (found == cmdLinks_.end()) return -4;
    if (found->second->peerRoleState == ROLE_CDS_SEED) return -5;
    peerPosition = found->second->peerPosition;
  }
  if (info.filled == 0) {
    info.stepKB = static_cast<uint8_t>(facts.step >> 10);
    info.held.clear();
    RegistrySeam::savedPI(uuid_, sp, info.held);
    info.mediaPlay = facts.mediaPlay ? 1 : 0;
    info.position = facts.position;
    info.upDownRatio = facts.downSpeed == 0 ? 10 : atMost255(static_cast<uint64_t>(facts.upSpeed) * 10 / facts.downSpeed);
    info.liveBuffer = facts.bufferKind == 1 ? 1 : 0;
    getPartnerAPIEGap(info.position, facts.byteRate, info.partnersBehind, info.partnersAhead);
    info.portalOrCdsChild = isPortalOrCdsChild(sp) ? 1 : 0;
    ConnLinkManager* manager = ConnLinkManager::instance();
    info.freeCapability = manager != nullptr ? manager->getFreeCapability(uuid_.c_str(), sp, false) : 0;
    info.bufferedSec = atMost255(facts.bufferedMs / 1000);
    info.partnersAtPosition = atMost255(partners_->getPartnerNumHavingIndex(info.position));
    info.filled = 1;
  }
  return wrapPIToPush(link, force, seconds, peerPosition, info, block);
}

int SrcConnLinkManager::wrapPIToPush(uint32_t link, bool force, uint32_t seconds, uint64_t peerPosition,
                                     SPInfoToPush& info, ACE_Message_Block& block) {
  if (info.roleState == ROLE_CDS_SEED) return -1;
  const uint8_t partnerCount = atMost255(partners_->getPartnerNum(false, info.mediaPlay != 0));
  Guard guard(lockB_);
  auto found = pushedPI_.find(link);
  if (found != pushedPI_.end() && seconds != 0 &&
      !P2P::System::isTimeElapsed(found->second.lastPush, seconds * 1000))
    return -1;
  PushedPIInfo& record = found != pushedPI_.end() ? found->second : pushedPI_[link];
  const ACE_Time_Value at = now();
  if (record.pushed.empty()) {
    record.pushedReset = at;
  } else if (P2P::System::isTimeElapsedAt(at, record.pushedReset, PUSHED_RESET_MS)) {
    // Sent in full again now and then, so a peer that lost a push catches up.
    record.pushed.clear();
    record.pushedReset = at;
  }
  PushedPICodec::wrapPIToPush(info.liveBuffer != 0, force, info.stepKB, info.portalOrCdsChild != 0,
                                 info.freeCapability, info.roleState, info.upDownRatio, partnerCount, info.bufferedSec,
                                 info.partnersAtPosition, info.position, peerPosition, info.partnersBehind,
                                 info.partnersAhead, info.held, record.pushed, block);
  record.lastPush = at;
  return 0;
}

void SrcConnLinkManager::sortCmdLinkByPushTime(const std::vector<uint32_t>& links,
                                               std::multimap<uint32_t, uint32_t>& out) {
  Guard guard(lockB_);
  for (uint32_t l : links) {
    auto found = pushedPI_.find(l);
    out.emplace(found != pushedPI_.end() ? static_cast<uint32_t>(found->second.lastPush.sec()) : 0u, l);
  }
}

// ---- partners' positions ----

void SrcConnLinkManager::getPartnerAPIEGap(uint64_t position, uint32_t byteRate, uint8_t& behind, uint8_t& ahead) {
  behind = 0;
  ahead = 0;
  // A byte rate of 0 gives no seconds to count in.
  if (position == 0 || byteRate == 0 || partners_ == nullptr) return;
  std::vector<uint32_t> links;
  partners_->getAllPartnerLink(links, false);
  uint64_t behindSum = 0, aheadSum = 0;
  uint32_t behindCount = 0, aheadCount = 0;
  Guard guard(lockA_);
  for (uint32_t l : links) {
    if (kickList_.count(l) != 0) continue;
    auto found = cmdLinks_.find(l);
    if (found == cmdLinks_.end() || found->second->peerPosition == 0) continue;
    const uint64_t peer = found->second->peerPosition;
    if (peer <= position) {
      behindSum += std::min<uint64_t>((position - peer) / byteRate, 255);
      ++behindCount;
    } else {
      aheadSum += std::min<uint64_t>((peer - position) / byteRate, 255);
      ++aheadCount;
    }
  }
  behind = behindCount == 0 ? 0 : static_cast<uint8_t>(behindSum / behindCount);
  ahead = aheadCount == 0 ? 0 : static_cast<uint8_t>(aheadSum / aheadCount);
}

void SrcConnLinkManager::getFixPoSChildFromTo(bool partnersOnly, bool includeKicked, uint32_t byteRate,
                                              std::map<uint32_t, IndexTandem>& out) {
  std::unordered_map<uint32_t, bool> partnerLinks;
  if (partnersOnly) {
    std::vector<uint32_t> links;
    partners_->getAllPartnerLink(links, true, &partnerLinks);
  }
  const uint64_t window = FIXPOS_WINDOW_SEC * byteRate;
  Guard guardA(lockA_);
  // The one place that takes lock B under lock A.
  Guard guardB(lockB_);
  for (auto& e : fixPoS_) {
    const uint32_t l = e.first;
    if (!includeKicked && kickList_.count(l) != 0) continue;
    if (partnersOnly && partnerLinks.count(l) == 0) continue;
    if (cmdLinks_.count(l) == 0) continue;
    auto found = pushedPI_.find(l);
    if (found == pushedPI_.end() || found->second.peerFirstIndex == 0 || found->second.peerPosition == 0) continue;
    uint64_t start = found->second.peerFirstIndex;
    const uint64_t position = found->second.peerPosition;
    if (partnersOnly) {
      start = std::max(start, position > window ? position - window : 0);
      if (start >= position) continue;
    }
    out[l] = IndexTandem(start, position);
  }
}

void SrcConnLinkManager::getTandemMapForTesting(std::map<IndexTandem, std::set<uint32_t>>& out) {
  Guard guard(lockB_);
  out = tandem_;
}

// ---- ConnLinkManager forwarders ----

void ConnLinkManager::saveCmdLinkInfo(const char* uuid, uint32_t link, bool resetPush, const uint64_t* peerPosition,
                                      const uint64_t* peerFirstIndex, const uint64_t* peerLastEnd,
                                      const TandemSet* peerPI, const uint64_t* lowestIndex,
                                      const std::vector<PIChangedInfo>* changes, const uint8_t* partnersBehind,
                                      const uint8_t* partnersAhead, const uint8_t* peerIsPortalOrCdsChild,
                                      const uint8_t* peerFreeCapability, const uint8_t* peerRoleState,
                                      const uint8_t* peerBufferedSec, const uint8_t* peerPartnersAtPosition) {
  RegistryRef<SrcConnLinkManager> r(getSLSM(uuid, false));
  if (r)
    r->saveCmdLinkInfo(link, resetPush, peerPosition, peerFirstIndex, peerLastEnd, peerPI, lowestIndex, changes,
                       partnersBehind, partnersAhead, peerIsPortalOrCdsChild, peerFreeCapability, peerRoleState,
                       peerBufferedSec, peerPartnersAtPosition);
}

void ConnLinkManager::savePeerPushedLinkInfo(const char* uuid, uint32_t link, ACE_Message_Block& block) {
  RegistryRef<SrcConnLinkManager> r(getSLSM(uuid, false));
  if (r) r->savePeerPushedLinkInfo(link, block);
}

void ConnLinkManager::savePeerPushedPI(const char* uuid, uint32_t link, uint64_t lowestIndex,
                                       ACE_Message_Block& block) {
  RegistryRef<SrcConnLinkManager> r(getSLSM(uuid, false));
  if (r) r->savePeerPushedPI(link, lowestIndex, block);
}

int ConnLinkManager::applyPeerPushedPI(const char* uuid, uint32_t link, ACE_Message_Block& block) {
  RegistryRef<SrcConnLinkManager> r(getSLSM(uuid, false));
  uint8_t v1 = 0, v2 = 0;
  uint64_t position = 0;
  return r ? r->applyPeerPushedPI(link, nullptr, block, v1, v2, position) : -1;
}

int ConnLinkManager::getPeerPIInfo(const char* uuid, uint32_t link, uint64_t* peerPosition, uint64_t* peerFirstIndex,
                                   uint64_t* peerLastEnd, TandemSet* peerPI, uint8_t* partnersBehind,
                                   uint8_t* partnersAhead) {
  RegistryRef<SrcConnLinkManager> r(getSLSM(uuid, false));
  return r ? r->getPeerPIInfo(link, peerPosition, peerFirstIndex, peerLastEnd, peerPI, partnersBehind, partnersAhead)
           : -1;
}

void ConnLinkManager::receivedPeerPIFailed(const char* uuid, uint32_t link, const IndexTandem& range) {
  RegistryRef<SrcConnLinkManager> r(getSLSM(uuid, false));
  if (r) r->receivedPeerPIFailed(link, range);
}

void ConnLinkManager::removePIFromPushedPI(const char* uuid, const IndexTandem& range) {
  RegistryRef<SrcConnLinkManager> r(getSLSM(uuid, false));
  if (r) r->removePIFromPushedPI(range);
}

void ConnLinkManager::addPartnerToTandemLink(const char* uuid, uint32_t link) {
  RegistryRef<SrcConnLinkManager> r(getSLSM(uuid, false));
  if (r) r->addPartnerToTandemLink(link);
}

void ConnLinkManager::removePartnerFromTandemLink(const char* uuid, uint32_t link, bool dropRecord) {
  RegistryRef<SrcConnLinkManager> r(getSLSM(uuid, false));
  if (r) r->removePartnerFromTandemLink(link, dropRecord);
}

void ConnLinkManager::updateCdsTandemLink(const char* uuid) {
  RegistryRef<SrcConnLinkManager> r(getSLSM(uuid, false));
  if (r) r->updateCdsTandemLink();
}

bool ConnLinkManager::checkIndexInPeerPI(const char* uuid, uint64_t index,
                                         std::unordered_map<uint32_t, uint8_t>& links) {
  RegistryRef<SrcConnLinkManager> r(getSLSM(uuid, false));
  return r ? r->checkIndexInPeerPI(index, links) : false;
}

bool ConnLinkManager::isAllIndexDispatchable(const char* uuid, uint64_t index, uint32_t step) {
  RegistryRef<SrcConnLinkManager> r(getSLSM(uuid, false));
  return r ? r->isAllIndexDispatchable(index, step) : false;
}

bool ConnLinkManager::needPushPI(const char* uuid, uint32_t link, uint32_t seconds) {
  RegistryRef<SrcConnLinkManager> r(getSLSM(uuid, false));
  return r ? r->needPushPI(link, seconds) : false;
}

int ConnLinkManager::getPIToPushForOneLink(const char* uuid, FloodSourcePoint* sp, uint32_t link, bool force,
                                           uint32_t seconds, SPInfoToPush& info, ACE_Message_Block& block) {
  RegistryRef<SrcConnLinkManager> r(getSLSM(uuid, false));
  return r ? r->getPIToPushForOneLink(sp, link, force, seconds, info, block) : -1;
}

int ConnLinkManager::wrapPIToPush(const char* uuid, uint32_t link, bool force, uint32_t seconds, uint64_t peerPosition,
                                  SPInfoToPush& info, ACE_Message_Block& block) {
  RegistryRef<SrcConnLinkManager> r(getSLSM(uuid, false));
  return r ? r->wrapPIToPush(link, force, seconds, peerPosition, info, block) : -1;
}

void ConnLinkManager::sortCmdLinkByPushTime(const char* uuid, const std::vector<uint32_t>& links,
                                            std::multimap<uint32_t, uint32_t>& out) {
  RegistryRef<SrcConnLinkManager> r(getSLSM(uuid, false));
  if (r) r->sortCmdLinkByPushTime(links, out);
}

void ConnLinkManager::getPartnerAPIEGap(const char* uuid, uint64_t position, uint32_t byteRate, uint8_t& behind,
                                        uint8_t& ahead) {
  behind = 0;
  ahead = 0;
  RegistryRef<SrcConnLinkManager> r(getSLSM(uuid, false));
  if (r) r->getPartnerAPIEGap(position, byteRate, behind, ahead);
}

void ConnLinkManager::getFixPoSChildFromTo(const char* uuid, bool partnersOnly, bool includeKicked, uint32_t byteRate,
                                           std::map<uint32_t, IndexTandem>& out) {
  RegistryRef<SrcConnLinkManager> r(getSLSM(uuid, false));
  if (r) r->getFixPoSChildFromTo(partnersOnly, includeKicked, byteRate, out);
}

void ConnLinkManager::getTandemMapForTesting(const char* uuid, std::map<IndexTandem, std::set<uint32_t>>& out) {
  RegistryRef<SrcConnLinkManager> r(getSLSM(uuid, false));
  if (r) r->getTandemMapForTesting(out);
}

bool ConnLinkManager::isPITimeoutForTesting(const char* uuid, uint32_t link) {
  RegistryRef<SrcConnLinkManager> r(getSLSM(uuid, false));
  return r ? r->isPITimeoutForTesting(link) : true;
}

}  // namespace Switch
}  // namespace P2P
