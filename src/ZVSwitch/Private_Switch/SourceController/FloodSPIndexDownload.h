#ifndef ZV_SWITCH_FLOODSPINDEXDOWNLOAD_H
#define ZV_SWITCH_FLOODSPINDEXDOWNLOAD_H

#include <cstdint>
#include <string>
#include <vector>

#include "Private_Network/IndexTandem.h"
#include "Private_Switch/Ground/TandemSet.h"

namespace P2P {
namespace Switch {

class FloodSourcePoint;

// The index-download part of a source point: which pieces peers offer, which
// of them can still be fetched, and which to ask for next. Piece indexes
// are 1-based piece starts; ranges are inclusive. The source point owns its
// parts; the part does not own its source point. Every operation may run on
// the source point's threads (its data-download part and its state
// handler) at once; an implementation guards its own state.
//
// The virtual order is the one the other source-point parts are built
// against; the slots without a name of their own keep these defaults.
class FloodSPIndexDownload {
 public:
  FloodSPIndexDownload() : sp_(nullptr) {}
  // Slot 0.
  virtual ~FloodSPIndexDownload() {}

  // Slot 1.
  virtual int start() = 0;
  // Slot 2.
  virtual int stop() { return 0; }
  // Slot 3: the owning source point (not owned; set before it runs).
  virtual void setSourcePoint(FloodSourcePoint* sp) { sp_ = sp; }
  // Slot 4.
  virtual bool isReady() { return false; }
  // Slot 5: range becomes fetchable (value is not used by every kind).
  virtual void addFetchableRange(const P2P::Network::IndexTandem& range, uint64_t value) = 0;
  // Slot 6: node's offer; set may be changed. True when the source point
  // should ask again for what it requests.
  virtual bool updatePeerPI(const std::string& nodeUuid, TandemSet& set) = 0;
  // Slot 7: the pieces of the one peer a dedicated download takes from.
  virtual void getDedicatedPeerPI(TandemSet& out) = 0;
  // Slot 8: appends the next indexes to request to out and moves position
  // to the last one chosen.
  virtual void chooseNextIndexes(uint64_t& position, uint64_t lowerBound, uint64_t upperBound, uint32_t inFlight,
                                 uint64_t startIndex, uint64_t unused, const TandemSet& skip, uint64_t minPosition,
                                 std::vector<uint64_t>& out) = 0;
  // Slots 9 to 12.
  virtual void onPositionChanged(uint64_t position) {}
  virtual bool isIndexAvailable(uint64_t index) { return false; }
  virtual void resetPeerPI() {}
  virtual int getNextIndex(uint64_t& index) { return -1; }
  // Slot 13: when the fetchable set changed since the last call, copies it
  // into out and answers true; else false.
  virtual bool takeFetchableSet(TandemSet& out) = 0;

 protected:
  FloodSourcePoint* sourcePoint() const { return sp_; }

 private:
  FloodSPIndexDownload(const FloodSPIndexDownload&) = delete;
  FloodSPIndexDownload& operator=(const FloodSPIndexDownload&) = delete;

  FloodSourcePoint* sp_;
};

}  // namespace Switch
}  // namespace P2P

#endif
