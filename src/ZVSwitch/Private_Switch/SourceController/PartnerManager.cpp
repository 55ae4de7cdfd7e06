/*
 * Decides which links of one source are its partners, using three tables under lock_: accepted
 * partners, candidates asked but not yet settled, and links tried before with their count and
 * time. checkPartner searches the known links and sends requests, handlePartnerRequest accepts or
 * refuses a link, and both use chooseLocked to learn which partners could give way. Registry calls
 * and sends are made outside the mutex, so facts are gathered first, the decision is made under
 * lock_, and its effects follow after. An ended partnership enters the tried table, which delays
 * the next request to that link.
 */
#include "Private_Switch/SourceController/PartnerManager.h"

#include <ace/Guard_T.h>
#include <ace/Log_Msg.h>
#include <ace/Message_Block.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <limits>
#include <utility>

#include "Private_Network/Cmd/CommandManager.h"
#include "Private_Network/LinkManager.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/NodeSmartPt.h"
#include "Private_Network/P2PLink.h"
#include "Private_Network/Source.h"
#include "Private_Switch/Cmd/CmdForPartner.h"
#include "Private_Switch/Cmd/CmdRemovePartner.h"
#include "Private_Switch/Ground/ConsoleOutputLock.h"
#include "Private_Switch/Ground/SwitchServices.h"
#include "Private_Switch/SourceController/ConnLinkManager.h"
#include "Private_Switch/SourceController/DataFlowManager.h"
#include "Private_Switch/SourceController/FloodLinkRelation.h"
#include "Private_Switch/SourceController/NodeManager.h"
#include "Private_Switch/SourceController/RegistrySeam.h"
#include "Private_System/SystemTimer.h"
#include "Private_System/TimeElapsed.h"

