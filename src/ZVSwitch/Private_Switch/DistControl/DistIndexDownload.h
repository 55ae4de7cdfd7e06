#ifndef ZV_SWITCH_DISTINDEXDOWNLOAD_H
#define ZV_SWITCH_DISTINDEXDOWNLOAD_H

#include <ace/Thread_Mutex.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Private_Network/Source.h"
#include "Private_Switch/Ground/TandemSet.h"
#include "Private_Switch/SourceController/FloodSPIndexDownload.h"

namespace P2P {
namespace Switch {

// Whether every piece of first within [from, to] lies inside a single range
// of second. The walk of both sets starts at the range containing or
// preceding from (at their beginnings for from 0) and ends at the first
// range of first that begins at or after to. An empty first set is covered
// (also by an empty second set); anything else is not covered by an empty
// second set. Plain function; the caller locks the sets.
bool isPISetCovered(const TandemSet& first, const TandemSet& second, uint64_t from, uint64_t to);

// The index-download part of a distributed file's source point (seed and
// relay roles). It keeps per peer node the ranges the node offers and this
// node does not hold, the set that can be fetched, and whether that set
// changed in a way the source point must learn; it chooses the indexes the
// data-download part requests next, looking ahead a bounded time at the
// buffer's index rate.
//
// It reaches the buffer and the data-download part through its source
// point and reads them before it takes its mutex; the mutex guards the
// offers, the fetchable set and the changed flag only. Any of the source
// point's threads.
class DistIndexDownload : public FloodSPIndexDownload {
 public:
  // Look-ahead in seconds of pieces in flight: media sources, other files;
  // and how many seconds more than in flight one call may add.
  static const uint32_t MEDIA_HORIZON_S = 150;
  static const uint32_t FILE_HORIZON_S = 30;
  static const uint32_t CALL_AHEAD_S = 10;

  // source tells the file's uuid and whether it is played as media.
  explicit DistIndexDownload(const P2P::Network::Source& source);
  ~DistIndexDownload() override;

  int start() override { return 0; }
  // Nothing until the buffer (a DistFileBuffer) has started; then range
  // joins the fetchable set less what the buffer holds.
  void addFetchableRange(const P2P::Network::IndexTandem& range, uint64_t unused) override;
  // Records what nodeUuid offers (set loses the held ranges and then holds
  // the union of all offers), replaces the fetchable set by that union and
  // answers whether the pieces now requested gained a source.
  bool updatePeerPI(const std::string& nodeUuid, TandemSet& set) override;
  // On a relay downloading with request type 3 from exactly one peer: the
  // pieces that peer pushed. Else out is left as it is.
  void getDedicatedPeerPI(TandemSet& out) override;
  void chooseNextIndexes(uint64_t& position, uint64_t lowerBound, uint64_t upperBound, uint32_t inFlight,
                         uint64_t startIndex, uint64_t unused, const TandemSet& skip, uint64_t minPosition,
                         std::vector<uint64_t>& out) override;
  bool takeFetchableSet(TandemSet& out) override;

  // For tests and the benchmark: copies of the offers and the fetchable set.
  void getOffers(std::map<std::string, TandemSet>& out);
  void getFetchableSet(TandemSet& out);

 private:
  // The buffer's held ranges (empty ones left out); false without a buffer.
  bool heldRanges(TandemSet& out, uint32_t& step);
  static std::string localNodeUUID();

  const std::string uuid_;
  const bool forMediaPlay_;

  ACE_Thread_Mutex lock_;
  std::map<std::string, TandemSet> offers_;
  TandemSet fetchable_;
  bool changed_;
};

}  // namespace Switch
}  // namespace P2P

#endif
