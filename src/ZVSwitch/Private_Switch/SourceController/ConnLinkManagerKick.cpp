// Link kicking: which command links a source's registry gives up, and what
// happens when they enter its kick list.

#include <algorithm>

#include "Private_Switch/DistControl/DistController.h"
#include "Private_Switch/SourceController/ConnLinkManager.h"
#include "Private_Switch/SourceController/PartnerManager.h"
#include "Private_Switch/SourceController/RegistrySeam.h"
#include "Private_System/SystemTimer.h"

namespace P2P {
namespace Switch {

using P2P::Network::NodeInformation;

namespace {

// Links registered at most this long ago are never chosen.
const uint32_t YOUNG_LINK_SEC = 30;
// The relay keeps this many command links; it starts shedding above 40.
const uint32_t RELAY_KEEP = 35;
const uint32_t RELAY_SLACK = 40;
const uint32_t SUPPLY_BUFFERED_SEC = 60;
const uint32_t SUPPLY_PARTNERS = 6;

bool isLocalCdsNode() {
  NodeInformation* local = NodeInformation::instance();
  return local != nullptr && (local->getType() & NodeInformation::TYPE_CDS) != 0;
}

uint32_t nowSec() { return static_cast<uint32_t>(P2P::System::SystemTimer::gettimeofday().sec()); }

// Registered more than 30 s ago, or the clock went back.
bool oldEnough(const CmdLinkInfo& info, uint32_t now) {
  return now < info.timeAdded || now - info.timeAdded > YOUNG_LINK_SEC;
}

// Seconds at byteRate between two positions, divided by div; a rate not yet
// known counts as the farthest (limit).
uint64_t gapSec(uint64_t bytes, uint32_t byteRate, uint64_t div, uint64_t limit) {
  if (byteRate == 0) return limit;
  return std::min<uint64_t>(bytes / byteRate / div, limit);
}

// The buffer is not live and the play part is active: the FixPoS links and
// the seeds are only needed while the buffer is short.
bool supplyCondition(const RegistrySPFacts& facts) { return facts.bufferKind != 1 && facts.playActive; }

}  // namespace

void SrcConnLinkManager::saveCmdLinkToKick(FloodSourcePoint* sp, std::map<uint32_t, uint8_t>& out) {
  RegistrySPFacts facts;
  const bool known = RegistrySeam::spFacts(uuid_, sp, facts);
  if (known && facts.roleState == 6) return;
  std::map<uint32_t, uint8_t> chosen;
  if (known && facts.roleState == 4 && !isLocalCdsNode()) {
    saveRelayCmdLinkToKick(facts, chosen);
  } else if (known && facts.roleState == 3) {
    getFixPortalKickLink(sp, facts, chosen);
  }
  if (!chosen.empty()) addKickCmdLink(chosen);
  ACE_GUARD(ACE_Thread_Mutex, guard, lockA_);
  for (auto& e : kickList_)
    if (e.second == KICK_CHOSEN || e.second == KICK_PEER_ASKED) out[e.first] = e.second;
}

void SrcConnLinkManager::getFixPortalKickLink(FloodSourcePoint* sp, const RegistrySPFacts& facts,
                                              std::map<uint32_t, uint8_t>& out) {
  if (facts.roleState != 1 && facts.roleState != 3) return;
  if (getFreeCapability(sp, true) != 0) return;
  std::vector<uint32_t> partnerLinks;
  partners_->getAllPartnerLink(partnerLinks, true);
  const std::set<uint32_t> spared(partnerLinks.begin(), partnerLinks.end());
  const uint32_t now = nowSec();
  // score to (link, registered at)
  std::multimap<uint64_t, std::pair<uint32_t, uint32_t>> scores;
  {
    ACE_GUARD(ACE_Thread_Mutex, guard, lockA_);
    if (!kickList_.empty()) return;
    for (auto& e : cmdLinks_) {
      if (spared.count(e.first) != 0) continue;
      const CmdLinkInfo& info = *e.second;
      const uint64_t behind = facts.position2 > info.peerPosition
                                  ? static_cast<uint16_t>(gapSec(facts.position2 - info.peerPosition, facts.byteRate,
                                                                 10, 0xFFFF))
                                  : 0;
      const InOutSpeedKB speed = RegistrySeam::cmdLinkSpeed(e.first);
      const uint64_t score = (behind << 24) | (static_cast<uint64_t>(65535 - speed.outSpeed) << 8) | info.regionPriority;
      scores.emplace(score, std::make_pair(e.first, info.timeAdded));
    }
  }
  if (scores.empty()) return;
  // Only the highest-scored child: a younger one is not passed over.
  const std::pair<uint32_t, uint32_t> top = scores.rbegin()->second;
  if (now < top.second || now - top.second > YOUNG_LINK_SEC) out[top.first] = KICK_TELL_PEER;
}

void SrcConnLinkManager::saveRelayCmdLinkToKick(const RegistrySPFacts& facts, std::map<uint32_t, uint8_t>& out) {
  if (facts.roleState != 4) return;
  const bool supply = supplyCondition(facts);
  if (supply && facts.bufferedMs / 1000 >= SUPPLY_BUFFERED_SEC) {
    std::map<uint32_t, uint8_t> fixed;
    getAllCmdFixPoSLink(fixed);
    if (facts.bufferedMs == 0xFFFFFFFFu || partners_->getPartnerNumHavingIndex(facts.position) >= SUPPLY_PARTNERS) {
      for (auto& f : fixed) out[f.first] = KICK_CHOSEN;
    } else if (fixed.size() >= 2) {
      std::multimap<uint16_t, uint32_t> bySpeed;
      for (auto& f : fixed) bySpeed.emplace(RegistrySeam::cmdLinkSpeed(f.first).inSpeed, f.first);
      // The fastest links that together bring the byte rate stay.
      const uint64_t needKB = facts.byteRate >> 10;
      uint64_t sum = 0;
      auto it = bySpeed.rbegin();
      while (it != bySpeed.rend() && sum <= needKB) {
        sum += it->first;
        ++it;
      }
      for (; it != bySpeed.rend(); ++it) out[it->second] = KICK_CHOSEN;
    }
  }

  std::vector<uint32_t> partnerLinks;
  partners_->getAllPartnerLink(partnerLinks, true);
  std::set<uint32_t> spared(partnerLinks.begin(), partnerLinks.end());
  std::map<uint32_t, uint8_t> sync;
  if (RegistrySeam::syncCDSLinks(uuid_, sync))
    for (auto& s : sync) spared.insert(s.first);
  const bool spareSeeds = supply || (facts.sourceValid && !facts.mediaPlay);
  std::unordered_map<uint32_t, bool> tried;
  partners_->getTriedPartnerLink(tried);
  const uint32_t now = nowSec();

  std::multimap<uint64_t, uint32_t> scores;
  size_t want;
  {
    ACE_GUARD(ACE_Thread_Mutex, guard, lockA_);
    const size_t kicked = kickList_.size();
    const size_t links = cmdLinks_.size();
    if (links <= kicked + RELAY_SLACK) return;
    want = links - kicked - RELAY_KEEP;
    for (auto& e : cmdLinks_) {
      const CmdLinkInfo& info = *e.second;
      if (kickList_.count(e.first) != 0 || spared.count(e.first) != 0) continue;
      if (spareSeeds && info.peerRoleState == 6) continue;
      if (!oldEnough(info, now)) continue;
      const uint64_t apart = facts.position > info.peerPosition ? facts.position - info.peerPosition
                                                                : info.peerPosition - facts.position;
      const uint64_t distance = gapSec(apart, facts.byteRate, 10, 255);
      const uint64_t score = (static_cast<uint64_t>(tried.count(e.first) != 0 ? 1 : 0) << 16) | (distance << 8) |
                             info.regionPriority;
      scores.emplace(score, e.first);
    }
  }
  // Highest first; among equal scores the one inserted last.
  for (auto it = scores.rbegin(); it != scores.rend() && out.size() < want; ++it) out.emplace(it->second, KICK_CHOSEN);
}

void SrcConnLinkManager::getSeedKickOption(uint64_t position, uint32_t byteRate, SeedKickOptions& out) {
  std::set<std::string> outCds;
  RegistrySeam::outCDSNodes(outCds);
  std::map<uint32_t, uint8_t> sync;
  RegistrySeam::syncCDSLinks(uuid_, sync);
  const uint32_t now = nowSec();
  ACE_GUARD(ACE_Thread_Mutex, guard, lockA_);
  const uint64_t active = cmdLinkSizeLocked(false);
  for (auto& e : cmdLinks_) {
    const CmdLinkInfo& info = *e.second;
    if (kickList_.count(e.first) != 0 || sync.count(e.first) != 0 || !oldEnough(info, now)) continue;
    auto node = linkToNode_.find(e.first);
    if (node != linkToNode_.end() && outCds.count(node->second) != 0) continue;
    const InOutSpeedKB speed = RegistrySeam::cmdLinkSpeed(e.first);
    if (!(info.peerPartnersAtPosition > 6 || info.peerBufferedSec > 30 || speed.outSpeed < byteRate / 6)) continue;
    const uint64_t behind =
        position > info.peerPosition ? gapSec(position - info.peerPosition, byteRate, 60, 0xFFFFFFFFu) / 10 : 0;
    uint64_t score = info.peerBufferedSec > 180 ? 1 : 0;
    score = (score << 8) | std::min<uint64_t>(active / 50, 255);
    score = (score << 8) | (info.peerBufferedSec / 30);
    score = (score << 8) | (info.peerPartnersAtPosition / 3);
    score = (score << 8) | (255 - std::min<uint64_t>(speed.outSpeed / 10, 255));
    score = (score << 16) | std::min<uint64_t>(behind, 0xFFFF);
    score = (score << 8) | info.regionPriority;
    out.emplace(score, std::make_pair(uuid_, e.first));
  }
}

void SrcConnLinkManager::addKickCmdLink(std::map<uint32_t, uint8_t>& kicks) {
  {
    ACE_GUARD(ACE_Thread_Mutex, guard, lockA_);
    for (auto it = kicks.begin(); it != kicks.end();) {
      auto stored = kickList_.find(it->first);
      const bool rises = stored == kickList_.end() || it->second > stored->second;
      if (cmdLinks_.count(it->first) == 0 || !rises) {
        it = kicks.erase(it);
        continue;
      }
      kickList_[it->first] = it->second;
      ++it;
    }
  }
  for (auto& k : kicks) {
    if (k.second == KICK_CLOSE_NOW) {
      RegistrySeam::kickLink(k.first);
    } else if (k.second == KICK_TELL_PEER) {
      uint32_t type = 0;
      if (!RegistrySeam::linkAlive(k.first, type)) continue;
      CmdLinkInfo info;
      const bool known = getCmdLinkInfo(k.first, true, info) == 0;
      // Fixed portals and seeds do not act on a request to drop: close.
      if (known && (info.peerRoleState == 3 || info.peerRoleState == 5 || info.peerRoleState == 6))
        RegistrySeam::kickLink(k.first);
      else
        RegistrySeam::sendKickLink(k.first, KICK_PEER_ASKED);
    }
  }
}

// ---- ConnLinkManager ----

void ConnLinkManager::saveCmdLinkToKick(const char* uuid, FloodSourcePoint* sp, std::map<uint32_t, uint8_t>& out) {
  RegistryRef<SrcConnLinkManager> r(getSLSM(uuid, false));
  if (r) r->saveCmdLinkToKick(sp, out);
}

void ConnLinkManager::addKickCmdLink(const char* uuid, std::map<uint32_t, uint8_t>& kicks) {
  RegistryRef<SrcConnLinkManager> r(getSLSM(uuid, false));
  if (r) {
    r->addKickCmdLink(kicks);
  } else {
    kicks.clear();
  }
}

void ConnLinkManager::saveSeedCmdLinkToKick(std::vector<std::pair<std::string, uint32_t>>& out) {
  DistController* dist = DistController::instance();
  const uint32_t maxNodes = dist != nullptr ? dist->getMaxConnNode() : 300;
  const uint32_t reserve = std::min<uint32_t>(std::max<uint32_t>(maxNodes / 10, 10), 50);
  const uint32_t free = getCDSFC();
  if (free >= reserve) return;
  std::vector<SrcConnLinkManager*> all;
  registries_.all(all);
  SeedKickOptions options;
  for (SrcConnLinkManager* r : all) {
    RegistrySPFacts facts;
    if (RegistrySeam::spFacts(r->getUUID(), nullptr, facts) && facts.bufferKind != 1 && facts.mediaPlay)
      r->getSeedKickOption(facts.position2, facts.byteRate, options);
    r->release();
  }
  const size_t want = reserve - free;
  for (auto it = options.rbegin(); it != options.rend() && out.size() < want; ++it) out.push_back(it->second);
}

}  // namespace Switch
}  // namespace P2P
