// The data-link window allocation of a source's link registry: which data
// links may take piece requests, how much window each has, which urgency
// windows of the needed pieces each peer can serve and in which order to use
// the links. See ConnLinkManager.h for the lock order.
#include <algorithm>
#include <limits>

#include "Private_Switch/SourceController/ConnLinkManager.h"
#include "Private_Switch/SourceController/FloodLinkRelation.h"
#include "Private_Switch/SourceController/PartnerManager.h"

namespace P2P {
namespace Switch {

using P2P::Network::IndexTandem;

namespace {

typedef ACE_Guard<ACE_Thread_Mutex> Guard;

const size_t MAX_WINDOWS = 30;
const uint32_t WINDOW_STEPS = 30;
const uint8_t MAX_CLASS = 4;
const size_t MAX_HOLDERS = 3;
const uint32_t DELAY_FACTOR = 10;
const uint32_t MIN_DELAY_LIMIT_MS = 100;
const uint32_t UNLIMITED_FROM_MS = 60000;

}  // namespace

void SrcConnLinkManager::cutWindows(const IndexTandem& range, uint32_t step, uint32_t unit,
                                    const std::set<uint64_t>& needed, std::vector<std::pair<uint8_t, IndexTandem>>& out) {
  if (needed.empty() || isEmptyRange(range)) return;
  const uint64_t u = unit == 0 ? 1 : unit;
  uint64_t width = u * (static_cast<uint64_t>(WINDOW_STEPS) * step / u);
  // A step below the unit would give windows of no width and a class of x / 0.
  if (width == 0) width = u;
  const uint64_t n = *needed.begin();
  auto classOf = [&](uint64_t x) -> uint64_t { return x < n ? 0 : std::min<uint64_t>((x - n) / width, MAX_CLASS); };
  const uint64_t lastClass = classOf(range.second);
  uint64_t start = range.first;
  for (uint64_t c = classOf(range.first);; ++c) {
    // start never passes range.second here, so the differences cannot wrap.
    const bool last = c >= lastClass || range.second - start <= width;
    const uint64_t end = last ? range.second : start + width;
    auto holds = needed.lower_bound(start);
    if (holds != needed.end() && *holds <= end) out.emplace_back(static_cast<uint8_t>(c), IndexTandem(start, end));
    if (last || range.second - end < u) return;
    start = end + u;
  }
}

uint32_t SrcConnLinkManager::getAllAvailCwnd(bool withoutFixed, bool skipPITimeout, bool classFirst,
                                             const std::set<uint64_t>& needed, uint32_t step, uint32_t unit,
                                             const std::unordered_map<uint32_t, uint8_t>& allowed,
                                             const std::unordered_map<uint32_t, uint8_t>& refused,
                                             const std::unordered_map<uint32_t, uint8_t>& notOffered,
                                             std::unordered_map<uint32_t, uint32_t>& dataToCmd,
                                             std::unordered_map<uint32_t, ACTransferStatus*>& statuses,
                                             CwndOrder& order, std::unordered_map<uint32_t, WindowMap*>& windows) {
  // Step 1: the candidates, then their data links, before lock A is held.
  std::vector<uint32_t> partnerLinks;
  partners_->getAllPartnerLink(partnerLinks, false);
  std::set<uint32_t> candidates(partnerLinks.begin(), partnerLinks.end());
  std::set<uint32_t> fixedTaken;
  if (!withoutFixed) {
    Guard guard(lockA_);
    for (auto& e : fixPoS_) fixedTaken.insert(e.first);
  }
  candidates.insert(fixedTaken.begin(), fixedTaken.end());
  if (candidates.empty()) return 0;
  FloodLinkRelation::CmdDataLinkMap dataLinks;
  FloodLinkRelation* relation = FloodLinkRelation::instance();
  if (relation != nullptr)
    relation->getCmdDataLinkMap(uuid_.c_str(), std::vector<uint32_t>(candidates.begin(), candidates.end()),
                                dataLinks);
  // The time-out test takes lock B; asked here so lock A never waits on it.
  std::set<uint32_t> timedOut;
  if (skipPITimeout)
    for (uint32_t c : candidates)
      if (fixedTaken.count(c) == 0 && isPITimeout(c)) timedOut.insert(c);

  // Steps 2 and 3, under lock A.
  std::map<uint32_t, uint32_t> averages;                 // command link -> average delay
  std::map<uint32_t, std::vector<uint32_t>> offered;     // command link -> offered data links
  std::unordered_map<uint32_t, ACTransferStatus> taken;  // offered data link -> its status now
  {
    Guard guard(lockA_);
    for (uint32_t c : candidates) {
      if (kickList_.count(c) != 0 || (!allowed.empty() && allowed.count(c) == 0) || refused.count(c) != 0 ||
          timedOut.count(c) != 0)
        continue;
      auto links = dataLinks.find(c);
      if (links == dataLinks.end() || links->second == nullptr) continue;
      uint64_t sum = 0;
      uint32_t counted = 0;
      for (uint32_t d : *links->second) {
        auto s = status_.find(d);
        if (s == status_.end() || s->second->cwnd == 0) continue;
        sum += s->second->timeMs;
        ++counted;
        if (notOffered.count(d) != 0 || taken.count(d) != 0) continue;
        taken.emplace(d, *s->second);
        offered[c].push_back(d);
        if (statuses.count(d) == 0) statuses[d] = new ACTransferStatus(*s->second);
      }
      if (counted != 0) averages[c] = static_cast<uint32_t>(sum / counted);
    }
  }
  for (auto& e : dataLinks) delete e.second;
  dataLinks.clear();

  // Steps 4 and 5, under lock B.
  std::map<uint32_t, uint64_t> peerPositions;  // links whose record was seen
  if (!offered.empty() && !needed.empty()) {
    const uint64_t lowest = *needed.begin();
    const uint64_t highest = *needed.rbegin();
    Guard guard(lockB_);
    TandemMap::iterator it = tandem_.lower_bound(IndexTandem(lowest, 0));
    if (it != tandem_.begin()) --it;
    size_t made = 0;
    std::vector<std::pair<uint8_t, IndexTandem>> cut;
    while (it != tandem_.end() && made < MAX_WINDOWS && it->first.first <= highest) {
      // A single needed piece is a range too (inclusive bounds).
      const IndexTandem clipped(std::max(it->first.first, lowest), std::min(it->first.second, highest));
      cut.clear();
      if (!isEmptyRange(clipped)) cutWindows(clipped, step, unit, needed, cut);
      if (cut.empty()) {
        ++it;
        continue;
      }
      if (cut.size() > MAX_WINDOWS - made) cut.resize(MAX_WINDOWS - made);
      made += cut.size();
      std::set<uint32_t>& holders = it->second;
      bool haveBest = false;
      uint32_t best = 0, bestDelay = 0;
      for (std::set<uint32_t>::iterator h = holders.begin(); h != holders.end();) {
        auto record = pushedPI_.find(*h);
        if (record == pushedPI_.end()) {
          h = holders.erase(h);
          continue;
        }
        peerPositions[*h] = record->second.peerPosition;
        auto a = averages.find(*h);
        if (a != averages.end() && (!haveBest || a->second < bestDelay)) {
          haveBest = true;
          best = *h;
          bestDelay = a->second;
        }
        ++h;
      }
      const bool limited = haveBest && bestDelay < UNLIMITED_FROM_MS;
      const uint64_t limit = limited ? std::max<uint64_t>(static_cast<uint64_t>(bestDelay) * DELAY_FACTOR,
                                                          MIN_DELAY_LIMIT_MS)
                                     : 0;
      const uint8_t holderCount = static_cast<uint8_t>(std::min(holders.size(), MAX_HOLDERS));
      for (uint32_t h : holders) {
        if (offered.count(h) == 0) continue;
        auto a = averages.find(h);
        if (a != averages.end() && h != best && limited && a->second > limit) continue;
        WindowMap*& map = windows[h];
        if (map == nullptr) map = new WindowMap();
        for (auto& w : cut) {
          const std::pair<uint8_t, uint8_t> key =
              classFirst ? std::make_pair(w.first, holderCount) : std::make_pair(holderCount, w.first);
          (*map)[key].insert(w.second);
        }
      }
      it = holders.empty() ? tandem_.erase(it) : std::next(it);
    }
  }

  // Step 6: bindings, the sum and the order of use.
  const uint64_t stepUnits = step == 0 ? 1 : step;
  uint32_t sum = 0;
  for (auto& w : windows) {
    auto o = offered.find(w.first);
    if (o == offered.end()) continue;
    auto p = peerPositions.find(w.first);
    const uint64_t distance = (p != peerPositions.end() ? p->second : 0) / stepUnits / 10;
    for (uint32_t d : o->second) {
      const ACTransferStatus& s = taken[d];
      dataToCmd[d] = w.first;
      sum += s.cwnd;
      order.emplace(std::make_pair(s.timeMs / 100, (distance << 32) + s.timeMs), d);
    }
  }
  return sum;
}

uint32_t ConnLinkManager::getAllAvailCwnd(const char* uuid, bool withoutFixed, bool skipPITimeout, bool classFirst,
                                          const std::set<uint64_t>& needed, uint32_t step, uint32_t unit,
                                          const std::unordered_map<uint32_t, uint8_t>& allowed,
                                          const std::unordered_map<uint32_t, uint8_t>& refused,
                                          const std::unordered_map<uint32_t, uint8_t>& notOffered,
                                          std::unordered_map<uint32_t, uint32_t>& dataToCmd,
                                          std::unordered_map<uint32_t, ACTransferStatus*>& statuses, CwndOrder& order,
                                          std::unordered_map<uint32_t, WindowMap*>& windows) {
  RegistryRef<SrcConnLinkManager> r(getSLSM(uuid, false));
  return r ? r->getAllAvailCwnd(withoutFixed, skipPITimeout, classFirst, needed, step, unit, allowed, refused,
                                notOffered, dataToCmd, statuses, order, windows)
           : 0;
}

}  // namespace Switch
}  // namespace P2P
