#ifndef ZV_SWITCH_PARTNERMANAGER_H
#define ZV_SWITCH_PARTNERMANAGER_H

#include <ace/Thread_Mutex.h>
#include <ace/Time_Value.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "Private_Network/Reference.h"

class ACE_Message_Block;

namespace P2P {
namespace Switch {

class FloodSourcePoint;
class SrcConnLinkManager;

// The partners of one source: the command links whose peers exchange pushed
// piece-index sets and pieces with this node in both directions, the links
// asked to become partners that have not answered (candidates), and how
// often and when each link was tried.
//
// Owned by the source's link registry, which makes it with itself and the
// uuid and holds one reference; getPartnerManager hands out one more that
// the caller releases. A caller may hold it after the registry went, so the
// registry is reached by uuid through ConnLinkManager (a gone source then
// answers nothing) and never through a stored pointer.
//
// Threads: the source point's parts (worker pool) and the command handlers
// (network threads). One plain mutex guards the three tables; it is a leaf
// apart from the data-flow accounting's own lock (a leaf too), which the
// drop choice reads under it. The registry, the link relation, the
// controller's lookup and the command manager are called with it released,
// so the registry may call in here from any of its operations that hold no
// lock of its own.
class PartnerManager : public P2P::Network::Reference {
 public:
  // Refusals of handlePartnerRequest (answered as {90, minus the code}).
  static constexpr int ERR_NO_SOURCE = -4108;        // the link serves no source here
  static constexpr int ERR_NO_SOURCE_POINT = -4109;
  static constexpr int ERR_SEED = -4110;             // this node is the CDS seed (role state 6)
  static constexpr int ERR_TOO_LITTLE_BUFFERED = -4111;
  static constexpr int ERR_NOTHING_TO_DROP = -4112;
  static constexpr int ERR_STILL_FULL = -4113;
  static constexpr int ERR_WEAKER = -4114;           // the partner to give way has the better grade

  static constexpr uint32_t PARTNER_LIMIT = 12;
  static constexpr uint32_t CDS_PARTNER_LIMIT = 255;
  static constexpr uint32_t MAX_PENDING = 7;
  static constexpr uint32_t DEFAULT_BIT_RATE = 51200;  // bytes per second

  // registry is not kept (see above); uuid names the source.
  PartnerManager(SrcConnLinkManager* registry, const std::string& uuid);

  const std::string& getUUID() const { return uuid_; }

  // ---- Queries

  // The partners; with skipEmpty not those whose peer's pushed set is empty
  // (first index 0, or no record); with addPending plus the candidates.
  uint32_t getPartnerNum(bool addPending, bool skipEmpty);
  // Appends the partner link ids, with withCandidates also the candidates;
  // each appended id also goes into seen (if given) as false.
  void getAllPartnerLink(std::vector<uint32_t>& out, bool withCandidates,
                         std::unordered_map<uint32_t, bool>* seen = nullptr);
  // Distinct link ids of the tried and partner tables together.
  uint32_t getAllPartnerLinkSize();
  // Every link of the tried table goes into out as false.
  void getTriedPartnerLink(std::unordered_map<uint32_t, bool>& out);
  // For each partner with first and last pushed index F and L: the start
  // max(L - 75 x unit (0 when L is not above it), F) goes into out when it
  // is below L and not below lowest.
  void getPartnerStartIndex(uint64_t lowest, uint32_t unit, std::set<uint64_t>& out);
  // The partners whose peer's pushed set has a range holding index.
  uint32_t getPartnerNumHavingIndex(uint64_t index);

  // ---- Changes

