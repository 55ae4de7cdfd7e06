/*
 * Keeps the index ranges offered by each node, merges them into one fetchable set and picks from
 * it the next indexes to request. updatePeerPI and addFetchableRange feed the set after taking out
 * ranges already held; chooseNextIndexes walks it forward from the caller's position. A loss of
 * ranges still ahead of the current request raises changed_, which takeFetchableSet hands over
 * once. lock_ guards offers_, fetchable_ and changed_; the buffer, the download and the link
 * manager are asked before it is taken or after it is released.
 */
#include "Private_Switch/DistControl/DistIndexDownload.h"

#include <ace/Guard_T.h>

#include <limits>

#include "Private_Network/NodeInformation.h"
#include "Private_Switch/DistControl/DistController.h"
#include "Private_Switch/DistRelay/DistRelay.h"
#include "Private_Switch/SourceController/ConnLinkManager.h"
#include "Private_Switch/SourceController/DistFileBuffer.h"
#include "Private_Switch/SourceController/FloodSPBuffer.h"
#include "Private_Switch/SourceController/FloodSPDataDownloadBase.h"
#include "Private_Switch/SourceController/FloodSourcePoint.h"

namespace P2P {
namespace Switch {

using P2P::Network::IndexTandem;

const uint32_t DistIndexDownload::MEDIA_HORIZON_S;
const uint32_t DistIndexDownload::FILE_HORIZON_S;
const uint32_t DistIndexDownload::CALL_AHEAD_S;

namespace {

const uint64_t kOpenEnd = std::numeric_limits<uint64_t>::max();

// The range that contains or precedes at: the last one beginning at or
// before it, else the first.
TandemSet::const_iterator rangeAtOrBefore(const TandemSet& set, uint64_t at) {
  // With kOpenEnd as its end, the search key sorts after every range beginning at the same index,
  // so such a range is found too. For {0-9, 20-29}, 20 gives 20-29 and 15 gives 0-9. An empty set
  // gives end().
  TandemSet::const_iterator it = set.upper_bound(IndexTandem(at, kOpenEnd));
  if (it != set.begin()) --it;
  return it;
}

// The relay's request type for uuid; -1 on a node without a relay.
int relayRequestType(const std::string& uuid) {
  DistController* dist = DistController::instance();
  DistRelay* relay = dist != nullptr ? dist->getDistRelay() : nullptr;
  return relay != nullptr ? relay->getRequestType(uuid) : -1;
}

}  // namespace

// Tells whether the part of first between from and to lies inside second. Both ends of a range
// belong to it. Each range must fit into a single range of second: 0-99 is not covered by {0-49,
// 50-99}, so adjoining ranges have to be merged beforehand.
bool isPISetCovered(const TandemSet& first, const TandemSet& second, uint64_t from, uint64_t to) {
  if (first.empty()) return true;
  if (second.empty()) return false;
  TandemSet::const_iterator a = from != 0 ? rangeAtOrBefore(first, from) : first.begin();
  TandemSet::const_iterator b = from != 0 ? rangeAtOrBefore(second, from) : second.begin();
  for (; a != first.end(); ++a) {
    if (a->first >= to) return true;
    const uint64_t lo = a->first > from ? a->first : from;
    const uint64_t hi = a->second < to ? a->second : to;
    // The range ends before from, so nothing of it needs covering. This can happen to the first
    // one, which may merely precede from.
    if (lo > hi) continue;
    while (b != second.end() && b->second < lo) ++b;
    if (b == second.end()) return false;
    if (lo < b->first || hi > b->second) return false;
  }
  return true;
}

DistIndexDownload::DistIndexDownload(const P2P::Network::Source& source)
    : uuid_(source.getUUID()), forMediaPlay_(source.forMediaPlay()), changed_(false) {}

DistIndexDownload::~DistIndexDownload() {}

std::string DistIndexDownload::localNodeUUID() {
  P2P::Network::NodeInformation* local = P2P::Network::NodeInformation::instance();
  return local != nullptr ? local->getUUID() : std::string();
}

// Without a buffer it returns false and leaves out and step untouched, so callers set step
// beforehand.
bool DistIndexDownload::heldRanges(TandemSet& out, uint32_t& step) {
  FloodSourcePoint* sp = sourcePoint();
  FloodSPBuffer* buffer = sp != nullptr ? sp->getBuffer() : nullptr;
  if (buffer == nullptr) return false;
  step = buffer->getStep();
  buffer->getSavedPI(out, true);
  return true;
}

void DistIndexDownload::addFetchableRange(const IndexTandem& range, uint64_t) {
  FloodSourcePoint* sp = sourcePoint();
  DistFileBuffer* buffer = sp != nullptr ? dynamic_cast<DistFileBuffer*>(sp->getBuffer()) : nullptr;
  if (buffer == nullptr || !buffer->isStarted()) return;
  // Read before lock_ is taken, so the buffer is not called with the lock held.
  TandemSet held;
  uint32_t step = 0;
  if (!heldRanges(held, step)) return;
  ACE_Guard<ACE_Thread_Mutex> guard(lock_);
  addTandemToSet(range, fetchable_, step);
  // Subtracts from the whole fetchable set, not just the new range, so pieces saved since the last
  // update drop out as well.
  for (const IndexTandem& h : held) removeTandemFromSet(fetchable_, h, step);
}

// set is both input and output: it brings one node's offer and leaves as the union of all stored
// offers. True means that the new set matters to the current request.
bool DistIndexDownload::updatePeerPI(const std::string& nodeUuid, TandemSet& set) {
  // Taken before the held ranges are removed, because the comparison further down is with the
  // offer as it arrived.
  const std::string incoming = tandemSetToString(set, 0);
  TandemSet held;
  uint32_t step = 0;
  heldRanges(held, step);
  for (const IndexTandem& h : held) removeTandemFromSet(set, h, step);

  bool fetchableEmpty;
  {
    // A short first lock, since the download is asked for its request in between without it.
    // fetchable_ may change meanwhile, so it is tested again under the second lock.
    ACE_Guard<ACE_Thread_Mutex> guard(lock_);
    fetchableEmpty = fetchable_.empty();
  }
  TandemSet requested;
  uint64_t requestPos = 0;
  bool haveRequest = false;
  if (!fetchableEmpty) {
    FloodSourcePoint* sp = sourcePoint();
    FloodSPDataDownloadBase* download = sp != nullptr ? sp->getDataDownload() : nullptr;
    if (download != nullptr) {
      download->getCurRequestSet(requested);
      requestPos = download->getCurRequestPos();
      haveRequest = true;
    }
  }
  const std::string local = localNodeUUID();

  ACE_Guard<ACE_Thread_Mutex> guard(lock_);
  // The node's own entry gives way as soon as another node makes an offer.
  if (nodeUuid != local) offers_.erase(local);
  if (set.empty())
    offers_.erase(nodeUuid);
  else
    offers_[nodeUuid] = set;
  std::vector<const TandemSet*> all;
  all.reserve(offers_.size());
  for (const auto& offer : offers_) all.push_back(&offer.second);
  unionTandemSets(all, set, step);

  if (tandemSetToString(fetchable_, 0) == incoming) return false;
  // Only losses from the request position on count. With 0-99 fetchable and position 60, a union
  // of 0-49 raises the flag, while 50-99 does not.
  if (!fetchable_.empty() && !isPISetCovered(fetchable_, set, requestPos, kOpenEnd)) changed_ = true;
  if (set.empty()) return false;

  bool result = false;
  if (!fetchable_.empty()) {
    result = true;
    if (haveRequest && !requested.empty()) {
      result = false;
      // Looks for something new inside the requested ranges. With 0-49 requested and 0-29
      // fetchable so far, a new set of 0-49 gives true; {0-29, 60-99} gives false, as the addition
      // lies outside the request.
      for (const IndexTandem& r : requested) {
        if (!isPISetCovered(set, fetchable_, r.first, r.second)) {
          result = true;
          break;
        }
      }
    }
  }
  fetchable_ = set;
  return result;
}

void DistIndexDownload::getDedicatedPeerPI(TandemSet& out) {
  if (relayRequestType(uuid_) != 3) return;
  const std::string local = localNodeUUID();
  std::string peer;
  {
    ACE_Guard<ACE_Thread_Mutex> guard(lock_);
    int others = 0;
    for (const auto& offer : offers_) {
      if (offer.first == local) continue;
      peer = offer.first;
      ++others;
    }
    // Exactly one node besides the local one must have an offer; with none or several, out stays
    // as it was.
    if (others != 1) return;
  }
  ConnLinkManager* links = ConnLinkManager::instance();
  uint32_t link = 0;
  if (links == nullptr || links->getCmdLinkByNodeUUID(uuid_.c_str(), peer.c_str(), link) != 0) return;
  links->getPeerPIInfo(uuid_.c_str(), link, nullptr, nullptr, nullptr, &out, nullptr, nullptr);
}

void DistIndexDownload::chooseNextIndexes(uint64_t& position, uint64_t lowerBound, uint64_t upperBound,
                                          uint32_t inFlight, uint64_t startIndex, uint64_t, const TandemSet& skip,
                                          uint64_t minPosition, std::vector<uint64_t>& out) {
  FloodSourcePoint* sp = sourcePoint();
  FloodSPBuffer* buffer = sp != nullptr ? sp->getBuffer() : nullptr;
  if (buffer == nullptr) return;
  const uint64_t step = buffer->getStep();
  if (step == 0) return;
  // position is the index before the next candidate. With step 100, a startIndex of 1000 sets it
  // to 900, so the walk goes on at 1000. Zero means no jump.
  if (startIndex != 0) position = startIndex > step ? startIndex - step : 0;
  // No underflow: lowerBound is larger than position + step here, so it is larger than step.
  if (position + step < lowerBound) position = lowerBound - step;
  if (position + step >= upperBound) return;

  // A rate that rounds to 0 pieces a second would never ask for anything.
  const uint64_t rate = buffer->getIndexRate();
  const uint64_t window = rate != 0 ? rate : 1;
  const uint64_t horizon = window * (forMediaPlay_ ? MEDIA_HORIZON_S : FILE_HORIZON_S);
  if (inFlight >= horizon) return;
  const uint64_t ahead = inFlight + window * CALL_AHEAD_S;
  // limit counts pieces in flight including the new ones: with 12 in flight and a limit of 15,
  // this call adds at most 3.
  const uint64_t limit = ahead < horizon ? ahead : horizon;
  if (minPosition > position) position = minPosition;

  uint64_t taken = inFlight;
  ACE_Guard<ACE_Thread_Mutex> guard(lock_);
  if (fetchable_.empty()) return;
  TandemSet::const_iterator skipAt = skip.empty() ? skip.end() : rangeAtOrBefore(skip, position);
  for (TandemSet::const_iterator r = rangeAtOrBefore(fetchable_, position); r != fetchable_.end() && taken < limit;
       ++r) {
    if (r->second <= position) continue;
    // A peer may offer ranges up to the top of the index space: never let
    // the walk wrap around.
    if (r->first <= position && position > UINT64_MAX - step) return;
    // With step 10, position 20 and ranges {0-30, 50-70}, the candidates are 30, 50, 60 and 70: a
    // range ahead starts at its own first index.
    uint64_t index = r->first > position ? r->first : position + step;
    while (index <= r->second && taken < limit) {
      if (index >= upperBound) return;
      while (skipAt != skip.end() && skipAt->second < index) ++skipAt;
      if (skipAt == skip.end() || skipAt->first > index) {
        out.push_back(index);
        ++taken;
      }
      // Skipped indexes move position too but do not use up the limit, so the next call does not
      // look at them again.
      position = index;
      // Compared by subtraction, because index + step could wrap near the top of the index space.
      if (r->second - index < step) break;
      index += step;
    }
  }
}

// Tests and clears the flag under one lock, so each raised change goes to a single caller. On
// false, out is untouched.
bool DistIndexDownload::takeFetchableSet(TandemSet& out) {
  ACE_Guard<ACE_Thread_Mutex> guard(lock_);
  if (!changed_) return false;
  changed_ = false;
  out = fetchable_;
  return true;
}

// Hands out a copy, which the caller can walk without lock_.
void DistIndexDownload::getOffers(std::map<std::string, TandemSet>& out) {
  ACE_Guard<ACE_Thread_Mutex> guard(lock_);
  out = offers_;
}

void DistIndexDownload::getFetchableSet(TandemSet& out) {
  ACE_Guard<ACE_Thread_Mutex> guard(lock_);
  out = fetchable_;
}

}  // namespace Switch
}  // namespace P2P
