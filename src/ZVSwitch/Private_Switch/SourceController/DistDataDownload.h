#ifndef ZV_SWITCH_DISTDATADOWNLOAD_H
#define ZV_SWITCH_DISTDATADOWNLOAD_H

#include <ace/Thread_Mutex.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Private_Switch/Ground/TandemSet.h"
#include "Private_Switch/SourceController/FloodSPDataDownloadBase.h"

namespace P2P {
namespace Switch {

class DistFileBuffer;
class DistFinishPath;
class FloodSourcePoint;

// The data-download part of a file or package source point: asks peers for
// the pieces still missing ("DR" on their data links) and stores what they
// send ("SD") in the buffer.
//
// Each tick (every TICK_MS on average by the clock seam, when called at
// least that often): requests in flight longer than max(MIN_TIMEOUT_MS,
// 4 x the link's delay) are taken back, halve that link's window and are
// asked again elsewhere; the index
// download chooses new indexes; the link registry's window allocation says
// which data link may take which of them; each index goes to the first
// offered data link (in the allocation's order) whose windows hold it and
// whose in-flight count is below its window (an index no offered peer
// holds is left for a later pass); one "DR" per data link. Every
// piece that arrives on a link raises its window by one (at most the link's
// cap: what keeps it busy for two of its shortest round trips at its rate,
// at least
// MIN_WINDOW_CAP, at most MAX_WINDOW) and updates its delay average; once
// the link has room for a batch again, the thread that stored the piece
// asks it for waiting indexes its peer's windows of the last allocation
// hold, so a link does not idle until the next tick. A piece the buffer
// refuses because its flush is behind halves the link's window (once a
// tick) and asks nothing more on arrival: the disk sets the pace then.
// Changed windows and delays are written back to the registry.
//
// Threads: tick and stop on the source point's task (or its stopper);
// onDataLinkMessage on reactor threads; onFailedIndexes on command threads;
// the rest on any. One mutex guards the tables; it is never held while the
// registry, the buffer, a link or the accounting is called.
class DistDataDownload : public FloodSPDataDownloadBase {
 public:
  static const uint32_t TICK_MS = 100;
  static const uint32_t MIN_TIMEOUT_MS = 2000;
  // A link's window cap never falls below MIN_WINDOW_CAP nor exceeds
  // MAX_WINDOW (the upload queues that many per data link).
  static const uint16_t MIN_WINDOW_CAP = 1024;
  static const uint16_t MAX_WINDOW = 8192;
  // Indexes one refill on arrival asks at most.
  static const uint32_t MAX_REFILL = 64;
  // With more than one peer, newly chosen indexes are asked from a place of
  // the batch each node draws once, a whole run of this many at a time:
  // downloaders that start together then ask a seed for different pieces
  // first and fetch the rest from each other.
  static const uint32_t START_RUN = 64;

  // sp and buffer are the owning source point and its buffer part (not owned;
  // they outlive the part).
  DistDataDownload(FloodSourcePoint* sp, DistFileBuffer* buffer);
  ~DistDataDownload() override;

  int onDataLinkMessage(uint32_t link, char kind, NodeIterator first, NodeIterator last) override;
  void onDataLinksRemoved(const std::vector<uint32_t>& links) override;
  void onCmdLinkRemoved(uint32_t link) override;
  int start() override;
  int stop() override;
  int tick() override;
  void setStartIndex(uint64_t index) override;
  void setNextPosition(uint64_t position) override;
  void onFailedIndexes(uint32_t cmdLink, uint32_t dataLink, const std::vector<uint64_t>& indexes) override;
  uint64_t getCurRequestPos() override;
  void getCurRequestSet(TandemSet& out) override;

  // Takes finish over: the part outlives the state handler that calls it
  // (the source point drops its handler first). Before the source point runs.
  void ownFinishPath(DistFinishPath* finish);

  // For tests: the data link index is in flight on (0: not in flight), and
  // the part's window and in-flight count of a data link (0, 0 unknown).
  uint32_t inFlightLink(uint64_t index);
  void getLinkState(uint32_t dataLink, uint16_t& window, uint32_t& inFlight);
  size_t inFlightCount();