  // The partner command's answer or error for link came: a candidate leaves
  // the candidate table and its tried record counts one more try, now.
  void markPartnerTried(uint32_t link);
  // link leaves the candidate and partner tables (a partner's tried record
  // counts a try), then leaves the tandem map. No send.
  void removePartner(uint32_t link);
  // The command link left the source: it leaves every table.
  void forgetPartnerLink(uint32_t link);
  // A peer's "PP" arrived on link with its values V1 (flag) and V2 (grade)
  // and its position: a partner's record takes the two bytes; any other
  // link is taken as a partner request of that peer (no accept check).
  // Called with no registry lock held.
  void onPeerPushedPI(uint32_t link, uint8_t flag, uint8_t grade, uint64_t position);
  // Decides on the peer of link becoming a partner: 0 it became one, 1 it
  // was one, else ERR_*. peerFlag and peerGrade are the peer's flag and
  // grade bytes (V1 and V2 of its "PP"; the grade is its partner count, the
  // partner operation of CmdForPartner), peerIndex its position or wanted
  // index (stored when block is null). block: the peer's "PP" body or null;
  // it is read from a copy, block itself is not changed. acceptCheck asks
  // for the buffered-time check. A full table makes room by dropping one
  // partner, which is sent CmdRemovePartner. A refused link keeps only the
  // peer's reported information. Asks the controller without waiting.
  int handlePartnerRequest(bool acceptCheck, uint32_t link, uint8_t peerFlag, uint8_t peerGrade, uint64_t peerIndex,
                           ACE_Message_Block* block);
  // The periodic partner search of the source point sp (role state
  // roleState; the source's bit rate in bytes per second, the stream's
  // smoothed receive and send speeds, the wanted piece index and the
  // buffered play time in ms): picks command links to ask and sends each a
  // CmdForPartner; one that cannot be sent leaves the candidate table. uuid
  // must be this manager's. The number of requests sent.
  int checkPartner(const char* uuid, bool force, FloodSourcePoint* sp, int roleState, uint32_t bitRate,
                   uint32_t recvSpeed, uint32_t sendSpeed, uint64_t wantedIndex, uint32_t bufferedMs);
  // Partners that could give way, in the order to drop them, each with its
  // grade g (its grade byte b when b > 5, else 6 - b), appended to links and
  // grades; keep: links never offered. The number offered.
  uint32_t choosePartnersToDrop(uint32_t target, uint32_t bufferedMs, const std::map<uint32_t, uint8_t>& keep,
                                uint32_t recvSpeed, uint32_t bitRate, int roleState, std::vector<uint32_t>& links,
                                std::vector<uint8_t>& grades);
  // One line on standard output: "%% partner:N apie:B/A read:R upi:P/I"
  // [" ^^^" for a portal or CDS child] " undisp:F<->L PI:" the held ranges,
  // then the candidates as "link:address" joined by ";" ("unk" for an
  // unknown peer); "bitrate is zero" or "source is not ready" instead when
  // the source cannot say. R is the data download's request position, P and
  // I the play position and the buffer's current index, F and L the bounds
  // of the current request set, all in thousands; B and A the partners'
  // average lag and lead in seconds.
  void dumpPartnerStatus(const char* uuid);

  // The record of a partner, for tests: false when link is none.
  bool getPartnerForTesting(uint32_t link, uint8_t& flag, uint8_t& grade);
  // The tried record, for tests: false when link has none.
  bool getTriedForTesting(uint32_t link, uint32_t& tries, ACE_Time_Value& last);
  bool isCandidateForTesting(uint32_t link);

  // CmdRemovePartner on link, when the link manager still has it.
  static void sendRemovePartner(uint32_t link);

 private:
  struct Partner {
    uint8_t flag;
    uint8_t grade;
    ACE_Time_Value since;
  };
  struct Tried {
    ACE_Time_Value last;
    uint32_t tries;
  };

  ~PartnerManager() override {}
  PartnerManager(const PartnerManager&) = delete;
  PartnerManager& operator=(const PartnerManager&) = delete;

  // Under lock_.
  void countTryLocked(uint32_t link);
  uint32_t chooseLocked(uint32_t target, uint32_t bufferedMs, const std::map<uint32_t, uint8_t>& keep,
                        uint32_t recvSpeed, uint32_t bitRate, int roleState, std::vector<uint32_t>& links,
                        std::vector<uint8_t>& grades);
  const std::string uuid_;
  ACE_Thread_Mutex lock_;
  std::map<uint32_t, Partner> partners_;  // the three under lock_
  std::set<uint32_t> candidates_;
  std::map<uint32_t, Tried> tried_;
};

}  // namespace Switch
}  // namespace P2P

#endif
