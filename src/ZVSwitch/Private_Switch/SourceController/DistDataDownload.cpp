#include "Private_Switch/SourceController/DistDataDownload.h"

#include <ace/Guard_T.h>
#include <ace/Log_Msg.h>
#include <ace/Message_Block.h>

#include <algorithm>
#include <atomic>
#include <unordered_set>

#include "Private_Network/LinkManager.h"
#include "Private_Network/P2PLink.h"
#include "Private_Switch/DistControl/DistIndexDownload.h"
#include "Private_Switch/DistControl/DistStateHandler.h"
#include "Private_Switch/SourceController/ConnLinkManager.h"
#include "Private_Switch/SourceController/DataFlowManager.h"
#include "Private_Switch/SourceController/DataLinkMessage.h"
#include "Private_Switch/SourceController/DistFileBuffer.h"
#include "Private_Switch/SourceController/FloodLinkRelation.h"
#include "Private_Switch/SourceController/FloodSPIndexDownload.h"
#include "Private_Switch/SourceController/FloodSourcePoint.h"
#include "platform/Clock.h"

using P2P::Network::IndexTandem;

namespace P2P {
namespace Switch {

const uint32_t DistDataDownload::TICK_MS;
const uint32_t DistDataDownload::MIN_TIMEOUT_MS;
const uint16_t DistDataDownload::MIN_WINDOW_CAP;
const uint16_t DistDataDownload::MAX_WINDOW;
const uint32_t DistDataDownload::MAX_REFILL;
const uint32_t DistDataDownload::START_RUN;

namespace {

typedef ACE_Guard<ACE_Thread_Mutex> Guard;

std::atomic<testing::DataRequestSender> g_sender{nullptr};
std::atomic<testing::DataRequestObserver> g_observer{nullptr};
std::atomic<uint32_t> g_perTick{0};

bool sendRequest(uint32_t dataLink, uint32_t sequence, const std::vector<uint64_t>& indexes) {
  if (testing::DataRequestSender sender = g_sender.load()) return sender(dataLink, sequence, indexes);
  ACE_Message_Block* message = DataLinkMessage::wrapDataRequest(sequence, indexes);
  if (message == nullptr) return false;
  P2P::Network::LinkManager* manager = P2P::Network::LinkManager::instance();
  P2P::Network::P2PLink* link = manager != nullptr ? manager->findLink(dataLink, false, nullptr) : nullptr;
  // The transport copies what it queues: the message stays ours.
  const bool sent = link != nullptr && link->sendData_tl(message, nullptr) >= 0;
  if (link != nullptr) link->release_ref();
  message->release();
  return sent;
}

// The time a request may stay unanswered on a link of this delay.
uint64_t timeoutOf(uint32_t delayMs) {
  const uint64_t scaled = 4ull * delayMs;
  return scaled > DistDataDownload::MIN_TIMEOUT_MS ? scaled : DistDataDownload::MIN_TIMEOUT_MS;
}

void addIndex(TandemSet& set, uint64_t index, uint32_t step) { addTandemToSet(IndexTandem(index, index), set, step); }

bool holdsIndex(const TandemSet& set, uint64_t index) {
  TandemSet::const_iterator it = set.upper_bound(IndexTandem(index, UINT64_MAX));
  if (it == set.begin()) return false;
  --it;
  return it->first <= index && index <= it->second;
}

// The bound (exclusive) below which count pieces from `from` on are wanted:
// in offered and not in skip (pieces of step, at range starts plus steps).
// end when fewer are. Held pieces do not use up the reach: a download that
// holds all but the file's last part must still get there in one call.
uint64_t reachOf(const TandemSet& offered, const TandemSet& skip, uint64_t from, uint64_t count, uint32_t step,
                 uint64_t end) {
  if (count == 0 || step == 0) return from;
  uint64_t left = count;
  for (const IndexTandem& r : offered) {
    if (r.second < from || r.first > r.second) continue;
    if (r.first >= end) break;
    uint64_t at = r.first;
    if (at < from) at += (from - at + step - 1) / step * step;
    TandemSet::const_iterator s = skip.upper_bound(IndexTandem(at, UINT64_MAX));
    if (s != skip.begin()) --s;
    while (at <= r.second) {
      while (s != skip.end() && s->second < at) ++s;
      // The wanted run [at, last] ends before the next skipped range.
      uint64_t last = r.second;
      if (s != skip.end() && s->first <= r.second) {
        if (s->first <= at) {
          if (s->second > UINT64_MAX - step) return end;
          at += (s->second - at) / step * step + step;
          continue;
        }
        last = at + (s->first - 1 - at) / step * step;
      }
      const uint64_t pieces = (last - at) / step + 1;
      if (pieces >= left) return std::min(end, at + (left - 1) * step + 1);
      left -= pieces;
      if (last > UINT64_MAX - step) return end;
      at = last + step;
    }
  }
  return end;
}

// A share in [0, 1), drawn anew by each part.
double drawShare() {
  std::random_device device;
  return static_cast<double>(device() % 1000000u) / 1000000.0;
}

}  // namespace

void testing::setDataRequestSender(DataRequestSender sender) { g_sender.store(sender); }
void testing::setDataRequestObserver(DataRequestObserver observer) { g_observer.store(observer); }
void testing::setRequestsPerTick(uint32_t most) { g_perTick.store(most); }

DistDataDownload::DistDataDownload(FloodSourcePoint* sp, DistFileBuffer* buffer)
    : sp_(sp),
      buffer_(buffer),
      uuid_(sp != nullptr ? sp->getUUID() : std::string()),
      position_(0),
      startIndex_(0),
      lowerBound_(1),
      lastTick_(0),
      sequence_(0),
      lastCwnd_(0),
      startShare_(drawShare()),
      stopped_(false) {}

DistDataDownload::~DistDataDownload() {}

void DistDataDownload::ownFinishPath(DistFinishPath* finish) { finish_.reset(finish); }

int DistDataDownload::start() {
  Guard guard(lock_);
  stopped_ = false;
  return 0;
}

int DistDataDownload::stop() {
  Guard guard(lock_);
  stopped_ = true;
  inFlight_.clear();
  links_.clear();
  waiting_.clear();
  waitingSet_.clear();
  lostDataLinks_.clear();
  lostCmdLinks_.clear();
  offer_ = Offer();
  return 0;
}

void DistDataDownload::setStartIndex(uint64_t index) {
  Guard guard(lock_);
  startIndex_ = index;
  lowerBound_ = index != 0 ? index : 1;
}

void DistDataDownload::setNextPosition(uint64_t position) {
  Guard guard(lock_);
  position_ = position;
}

uint64_t DistDataDownload::getCurRequestPos() {
  Guard guard(lock_);
  return position_;
}

void DistDataDownload::getCurRequestSet(TandemSet& out) {
  out.clear();
  const uint32_t step = buffer_ != nullptr ? buffer_->getStep() : 0;
  Guard guard(lock_);
  for (const auto& e : inFlight_) addIndex(out, e.first, step);
  for (uint64_t index : waitingSet_) addIndex(out, index, step);
}

uint32_t DistDataDownload::inFlightLink(uint64_t index) {
  Guard guard(lock_);
  auto it = inFlight_.find(index);
  return it != inFlight_.end() ? it->second.dataLink : 0;
}

void DistDataDownload::getLinkState(uint32_t dataLink, uint16_t& window, uint32_t& inFlight) {
  Guard guard(lock_);
  auto it = links_.find(dataLink);
  window = it != links_.end() ? it->second.window : 0;
  inFlight = it != links_.end() ? it->second.inFlight : 0;
}

size_t DistDataDownload::inFlightCount() {
  Guard guard(lock_);
  return inFlight_.size();
}

void DistDataDownload::takeBackLocked(uint64_t index, const InFlight& entry, uint32_t avoid) {
  auto l = links_.find(entry.dataLink);
  if (l != links_.end() && l->second.inFlight > 0) --l->second.inFlight;
  if (waitingSet_.insert(index).second) waiting_.push_front(Waiting{index, avoid, entry.tries});
}

void DistDataDownload::dropLinkLocked(uint32_t dataLink) {
  for (auto it = inFlight_.begin(); it != inFlight_.end();) {
    if (it->second.dataLink != dataLink) {
      ++it;
      continue;
    }
    takeBackLocked(it->first, it->second, 0);
    it = inFlight_.erase(it);
  }
  links_.erase(dataLink);
}

void DistDataDownload::onDataLinksRemoved(const std::vector<uint32_t>& links) {
  Guard guard(lock_);
  lostDataLinks_.insert(lostDataLinks_.end(), links.begin(), links.end());
}

void DistDataDownload::onCmdLinkRemoved(uint32_t link) {
  Guard guard(lock_);
  lostCmdLinks_.push_back(link);
}

void DistDataDownload::onFailedIndexes(uint32_t cmdLink, uint32_t dataLink, const std::vector<uint64_t>& indexes) {
  std::vector<uint64_t> failed;
  {
    Guard guard(lock_);
    if (stopped_) return;
    for (uint64_t index : indexes) {
      auto it = inFlight_.find(index);
      // Only what this peer was asked for: a late report for an index asked
      // elsewhere since changes nothing.
      if (it == inFlight_.end() || it->second.cmdLink != cmdLink) continue;
      takeBackLocked(index, it->second, it->second.dataLink);
      inFlight_.erase(it);
      failed.push_back(index);
    }
  }
  ConnLinkManager* registry = ConnLinkManager::instance();
  // The peer's windows lose these pieces, so the next allocation offers them elsewhere.
  for (uint64_t index : failed) registry->receivedPeerPIFailed(uuid_.c_str(), cmdLink, IndexTandem(index, index));
  if (!failed.empty())
    ACE_ERROR((LM_DEBUG, "[DistDataDownload::onFailedIndexes]%u indexes failed on link %u (data link %u), uuid:%C\n",
               static_cast<unsigned>(failed.size()), cmdLink, dataLink, uuid_.c_str()));
}

int DistDataDownload::onDataLinkMessage(uint32_t link, char kind, NodeIterator first, NodeIterator last) {
  // The on-demand source points read "MD"; a file has no metadata to take.
  if (kind != 'S' || buffer_ == nullptr) return -1;
  const uint32_t step = buffer_->getStep();
  DataLinkMessage::SendData sd;
  if (DataLinkMessage::parseSendData(first, last, step, sd) != 0) {
    ACE_ERROR((LM_DEBUG, "[DistDataDownload::onDataLinkMessage]bad SD on link %u, uuid:%C\n", link, uuid_.c_str()));
    return -1;
  }
  const uint64_t now = zv::platform::monotonicMs();
  uint32_t cmdLink = 0;
  bool asked = false;
  InFlight entry{0, 0, 0, 0};
  {
    Guard guard(lock_);
    if (stopped_) return -1;
    auto it = inFlight_.find(sd.index);
    if (it != inFlight_.end()) {
      asked = true;
      entry = it->second;
      cmdLink = entry.cmdLink;
      auto l = links_.find(entry.dataLink);
      if (l != links_.end() && l->second.inFlight > 0) --l->second.inFlight;
      inFlight_.erase(it);
    }
  }
  if (cmdLink == 0) {
    FloodLinkRelation* relation = FloodLinkRelation::instance();
    if (relation != nullptr) relation->getCmdLink(link, cmdLink);
  }
  // The block only borrows the bytes: the buffer copies them. A piece held
  // already (a late answer, or unsolicited) is refused there and dropped.
  ACE_Message_Block piece(const_cast<char*>(sd.bytes), sd.length);
  piece.wr_ptr(sd.length);
  const bool stored = buffer_->storePiece(sd.index, &piece, true) == 0;
  std::vector<uint64_t> refill;
  {
    Guard guard(lock_);
    if (stored && asked && entry.dataLink == link) {
      auto l = links_.find(link);
      if (l != links_.end()) {
        const uint64_t sample = now > entry.sentMs ? now - entry.sentMs : 0;
        LinkState& state = l->second;
        state.delayMs = static_cast<uint32_t>((state.delayMs * 7ull + sample) / 8);
        if (sample < state.minDelayMs) state.minDelayMs = static_cast<uint32_t>(sample);
        ++state.arrived;
        if (now - state.rateFrom >= 1000) {
          state.perSecond = static_cast<uint32_t>(state.arrived * 1000ull / (now - state.rateFrom));
          state.arrived = 0;
          state.rateFrom = now;
        }
        if (state.window < capOf(state)) ++state.window;
        state.changed = true;
      }
    } else if (stored && !asked && waitingSet_.erase(sd.index) != 0) {
      // Unsolicited but still wanted: it need not be asked for.
      waiting_.erase(std::remove_if(waiting_.begin(), waiting_.end(),
                                    [&sd](const Waiting& w) { return w.index == sd.index; }),
                     waiting_.end());
    } else if (!stored && asked && !stopped_) {
      // Not taken (the next tick drops it when it was held already): asked again, elsewhere if it can be.
      if (waitingSet_.insert(sd.index).second) waiting_.push_front(Waiting{sd.index, link, entry.tries});
    }
    const bool behind = !stored && buffer_->isFlushBehind();
    if (behind && asked) {
      auto l = links_.find(entry.dataLink);
      if (l != links_.end() && now - l->second.cutMs >= TICK_MS) {
        l->second.cutMs = now;
        l->second.window = l->second.window > 1 ? l->second.window / 2 : 1;
        l->second.changed = true;
      }
    }
    if (asked && !stopped_ && !behind) refillLocked(entry.dataLink, now, refill);
  }
  if (!refill.empty()) {
    std::map<uint32_t, std::vector<uint64_t> > requests;
    requests[entry.dataLink].swap(refill);
    sendRequests(requests);
  }
  if (!stored) return 0;
  DataFlowManager* flows = DataFlowManager::instance();
  if (flows != nullptr) flows->saveInFlow(sp_, link, cmdLink, sd.length, sd.index, false);
  return 0;
}

uint16_t DistDataDownload::capOf(const LinkState& state) {
  // Two round trips at the link's rate, so the peer always has requests.
  const uint64_t busy = 2ull * state.perSecond * state.minDelayMs / 1000;
  if (busy <= MIN_WINDOW_CAP) return MIN_WINDOW_CAP;
  return busy >= MAX_WINDOW ? MAX_WINDOW : static_cast<uint16_t>(busy);
}

void DistDataDownload::refillLocked(uint32_t link, uint64_t now, std::vector<uint64_t>& out) {
  // A test that paces the ticks paces the whole download.
  if (waiting_.empty() || g_perTick.load() != 0) return;
  auto state = links_.find(link);
  auto cmd = offer_.dataToCmd.find(link);
  if (state == links_.end() || cmd == offer_.dataToCmd.end()) return;
  auto windows = offer_.windows.find(cmd->second);
  if (windows == offer_.windows.end()) return;
  LinkState& ls = state->second;
  if (ls.inFlight >= ls.window) return;
  const uint32_t room = ls.window - ls.inFlight;
  // A "DR" for a batch, not one per piece.
  const uint32_t batch = std::max<uint32_t>(1, std::min<uint32_t>(MAX_REFILL / 2, ls.window / 16));
  if (room < batch) return;
  const uint32_t most = std::min(room, MAX_REFILL);
  // A peer holding the whole file leaves what a partial holder has to that
  // holder: the seed's upload goes to pieces nobody else has yet.
  std::vector<const TandemSet*> partial;
  if (offer_.whole.count(cmd->second) != 0)
    for (const auto& o : offer_.windows)
      if (o.first != cmd->second && offer_.whole.count(o.first) == 0) partial.push_back(&o.second);
  auto heldElsewhere = [&partial](uint64_t index) {
    for (const TandemSet* p : partial)
      if (holdsIndex(*p, index)) return true;
    return false;
  };
  // Indexes other peers hold are passed over, but not for long.
  size_t scan = 4 * static_cast<size_t>(most) + 64;
  for (auto w = waiting_.begin(); w != waiting_.end() && out.size() < most && scan > 0; --scan) {
    if (w->avoid == link || !holdsIndex(windows->second, w->index) || heldElsewhere(w->index)) {
      ++w;
      continue;
    }
    ++ls.inFlight;
    inFlight_[w->index] = InFlight{link, cmd->second, now, w->tries + 1};
    out.push_back(w->index);
    waitingSet_.erase(w->index);
    w = waiting_.erase(w);
  }
}

void DistDataDownload::sendRequests(std::map<uint32_t, std::vector<uint64_t> >& requests) {
  for (auto& r : requests) {
    std::sort(r.second.begin(), r.second.end());
    for (size_t at = 0; at < r.second.size(); at += DataLinkMessage::MAX_REQUEST_INDEXES) {
      const size_t end = std::min(r.second.size(), at + DataLinkMessage::MAX_REQUEST_INDEXES);
      const std::vector<uint64_t> part(r.second.begin() + at, r.second.begin() + end);
      uint32_t sequence;
      {
        Guard guard(lock_);
        sequence = ++sequence_;
      }
      if (testing::DataRequestObserver observer = g_observer.load()) observer(uuid_, r.first, part);
      if (sendRequest(r.first, sequence, part)) continue;
      ACE_ERROR((LM_ERROR, "[DistDataDownload::tick]send DR of %u indexes on link %u failed, uuid:%C\n",
                 static_cast<unsigned>(part.size()), r.first, uuid_.c_str()));
      Guard guard(lock_);
      for (uint64_t i : part) {
        auto it = inFlight_.find(i);
        if (it == inFlight_.end()) continue;
        takeBackLocked(i, it->second, r.first);
        inFlight_.erase(it);
      }
    }
  }
}

void DistDataDownload::saveChanged() {
  std::vector<std::pair<uint32_t, LinkState> > changed;
  {
    Guard guard(lock_);
    for (auto& l : links_) {
      if (!l.second.changed) continue;
      l.second.changed = false;
      changed.emplace_back(l.first, l.second);
    }
  }
  if (changed.empty()) return;
  ConnLinkManager* registry = ConnLinkManager::instance();
  std::set<uint32_t> ids;
  std::unordered_map<uint32_t, ACTransferStatus*> statuses;
  for (auto& c : changed) {
    ACTransferStatus status;
    if (registry->getDataLinkStatus(uuid_.c_str(), c.first, status) != 0) continue;
    status.cwnd = c.second.window;
    status.timeMs = c.second.delayMs;
    statuses[c.first] = new ACTransferStatus(status);
    ids.insert(c.first);
  }
  registry->saveChangedDataLinkStatus(uuid_.c_str(), ids, statuses);
}

int DistDataDownload::tick() {
  if (buffer_ == nullptr || sp_ == nullptr || !buffer_->isStarted() || buffer_->isFinished()) return 0;
  const uint64_t now = zv::platform::monotonicMs();
  const uint32_t step = buffer_->getStep();
  const uint64_t last = buffer_->getLastIndex();
  if (step == 0 || last == 0) return 0;
  TandemSet skip;
  buffer_->getSavedPI(skip, true);
  uint64_t position, startIndex, lowerBound;
  uint32_t busy;
  std::vector<uint32_t> halved;
  {
    Guard guard(lock_);
    if (stopped_) return 0;
    if (lastTick_ != 0 && now - lastTick_ < TICK_MS) return 0;
    // Paced from the last tick's due time, not from the call: the source
    // point calls on its own coarser grid (every 60 ms or so), which would
    // otherwise stretch every tick to 120 ms. A long stall starts afresh.
    lastTick_ = lastTick_ != 0 && now - lastTick_ < 2 * TICK_MS ? lastTick_ + TICK_MS : now;
    for (uint32_t l : lostDataLinks_) dropLinkLocked(l);
    lostDataLinks_.clear();
    for (uint32_t cmd : lostCmdLinks_) {
      std::vector<uint32_t> under;
      for (auto& e : inFlight_)
        if (e.second.cmdLink == cmd) under.push_back(e.second.dataLink);
      for (uint32_t l : under) dropLinkLocked(l);
    }
    lostCmdLinks_.clear();
    // Requests unanswered too long: asked elsewhere, and their link slows down.
    for (auto it = inFlight_.begin(); it != inFlight_.end();) {
      auto l = links_.find(it->second.dataLink);
      const uint32_t delay = l != links_.end() ? l->second.delayMs : 0;
      if (now - it->second.sentMs <= timeoutOf(delay)) {
        ++it;
        continue;
      }
      if (l != links_.end() && std::find(halved.begin(), halved.end(), l->first) == halved.end()) {
        l->second.window = l->second.window > 1 ? l->second.window / 2 : 1;
        l->second.changed = true;
        halved.push_back(l->first);
      }
      takeBackLocked(it->first, it->second, it->second.dataLink);
      it = inFlight_.erase(it);
    }
    // What came meanwhile (unsolicited, or a late answer) is not asked for.
    for (auto w = waiting_.begin(); w != waiting_.end();) {
      if (!holdsIndex(skip, w->index)) {
        ++w;
        continue;
      }
      waitingSet_.erase(w->index);
      w = waiting_.erase(w);
    }
    for (const auto& e : inFlight_) addIndex(skip, e.first, step);
    for (uint64_t index : waitingSet_) addIndex(skip, index, step);
    position = position_;
    startIndex = startIndex_;
    startIndex_ = 0;
    lowerBound = lowerBound_;
    busy = static_cast<uint32_t>(inFlight_.size() + waiting_.size());
  }
  for (uint32_t l : halved)
    ACE_ERROR((LM_DEBUG, "[DistDataDownload::tick]requests timed out on data link %u, window halved, uuid:%C\n", l,
               uuid_.c_str()));

  // New indexes, no more waiting than the links took at the last round.
  std::vector<uint64_t> chosen;
  FloodSPIndexDownload* index = sp_->getIndexDownload();
  size_t waitingNow;
  {
    Guard guard(lock_);
    waitingNow = waiting_.size();
  }
  // Enough waiting for the refills on arrival until the next tick.
  const uint32_t room = 2 * std::max<uint32_t>(lastCwnd_, MIN_WINDOW_CAP);
  if (index != nullptr && waitingNow < room) {
    // One call looks no further than the room ahead, counted in pieces it
    // could choose: the index rate may allow far more.
    const uint64_t from = std::max<uint64_t>(startIndex != 0 ? startIndex : position, lowerBound);
    TandemSet offered;
    if (DistIndexDownload* dist = dynamic_cast<DistIndexDownload*>(index)) dist->getFetchableSet(offered);
    else offered.insert(IndexTandem(lowerBound, last));
    const uint64_t upper = reachOf(offered, skip, from, room - waitingNow, step, last + 1);
    index->chooseNextIndexes(position, lowerBound, upper, busy, startIndex, 0, skip, 0, chosen);
  }
  TandemSet pending;
  if (chosen.empty() && busy == 0) buffer_->getPendingPI(pending);

  std::set<uint64_t> needed;
  {
    Guard guard(lock_);
    if (stopped_) return 0;
    position_ = position;
    if (offer_.windows.size() > 1 && chosen.size() > START_RUN) {
      // Each node starts at its own place in the batch and goes round: two
      // downloaders reach the part the other began with only after it has
      // had time to fetch and push it.
      const size_t runs = (chosen.size() + START_RUN - 1) / START_RUN;
      const size_t first = static_cast<size_t>(startShare_ * static_cast<double>(runs)) % runs;
      std::rotate(chosen.begin(), chosen.begin() + static_cast<std::ptrdiff_t>(first * START_RUN), chosen.end());
    }
    for (uint64_t i : chosen)
      if (waitingSet_.insert(i).second) waiting_.push_back(Waiting{i, 0, 0});
    // Nothing left to choose ahead but pieces still missing (lost writes, a
    // failed check, pieces chosen while no link offered them): the pass
    // starts again from the beginning. Not only at the end of the file: the
    // choice walks only what peers offer, so a pass may stop short of it.
    if (!pending.empty() && waiting_.empty() && inFlight_.empty()) position_ = 0;
    for (const Waiting& w : waiting_) needed.insert(w.index);
  }
  if (needed.empty()) {
    saveChanged();
    return 0;
  }

  std::unordered_map<uint32_t, uint8_t> none;
  std::unordered_map<uint32_t, uint32_t> dataToCmd;
  std::unordered_map<uint32_t, ACTransferStatus*> statuses;
  CwndOrder order;
  std::unordered_map<uint32_t, WindowMap*> windows;
  ConnLinkManager* registry = ConnLinkManager::instance();
  const uint32_t cwnd = registry->getAllAvailCwnd(uuid_.c_str(), false, false, true, needed, step, step, none, none,
                                                  none, dataToCmd, statuses, order, windows);

  // Which window sets of a command link hold index.
  auto holds = [&windows](uint32_t cmd, uint64_t index) {
    auto w = windows.find(cmd);
    if (w == windows.end() || w->second == nullptr) return false;
    for (const auto& byKey : *w->second) {
      auto r = byKey.second.upper_bound(IndexTandem(index, UINT64_MAX));
      if (r == byKey.second.begin()) continue;
      --r;
      if (r->first <= index && index <= r->second) return true;
    }
    return false;
  };

  // Peers that hold the whole file: a piece another peer holds too is asked
  // of that peer first, so the downloaders trade among themselves and a
  // seed's upload goes to what nobody else has yet.
  std::unordered_set<uint32_t> whole;
  for (const auto& w : windows) {
    TandemSet held;
    if (registry->getPeerPIInfo(uuid_.c_str(), w.first, nullptr, nullptr, nullptr, &held, nullptr, nullptr) != 0)
      continue;
    for (const IndexTandem& r : held)
      if (r.first <= 1 && r.second >= last) whole.insert(w.first);
  }

  std::map<uint32_t, std::vector<uint64_t> > requests;
  const uint32_t perTick = g_perTick.load();
  uint32_t asked = 0;
  {
    Guard guard(lock_);
    lastCwnd_ = cwnd;
    if (!stopped_) {
      for (auto& s : statuses) {
        if (s.second == nullptr || links_.count(s.first) != 0) continue;
        links_[s.first] = LinkState{static_cast<uint16_t>(std::min<uint32_t>(std::max<uint32_t>(s.second->cwnd, 1),
                                                                             MIN_WINDOW_CAP)),
                                    0, s.second->timeMs, false, 0, now, 0, UINT32_MAX, 0};
      }
      // Kept for the refills on arrival until the next allocation.
      offer_.dataToCmd = dataToCmd;
      offer_.windows.clear();
      offer_.whole = whole;
      for (auto& w : windows) {
        if (w.second == nullptr) continue;
        TandemSet& all = offer_.windows[w.first];
        for (const auto& byKey : *w.second)
          for (const IndexTandem& r : byKey.second) addTandemToSet(r, all, step);
      }
      for (auto w = waiting_.begin(); w != waiting_.end() && (perTick == 0 || asked < perTick);) {
        uint32_t chosenLink = 0, fallback = 0, chosenCmd = 0, fallbackCmd = 0;
        bool offered = false;
        for (int pass = whole.empty() ? 1 : 0; pass < 2 && chosenLink == 0; ++pass) {
          for (const auto& o : order) {
            const uint32_t data = o.second;
            auto cmd = dataToCmd.find(data);
            auto state = links_.find(data);
            if (cmd == dataToCmd.end() || state == links_.end() || !holds(cmd->second, w->index)) continue;
            if (pass == 0 && whole.count(cmd->second) != 0) continue;
            offered = true;
            if (state->second.inFlight >= state->second.window) continue;
            if (data == w->avoid) {
              if (fallback == 0) {
                fallback = data;
                fallbackCmd = cmd->second;
              }
              continue;
            }
            chosenLink = data;
            chosenCmd = cmd->second;
            break;
          }
        }
        if (chosenLink == 0) {
          chosenLink = fallback;
          chosenCmd = fallbackCmd;
        }
        if (chosenLink == 0 && (offered || statuses.empty())) {
          ++w;
          continue;
        }
        if (chosenLink == 0) {
          // No peer offers it now: it must not hold the places of those
          // offered further on. A later pass chooses it again.
          waitingSet_.erase(w->index);
          w = waiting_.erase(w);
          continue;
        }
        ++links_[chosenLink].inFlight;
        ++asked;
        inFlight_[w->index] = InFlight{chosenLink, chosenCmd, now, w->tries + 1};
        requests[chosenLink].push_back(w->index);
        waitingSet_.erase(w->index);
        w = waiting_.erase(w);
      }
    }
  }
  for (auto& s : statuses) delete s.second;
  for (auto& w : windows) delete w.second;

  sendRequests(requests);
  saveChanged();
  return 0;
}

}  // namespace Switch
}  // namespace P2P