 private:
  DistDataDownload(const DistDataDownload&) = delete;
  DistDataDownload& operator=(const DistDataDownload&) = delete;

  struct InFlight {
    uint32_t dataLink;
    uint32_t cmdLink;
    uint64_t sentMs;
    uint32_t tries;
  };
  struct LinkState {
    uint16_t window;
    uint32_t inFlight;
    uint32_t delayMs;
    bool changed;
    // Pieces that arrived since rateFrom (ms), and the rate they gave.
    uint32_t arrived;
    uint64_t rateFrom;
    uint32_t perSecond;
    // The shortest delay seen: the round trip without our own queue at the peer.
    uint32_t minDelayMs;
    // When the window was last cut because the buffer's flush is behind.
    uint64_t cutMs;
  };
  // What the last allocation offered: per data link its command link, per
  // command link the union of its windows.
  struct Offer {
    std::unordered_map<uint32_t, uint32_t> dataToCmd;
    std::unordered_map<uint32_t, TandemSet> windows;
    // Command links whose peer holds the whole file.
    std::unordered_set<uint32_t> whole;
  };
  // An index waiting to be asked, and the data link it should not go to
  // again while another can take it (0: none).
  struct Waiting {
    uint64_t index;
    uint32_t avoid;
    uint32_t tries;
  };

  // Under lock_: what leaves the in-flight map goes back to the front of the
  // waiting list.
  void takeBackLocked(uint64_t index, const InFlight& entry, uint32_t avoid);
  void dropLinkLocked(uint32_t dataLink);
  // The most a link's window may grow to now.
  static uint16_t capOf(const LinkState& state);
  // Moves waiting indexes that link's windows hold into flight on it, up to
  // its room; the caller sends them. Under lock_.
  void refillLocked(uint32_t link, uint64_t now, std::vector<uint64_t>& out);
  // Sends the requests in "DR"s of at most the message's index count;
  // what does not go out waits again. No lock held.
  void sendRequests(std::map<uint32_t, std::vector<uint64_t> >& requests);
  // Writes the changed windows and delays into the link registry. No lock held.
  void saveChanged();

  FloodSourcePoint* sp_;
  DistFileBuffer* buffer_;
  const std::string uuid_;

  ACE_Thread_Mutex lock_;
  std::map<uint64_t, InFlight> inFlight_;
  std::unordered_map<uint32_t, LinkState> links_;
  std::deque<Waiting> waiting_;
  std::set<uint64_t> waitingSet_;
  std::vector<uint32_t> lostDataLinks_;
  std::vector<uint32_t> lostCmdLinks_;
  uint64_t position_;
  // Taken once by the next choice; the lower bound stays.
  uint64_t startIndex_;
  uint64_t lowerBound_;
  uint64_t lastTick_;
  uint32_t sequence_;
  // The windows the allocation offered at the last tick: how much may wait.
  uint32_t lastCwnd_;
  Offer offer_;
  // Where in a batch of chosen indexes this node starts asking, as a share of it.
  const double startShare_;
  bool stopped_;
  std::unique_ptr<DistFinishPath> finish_;
};

namespace testing {
// Sees every "DR" the part sends (data link, the message's sequence number
// and indexes) in place of the link; answers whether it was sent. Null:
// the link manager's link. Set while no source point runs.
typedef bool (*DataRequestSender)(uint32_t dataLink, uint32_t sequence, const std::vector<uint64_t>& indexes);
void setDataRequestSender(DataRequestSender sender);
// Sees every "DR" of every part (source uuid, data link, indexes) just
// before it is sent, on the tick's thread. Null: none.
typedef void (*DataRequestObserver)(const std::string& uuid, uint32_t dataLink, const std::vector<uint64_t>& indexes);
void setDataRequestObserver(DataRequestObserver observer);
// Each tick asks at most most indexes (0: as many as the windows take), so a
// test can catch a download half way.
void setRequestsPerTick(uint32_t most);
}  // namespace testing

}  // namespace Switch
}  // namespace P2P

#endif