namespace P2P {
namespace Switch {

using P2P::Network::NodeInformation;

namespace {

// The mutex is not recursive: a method that holds a Guard must not call another that takes one,
// which is why the shared steps are split into methods ending in Locked.
typedef ACE_Guard<ACE_Thread_Mutex> Guard;

const int ROLE_FIXED_PORTAL = 3;
const int ROLE_PEER = 4;
const int ROLE_CDS_SEED = 6;
const int FETCH_UNDER_WAY = 4005;
const unsigned int YOUNG_PARTNER_MS = 30000;
const uint32_t MIN_BUFFERED_MS = 10000;
const uint32_t SLOW_BUFFERED_MS = 31000;
const uint32_t AHEAD_BUFFERED_MS = 29000;
const uint32_t MAX_REQUESTS = 6;
const uint32_t MAX_SLOW_OFFERED = 6;
const uint64_t START_WINDOW_UNITS = 75;
const uint32_t TRY_WAIT_MS = 10000;
const uint32_t TRY_WAIT_MAX_MS = 30000;
const uint32_t PORTAL_TRY_WAIT_MS = 30000;
const uint32_t PORTAL_TRY_WAIT_CAP_MS = 120000;
const uint32_t PORTAL_TRY_LONG_WAIT_MS = 1200000;
// Grades below this, 1 to 6, are what gradeOf gives for bytes 0 to 6: byte 2 becomes 4 and byte 5
// becomes 1, while byte 9 stays 9. A smaller grade is the better one.
const uint8_t WEAK_GRADE = 7;

ACE_Time_Value now() { return P2P::System::SystemTimer::gettimeofday(); }

bool localHas(unsigned char bits) {
  NodeInformation* local = NodeInformation::instance();
  return local != nullptr && (local->getType() & bits) != 0;
}

// The grade g of a grade byte b: b itself above 5, else 6 - b.
uint8_t gradeOf(uint8_t b) { return b > 5 ? b : static_cast<uint8_t>(6 - b); }

// speed < 0.9 x rate, in integers.
bool below90(uint64_t speed, uint64_t rate) { return speed * 10 < rate * 9; }

// A copy of block's bytes (its whole chain) in one block of its own.
ACE_Message_Block* copyOf(const ACE_Message_Block& block) {
  // total_length covers the whole chain, so each copy call below has room. The extra byte keeps
  // the size above zero for an empty block.
  ACE_Message_Block* copy = new ACE_Message_Block(block.total_length() + 1);
  for (const ACE_Message_Block* b = &block; b != nullptr; b = b->cont()) copy->copy(b->rd_ptr(), b->length());
  return copy;
}

// The parameter named links hides this function inside choosePartnersToDrop and chooseLocked.
ConnLinkManager* links() { return ConnLinkManager::instance(); }

// Sends command on link when the link manager still has it: true when sent.
// The caller keeps its reference of command.
bool sendOnLink(uint32_t link, P2P::Network::Command* command) {
  P2P::Network::LinkManager* manager = P2P::Network::LinkManager::instance();
  P2P::Network::CommandManager* commands = P2P::Network::CommandManager::instance();
  if (manager == nullptr || commands == nullptr) return false;
  P2P::Network::P2PLink* found = manager->findLink(link, false, nullptr);
  if (found == nullptr) return false;
  // The request number is drawn after the link was found, so a link that is gone uses none up.
  command->setRequestID(commands->increase());
  const bool sent = commands->sendCommand(command, found, nullptr) >= 0;
  // Gives back the reference that came with findLink, whether or not the send worked.
  found->release_ref();
  return sent;
}

}  // namespace

PartnerManager::PartnerManager(SrcConnLinkManager*, const std::string& uuid) : uuid_(uuid) {}

// ---- queries ----

uint32_t PartnerManager::getPartnerNum(bool addPending, bool skipEmpty) {
  std::vector<uint32_t> partners;
  uint32_t pending;
  {
    Guard guard(lock_);
    pending = static_cast<uint32_t>(candidates_.size());
    // Without skipEmpty the table sizes are the whole answer and the registry is not asked.
    if (!skipEmpty) return static_cast<uint32_t>(partners_.size()) + (addPending ? pending : 0);
    for (auto& p : partners_) partners.push_back(p.first);
  }
  // The registry is asked without the mutex.
  uint32_t counted = 0;
  for (uint32_t l : partners) {
    uint64_t first = 0;
    if (links()->getPeerPIInfo(uuid_.c_str(), l, nullptr, &first, nullptr, nullptr, nullptr, nullptr) == 0 &&
        first != 0)
      ++counted;
  }
  return counted + (addPending ? pending : 0);
}

void PartnerManager::getAllPartnerLink(std::vector<uint32_t>& out, bool withCandidates,
                                       std::unordered_map<uint32_t, bool>* seen) {
  Guard guard(lock_);
  for (auto& p : partners_) {
    out.push_back(p.first);
    // Overwrites an entry the caller already had for this link, so every link listed here ends as
    // false.
    if (seen != nullptr) (*seen)[p.first] = false;
  }
  if (!withCandidates) return;
  for (uint32_t c : candidates_) {
    out.push_back(c);
    if (seen != nullptr) (*seen)[c] = false;
  }
}

uint32_t PartnerManager::getAllPartnerLinkSize() {
  Guard guard(lock_);
  // Counts the union of both tables: with links 1 and 2 tried and 2 and 3 partners the result is
  // 3. Candidates are left out unless they were tried before.
  uint32_t n = static_cast<uint32_t>(tried_.size());
  for (auto& p : partners_)
    if (tried_.count(p.first) == 0) ++n;
  return n;
}

void PartnerManager::getTriedPartnerLink(std::unordered_map<uint32_t, bool>& out) {
  Guard guard(lock_);
  for (auto& t : tried_) out[t.first] = false;
}

void PartnerManager::getPartnerStartIndex(uint64_t lowest, uint32_t unit, std::set<uint64_t>& out) {
  std::vector<uint32_t> partners;
  getAllPartnerLink(partners, false);
  const uint64_t back = START_WINDOW_UNITS * unit;
  for (uint32_t l : partners) {
    uint64_t first = 0, last = 0;
    if (links()->getPeerPIInfo(uuid_.c_str(), l, nullptr, &first, &last, nullptr, nullptr, nullptr) != 0) continue;
    // Starts 75 units before the partner's last index, but not before its first. With unit 1000,
    // last 100000 and first 40000, the window would begin at 25000, so 40000 is used. The
    // comparison with back keeps the unsigned subtraction from wrapping when last is small.
    const uint64_t start = std::max(last > back ? last - back : 0, first);
    if (start < last && start >= lowest) out.insert(start);
  }
}

uint32_t PartnerManager::getPartnerNumHavingIndex(uint64_t index) {
  std::vector<uint32_t> partners;
  getAllPartnerLink(partners, false);
  uint32_t n = 0;
  for (uint32_t l : partners) {
    TandemSet set;
    if (links()->getPeerPIInfo(uuid_.c_str(), l, nullptr, nullptr, nullptr, &set, nullptr, nullptr) != 0) continue;
    // Ranges of one set never overlap: only the last starting at or before index can hold it.
    auto it = set.upper_bound(P2P::Network::IndexTandem(index, std::numeric_limits<uint64_t>::max()));
    // The probe's maximal second value puts a range starting exactly at index before it. With
    // ranges 10-20 and 30-40, index 25 finds 10-20, whose end is too low, while index 20 counts
    // because the end is inclusive.
    if (it != set.begin() && std::prev(it)->second >= index) ++n;
  }
  return n;
}

// ---- changes ----

void PartnerManager::countTryLocked(uint32_t link) {
  // The caller holds lock_. A new entry begins at one try, so the wait that checkPartner derives
  // from the count is not zero.
  auto found = tried_.find(link);
  if (found == tried_.end()) {
    tried_[link] = Tried{now(), 1};
    return;
  }
  found->second.last = now();
  ++found->second.tries;
}

void PartnerManager::markPartnerTried(uint32_t link) {
  Guard guard(lock_);
  // Counts a try only while the link is still pending. A repeated call, or one for a link accepted
  // meanwhile, changes nothing.
  if (candidates_.erase(link) != 0) countTryLocked(link);
}

void PartnerManager::removePartner(uint32_t link) {
  {
    Guard guard(lock_);
    candidates_.erase(link);
    // Only the end of a real partnership counts as a try; a candidate withdrawn by the line above
    // leaves no trace in tried_.
    if (partners_.erase(link) != 0) countTryLocked(link);
  }
  links()->removePartnerFromTandemLink(uuid_.c_str(), link, false);
}

// Unlike removePartner this also erases the history of tries, so the link can be asked again
// without a wait, and the registry is not told.
void PartnerManager::forgetPartnerLink(uint32_t link) {
  Guard guard(lock_);
  partners_.erase(link);
  tried_.erase(link);
  candidates_.erase(link);
}

void PartnerManager::onPeerPushedPI(uint32_t link, uint8_t flag, uint8_t grade, uint64_t position) {
  {
    Guard guard(lock_);
    auto found = partners_.find(link);
    if (found != partners_.end()) {
      // A known partner just gets its new flag and grade. Its since time stays, so a push does not
      // renew the 30 s protection from being dropped.
      found->second.flag = flag;
      found->second.grade = grade;
      return;
    }
  }
  // Runs after the guard's scope has ended because handlePartnerRequest locks the same mutex. A
  // link that is no partner is treated as asking to become one, without the buffered-time check.
  handlePartnerRequest(false, link, flag, grade, position, nullptr);
}

void PartnerManager::sendRemovePartner(uint32_t link) {
  CmdRemovePartner* remove = new CmdRemovePartner();
  if (!sendOnLink(link, remove))
    ACE_ERROR((LM_ERROR, "[PartnerManager::handlePartnerRequest]send CmdRemovePartner on link %u failed\n", link));
  remove->release();
}

int PartnerManager::handlePartnerRequest(bool acceptCheck, uint32_t link, uint8_t peerFlag, uint8_t peerGrade,
                                         uint64_t peerIndex, ACE_Message_Block* block) {
  ConnLinkManager* registry = links();
  // 1. What the peer reported is kept whatever the decision.
  if (block != nullptr) {
    // The registry is handed a copy, so whatever it does to the block leaves the caller's chain as
    // it was.
    ACE_Message_Block* copy = copyOf(*block);
    registry->applyPeerPushedPI(uuid_.c_str(), link, *copy);
    copy->release();
  } else {
    registry->saveCmdLinkInfo(uuid_.c_str(), link, false, &peerIndex, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  }

  // 2. The source and its source point.
  std::string source;
  FloodLinkRelation* relation = FloodLinkRelation::instance();
  // A link bound to another source is no request for this one.
  if (relation == nullptr || relation->getSourceByLink(link, source) != 0 || source != uuid_) return ERR_NO_SOURCE;
  RegistrySPFacts facts;
  if (!RegistrySeam::spFacts(uuid_, nullptr, facts)) return ERR_NO_SOURCE_POINT;
  if (facts.roleState == ROLE_CDS_SEED) return ERR_SEED;
  uint32_t bitRate = DEFAULT_BIT_RATE;
  uint32_t recvSpeed = 0;
  uint32_t bufferedMs = 0;
  if (facts.streamReady) {
    // A rate of 0 would divide by zero below: the default stands.
    if (facts.byteRate != 0) bitRate = facts.byteRate;
    recvSpeed = facts.downSpeed;
    bufferedMs = facts.bufferedMs;
  }

  // 3. The buffered time of what lies between the play position and the
  // buffer's newest piece; encrypted pieces carry 4 CRC bytes per step.
  if (acceptCheck && facts.sourceValid && facts.mediaPlay) {
    // An index at or behind the play position counts as nothing buffered instead of wrapping. With
    // position 1000000, newest index 3000000 and rate 100000 this gives 2000000 bytes and 20000
    // ms; encrypted with step 1024, 20000 * 1020 / 1024 leaves 19921 ms. Exactly 10000 ms is still
    // refused.
    const uint64_t bytes = facts.curBufferIndex > facts.position ? facts.curBufferIndex - facts.position : 0;
    uint64_t ms = bytes * 1000 / bitRate;
    if (facts.encrypted && facts.step > 4) ms = ms * (facts.step - 4) / facts.step;
    if (ms <= MIN_BUFFERED_MS) return ERR_TOO_LITTLE_BUFFERED;
    bufferedMs = static_cast<uint32_t>(std::min<uint64_t>(ms, std::numeric_limits<uint32_t>::max()));
  }

  // 4. The partner limit.
  uint32_t limit = PARTNER_LIMIT;
  if (localHas(NodeInformation::TYPE_PORTAL)) {
    SwitchServices* controller = switchServices();
    P2P::Network::Source descriptor;
    // A command thread: the waiting lookup would hold it for up to 15 s on
    // a uuid any peer can name. While it is fetched the default stands.
    const int found = controller != nullptr
                          ? controller->findSourceInformation(nullptr, uuid_.c_str(), false, descriptor, true)
                          : -1;
    if (found >= 0 && found != FETCH_UNDER_WAY) limit = descriptor.getFixPortalChildNum();
  }
  // Tested after the portal case, so for a local node with both type bits this limit wins.
  if (localHas(NodeInformation::TYPE_CDS) && facts.roleState == ROLE_PEER) limit = CDS_PARTNER_LIMIT;

  // 5. The decision, under the mutex.
  std::map<uint32_t, uint8_t> keep;
  registry->getAllCmdFixPoSLink(uuid_.c_str(), keep);
  bool dropped = false;
  uint32_t givesWay = 0;
  {
    Guard guard(lock_);
    // A link that is already a partner gets 1, and its stored flag, grade and since time are left
    // alone.
    if (partners_.count(link) != 0) return 1;
    // This link's own request, when it was one of ours, no longer counts as pending.
    const uint32_t pending = static_cast<uint32_t>(candidates_.size() - candidates_.count(link));
    const uint32_t held = static_cast<uint32_t>(partners_.size());
    // Requests still unanswered take up places as well, so that their acceptance later does not
    // push the table past the limit.
    if (held + pending >= limit) {
      std::vector<uint32_t> offered;
      std::vector<uint8_t> grades;
      chooseLocked(limit, bufferedMs, keep, recvSpeed, bitRate, facts.roleState, offered, grades);
      if (offered.empty()) return ERR_NOTHING_TO_DROP;
      // Refuses when dropping everything offered would still leave no free place. With limit 10, 9
      // held and 3 pending, two offers leave 10 and are refused; three would leave 9 and pass.
      if (offered.size() + limit <= static_cast<uint64_t>(held) + pending) return ERR_STILL_FULL;
      // The first offer is what would be dropped, so only its grade is compared. Offered grade 2
      // against a peer byte of 1, which is grade 5, refuses the peer; an offered grade of 7 or
      // more gives way to any peer.
      if (grades.front() <= 6 && grades.front() < gradeOf(peerGrade)) return ERR_WEAKER;
      // 6. The first offered gives way, as removePartner does.
      givesWay = offered.front();
      dropped = true;
      candidates_.erase(givesWay);
      if (partners_.erase(givesWay) != 0) countTryLocked(givesWay);
    }
    // A refusal above leaves the tables as they were (a request of ours
    // then still counts its try when its answer is marked).
    candidates_.erase(link);
    // The current time starts the 30 s in which chooseLocked does not offer this partner.
    partners_[link] = Partner{peerFlag, peerGrade, now()};
  }
  // From here on the mutex is free. The tables already show the new state, and the registry and
  // the dropped peer are told afterwards.
  registry->addPartnerToTandemLink(uuid_.c_str(), link);
  if (dropped) {
    registry->removePartnerFromTandemLink(uuid_.c_str(), givesWay, false);
    sendRemovePartner(givesWay);
  }
  return 0;
}

// ---- choosing partners to drop ----

uint32_t PartnerManager::choosePartnersToDrop(uint32_t target, uint32_t bufferedMs,
                                              const std::map<uint32_t, uint8_t>& keep, uint32_t recvSpeed,
                                              uint32_t bitRate, int roleState, std::vector<uint32_t>& links,
                                              std::vector<uint8_t>& grades) {
  // The locking entry for callers outside. handlePartnerRequest and checkPartner already hold
  // lock_ and call chooseLocked directly.
  Guard guard(lock_);
  return chooseLocked(target, bufferedMs, keep, recvSpeed, bitRate, roleState, links, grades);
}

// Appends to links and grades in step, the best one to drop first, and returns how many it added.
// It removes nothing itself, and the caller must hold lock_. Links in keep and partners younger
// than 30 s are not offered.
uint32_t PartnerManager::chooseLocked(uint32_t target, uint32_t bufferedMs, const std::map<uint32_t, uint8_t>& keep,
                                      uint32_t recvSpeed, uint32_t bitRate, int roleState,
                                      std::vector<uint32_t>& links, std::vector<uint8_t>& grades) {
  if (roleState == ROLE_CDS_SEED) return 0;
  if (roleState == ROLE_PEER && localHas(NodeInformation::TYPE_CDS)) return 0;
  size_t most = std::numeric_limits<size_t>::max();
  if (roleState == ROLE_FIXED_PORTAL) {
    // In this role nothing is offered until the table has reached the target, and then at most one
    // link.
    if (partners_.size() < target) return 0;
    most = 1;
  }
  // True when a table of exactly PARTNER_LIMIT partners still brings less than 90% of the rate and
  // less than 31 s is buffered. Then even partners we send much to may be offered.
  const bool slow = roleState != ROLE_FIXED_PORTAL && partners_.size() == PARTNER_LIMIT &&
                    below90(recvSpeed, bitRate) && bufferedMs < SLOW_BUFFERED_MS;
  const uint32_t rateKB = bitRate >> 10;
  DataFlowManager* flows = DataFlowManager::instance();
  typedef std::pair<uint32_t, uint8_t> Offer;  // link, grade g
  std::multimap<uint32_t, Offer> slowOnes;     // by send speed
  std::multimap<uint64_t, Offer> ranked;       // by key
  for (auto& p : partners_) {
    if (keep.count(p.first) != 0) continue;
    // A partnership gets 30 s to show what it brings.
    if (!P2P::System::isTimeElapsed(p.second.since, YOUNG_PARTNER_MS)) continue;
    // The data-flow lock is a leaf.
    const InOutSpeedKB speed = flows != nullptr ? flows->getCmdLinkStatSpeed(p.first) : InOutSpeedKB{0, 0};
    const uint8_t g = gradeOf(p.second.grade);
    if (roleState != ROLE_FIXED_PORTAL) {
      // In the peer role a partner delivering at least a sixth of the rate stays: at 300 KB/s that
      // is 50 KB/s.
      if (roleState == ROLE_PEER && rateKB <= 6u * speed.inSpeed) continue;
      // A partner receiving at least a sixth of the rate from us also stays, unless slow is set.
      // Then it is offered ahead of the ranked ones, lowest send speed first.
      if (rateKB <= 6u * speed.outSpeed) {
        if (slow) slowOnes.emplace(speed.outSpeed, Offer(p.first, g));
        continue;
      }
    }
    // A rate below 1 KiB/s would divide by zero: it counts as 1 KiB/s.
    const uint64_t share = (static_cast<uint64_t>(speed.inSpeed) + speed.outSpeed) * 12 / std::max<uint32_t>(rateKB, 1);
    // The smallest key is offered first: least traffic in twelfths of the rate, then the lower
    // flag, then the worse grade. At 300 KB/s with 20 in and 30 out, share is 50 * 12 / 300 = 2;
    // flag 1 and grade 3 give (2 * 256 + 1) * 256 + 252 = 131580.
    const uint64_t key = ((share * 256 + p.second.flag) * 256) + (255 - g);
    ranked.emplace(key, Offer(p.first, g));
  }
  uint32_t n = 0;
  for (auto& s : slowOnes) {
    if (n >= MAX_SLOW_OFFERED) break;
    links.push_back(s.second.first);
    grades.push_back(s.second.second);
    ++n;
  }
  for (auto& r : ranked) {
    // The limit of one applies to the fixed portal role, where slow is false, so n is still 0 when
    // this loop starts.
    if (n >= most) break;
    links.push_back(r.second.first);
    grades.push_back(r.second.second);
    ++n;
  }
  return n;
}

// ---- the partner search ----

int PartnerManager::checkPartner(const char* uuid, bool force, FloodSourcePoint* sp, int roleState, uint32_t bitRate,
                                 uint32_t recvSpeed, uint32_t sendSpeed, uint64_t wantedIndex, uint32_t bufferedMs) {
  if (roleState == ROLE_CDS_SEED) return 0;
  // A null uuid means this manager's own source; any other uuid that differs ends the search with
  // 0.
  if (uuid != nullptr && uuid_ != uuid) return 0;
  ConnLinkManager* registry = links();
  RegistrySPFacts facts;
  RegistrySeam::spFacts(uuid_, sp, facts);
  // 1. The target.
  uint32_t target = PARTNER_LIMIT;
  if (roleState == ROLE_FIXED_PORTAL) target = facts.fixPortalChildNum;
  if (roleState == ROLE_PEER && localHas(NodeInformation::TYPE_CDS)) target = CDS_PARTNER_LIMIT;

  // What the registry knows, gathered before the mutex.
  std::map<uint32_t, uint8_t> fixed;
  registry->getAllCmdFixPoSLink(uuid_.c_str(), fixed);
  const bool child = registry->isPortalOrCdsChild(uuid_.c_str(), sp);
  // Must come before the Guard below, since it locks the same mutex through getAllPartnerLink.
  const uint32_t havingWanted = getPartnerNumHavingIndex(wantedIndex);
  std::map<uint32_t, CmdLinkInfo*> infos;
  // The records filled in here belong to this method, which deletes them after the choice even
  // when no link is asked.
  registry->getAllCmdLinkInfo(uuid_.c_str(), false, infos);

  std::vector<uint32_t> asked;
  bool aheadOnly = false;
  {
    Guard guard(lock_);
    const uint32_t pending = static_cast<uint32_t>(candidates_.size());
    const uint32_t held = static_cast<uint32_t>(partners_.size());
    // 2. Whether to ask at all.
    std::vector<uint32_t> droppable;
    std::vector<uint8_t> grades;
    uint32_t count = 0;
    if (pending < MAX_PENDING) {
      chooseLocked(target, bufferedMs, fixed, recvSpeed, bitRate, roleState, droppable, grades);
      const int64_t weak = std::count_if(grades.begin(), grades.end(), [](uint8_t g) { return g < WEAK_GRADE; });
      const int64_t shortfall = target > held ? static_cast<int64_t>(target - held) : 0;
      // Free places plus droppable partners, less what is already asked and less the droppable
      // ones with a good grade. With target 10, 8 held, 1 pending and 3 droppable of which 2 have
      // grades below 7, this is 3 + 2 - 1 - 2 = 2. The signed type lets it go below zero.
      const int64_t room = static_cast<int64_t>(droppable.size()) + shortfall - pending - weak;
      if (room > 0) {
        // 3. How many.
        count = 1;
        if (roleState == ROLE_PEER) {
          // With more than 90% of the rate arriving and over 29 s buffered, one request is enough.
          // aheadOnly then changes which peers are eligible and how they are ranked.
          if (static_cast<uint64_t>(recvSpeed) * 10 > static_cast<uint64_t>(bitRate) * 9 && bufferedMs > AHEAD_BUFFERED_MS) {
            aheadOnly = child || below90(sendSpeed, bitRate) || 2ull * havingWanted > held;
          } else {
            count = static_cast<uint32_t>(std::min<int64_t>(room, MAX_REQUESTS));
            // With the table full and no force, partners are exchanged one at a time.
            if (!force && shortfall == 0 && count > 1) count = 1;
          }
        } else {
          aheadOnly = true;
        }
      }
    }
    // 4. The candidates and 5. their keys.
    std::multimap<uint64_t, uint32_t> keyed;
    // The number of bytes ten seconds of the stream take, computed in 64 bits.
    const uint64_t window = 10ull * bitRate;
    for (auto& e : infos) {
      if (count == 0) break;
      const uint32_t l = e.first;
      const CmdLinkInfo& info = *e.second;
      if (partners_.count(l) != 0 || candidates_.count(l) != 0 || fixed.count(l) != 0) continue;
      if (info.peerRoleState == ROLE_FIXED_PORTAL || info.peerRoleState == ROLE_CDS_SEED) continue;
      uint32_t tries = 0;
      auto t = tried_.find(l);
      if (t != tried_.end()) {
        tries = t->second.tries;
        uint64_t wait;
        if (roleState == ROLE_FIXED_PORTAL) {
          wait = static_cast<uint64_t>(tries) * PORTAL_TRY_WAIT_MS;
          // Tries 1 to 4 wait 30, 60, 90 and 120 s. The fifth would wait 150 s, which is over the
          // cap and becomes 1200 s.
          if (wait > PORTAL_TRY_WAIT_CAP_MS) wait = PORTAL_TRY_LONG_WAIT_MS;
        } else {
          // Waits 10 s after the first try, 20 s after the second and 30 s from the third on.
          wait = std::min<uint64_t>(static_cast<uint64_t>(tries) * TRY_WAIT_MS, TRY_WAIT_MAX_MS);
        }
        if (!P2P::System::isTimeElapsed(t->second.last, static_cast<unsigned int>(wait))) continue;
      }
      const uint64_t p = info.peerPosition;
      // With aheadOnly only links in the peer role qualify, whatever their position. Otherwise a
      // peer at position 0 is passed over during media play.
      if (aheadOnly ? info.peerRoleState != ROLE_PEER : (facts.mediaPlay && p == 0)) continue;
      uint64_t rank;
      // Lower ranks are asked first. Normally the order is near ahead, near behind, far ahead, far
      // behind; aheadOnly swaps each pair so that behind comes first. With wantedIndex 5000000 and
      // a window of 1000000, position 5400000 ranks 0, or 1 with aheadOnly, and 3000000 ranks 3,
      // or 2. Comparing first keeps both subtractions from wrapping.
      if (p >= wantedIndex)
        rank = p - wantedIndex < window ? (aheadOnly ? 1 : 0) : (aheadOnly ? 3 : 2);
      else
        rank = wantedIndex - p < window ? (aheadOnly ? 0 : 1) : (aheadOnly ? 2 : 3);
      const uint8_t grade = aheadOnly ? info.peerPartnersAtPosition : info.peerBufferedSec;
      // Packs the criteria so that one comparison sorts by all of them: the child bit, rank,
      // inverted grade, tries, then regionPriority. When both sides are children the peer sorts
      // behind all others. Rank 1, grade 20, 2 tries and priority 3 without the child bit give
      // 16777216 + 235 * 65536 + 512 + 3 = 32178691. Capping tries at 255 keeps them out of the
      // grade's bits.
      const uint64_t key = (static_cast<uint64_t>(child && info.peerIsPortalOrCdsChild != 0 ? 1 : 0) << 32) |
                           (rank << 24) | (static_cast<uint64_t>(255 - grade) << 16) |
                           (static_cast<uint64_t>(std::min<uint32_t>(tries, 255)) << 8) | info.regionPriority;
      keyed.emplace(key, l);
    }
    for (auto& k : keyed) {
      if (asked.size() >= count) break;
      asked.push_back(k.second);
      // Entered under the same lock as the choice, so another search or an incoming request
      // already sees the link as pending.
      candidates_.insert(k.second);
    }
  }
  for (auto& e : infos) delete e.second;
  if (asked.empty()) return 0;

  // 6. The requests, without the mutex.
  const uint8_t partnerCount = static_cast<uint8_t>(std::min<uint32_t>(getPartnerNum(true, facts.mediaPlay), 255));
  SPInfoToPush info;
  int sent = 0;
  for (uint32_t l : asked) {
    ACE_Message_Block* pushed = new ACE_Message_Block(1);
    if (!facts.streamReady || registry->getPIToPushForOneLink(uuid_.c_str(), sp, l, true, 0, info, *pushed) != 0) {
      // Without a ready stream, or when the registry has nothing to push, the request carries a
      // single zero byte. The reset drops whatever the failed call may have written.
      pushed->reset();
      *pushed->wr_ptr() = 0;
      pushed->wr_ptr(1);
    }
    CmdForPartner* request = new CmdForPartner();
    request->setOP(aheadOnly ? 1 : 0);
    request->setPartnerOP(partnerCount);
    request->setBufIndex(wantedIndex);
    request->setPISet(pushed);
    request->setSourceUUID(uuid_);
    request->setCmdLinkID(l);
    pushed->release();
    if (sendOnLink(l, request)) {
      ++sent;
    } else {
      ACE_ERROR((LM_ERROR, "[PartnerManager::checkPartner]send CmdForPartner on link %u failed\n", l));
      Guard guard(lock_);
      // A request that did not go out gives its place back without counting as a try, so the next
      // search may pick the link again at once.
      candidates_.erase(l);
    }
    request->release();
  }
  return sent;
}

// ---- the status dump ----

void PartnerManager::dumpPartnerStatus(const char* uuid) {
  const std::string id = uuid != nullptr ? uuid : uuid_;
  ConnLinkManager* registry = links();
  RegistrySPFacts facts;
  std::string line;
  if (!RegistrySeam::spFacts(id, nullptr, facts) || !facts.sourceValid) {
    line = "source is not ready";
  } else if (facts.byteRate == 0) {
    line = "bitrate is zero";
  } else {
    std::vector<uint32_t> all;
    getAllPartnerLink(all, false);
    const size_t partnerCount = all.size();
    std::vector<uint32_t> asked;
    {
      Guard guard(lock_);
      // Copied so that the address lookups below run without the mutex.
      asked.assign(candidates_.begin(), candidates_.end());
    }
    std::string candidates;
    std::vector<P2P::Network::Proto_Addr> rs;
    RegistrySeam::rsOf(id, rs);
    NodeManager* nodes = NodeManager::instance();
    for (uint32_t l : asked) {
      // Stays in the output when any of the lookups below fails, so each candidate is still
      // listed, as in "12:unk;15:unk".
      std::string address = "unk";
      std::string node;
      P2P::Network::NodeSmartPt peer;
      if (registry->getCmdLinkNodeUUID(id.c_str(), l, node) == 0 && nodes != nullptr &&
          nodes->getNode(id.c_str(), node.c_str(), peer) == 0 && peer.node() != nullptr)
        address = peer.node()->getRemoteAddr(rs).getAddrStr();
      if (!candidates.empty()) candidates += ";";
      candidates += std::to_string(l) + ":" + address;
    }
    uint8_t behind = 0, ahead = 0;
    registry->getPartnerAPIEGap(id.c_str(), facts.position, facts.byteRate, behind, ahead);
    TandemSet held;
    RegistrySeam::savedPI(id, nullptr, held);
    char head[256];
    // The doubled percent signs print as two. Positions are cut to thousands, so 1234567 shows as
    // 1234.
    std::snprintf(head, sizeof head, "%%%% partner:%zu apie:%u/%u read:%" PRIu64 " upi:%" PRIu64 "/%" PRIu64,
                  partnerCount, static_cast<unsigned>(behind), static_cast<unsigned>(ahead),
                  facts.requestPosition / 1000, facts.position / 1000, facts.curBufferIndex / 1000);
    line = head;
    if (registry->isPortalOrCdsChild(id.c_str(), nullptr)) line += " ^^^";
    char undispatched[96];
    std::snprintf(undispatched, sizeof undispatched, " undisp:%" PRIu64 "<->%" PRIu64, facts.requestFirst / 1000,
                  facts.requestLast / 1000);
    line += undispatched;
    line += " PI:" + tandemSetToString(held, facts.step);
    if (!candidates.empty()) line += " " + candidates;
  }
  line += "\n";
  // The line is complete before the console lock is taken, so the lock covers just the output.
  ACE_Guard<ACE_Thread_Mutex> guard(consoleOutputLock());
  std::fputs(line.c_str(), stdout);
  std::fflush(stdout);
}

// ---- test views ----

bool PartnerManager::getPartnerForTesting(uint32_t link, uint8_t& flag, uint8_t& grade) {
  Guard guard(lock_);
  auto found = partners_.find(link);
  // On false the output arguments keep the caller's values.
  if (found == partners_.end()) return false;
  flag = found->second.flag;
  grade = found->second.grade;
  return true;
}

bool PartnerManager::getTriedForTesting(uint32_t link, uint32_t& tries, ACE_Time_Value& last) {
  Guard guard(lock_);
  auto found = tried_.find(link);
  if (found == tried_.end()) return false;
  tries = found->second.tries;
  last = found->second.last;
  return true;
}

bool PartnerManager::isCandidateForTesting(uint32_t link) {
  Guard guard(lock_);
  return candidates_.count(link) != 0;
}

}  // namespace Switch
}  // namespace P2P
