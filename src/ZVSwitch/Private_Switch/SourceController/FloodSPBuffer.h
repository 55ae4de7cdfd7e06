#ifndef ZV_SWITCH_FLOODSPBUFFER_H
#define ZV_SWITCH_FLOODSPBUFFER_H

#include <cstdint>

#include "Private_Network/IndexTandem.h"
#include "Private_Switch/Ground/TandemSet.h"

namespace P2P {
namespace Switch {

// The buffer part of a source point: the pieces it holds and the rates the
// other parts plan with. Piece indexes are 1-based piece starts; ranges are
// inclusive. The source point owns its parts. Every operation may run on
// any thread; the part guards its own state.
class FloodSPBuffer {
 public:
  // Buffer kinds.
  static const int KIND_FILE = 0;
  static const int KIND_LIVE = 1;
  static const int KIND_VOD = 2;
  static const int KIND_VOD_CACHE = 3;

  virtual ~FloodSPBuffer() {}

  // The piece step in bytes.
  virtual uint32_t getStep() = 0;
  // The source's bytes per second.
  virtual uint32_t getByteRate() = 0;
  // Pieces per second: the byte rate divided by the step.
  virtual uint32_t getIndexRate() = 0;
  // The play position of kind 1 or 2 (byte positions; 0 for file buffers).
  virtual uint64_t getPosition(int kind) = 0;
  virtual void setPlayPosition(uint64_t position) = 0;
  virtual int getBufferKind() = 0;
  // Buffered media in milliseconds (0 for file buffers).
  virtual uint32_t getBufferedMs() = 0;

  // Replaces out with the held ranges; withoutEmpty leaves out empty ranges.
  virtual void getSavedPI(TandemSet& out, bool withoutEmpty = false) = 0;
  // The held ranges that overlap range; the open range {0, 0} counts them all.
  virtual uint32_t getPICount(const P2P::Network::IndexTandem& range) = 0;
  virtual uint64_t getPieceCount() = 0;
  // Bytes of the held pieces, each counted as a whole step.
  virtual uint64_t getHeldBytes() {
    const uint64_t step = getStep();
    TandemSet held;
    getSavedPI(held, true);
    uint64_t bytes = 0;
    for (const P2P::Network::IndexTandem& range : held) bytes += range.second - range.first + step;
    return bytes;
  }
  virtual uint64_t getCurBufferIndex() = 0;

  // The data files are open and usable.
  virtual bool isFileReady() = 0;
  // A downloading buffer holds every piece up to the last and saved them.
  virtual bool isComplete() = 0;
  // Copies the held ranges into out, saving them first in download roles
  // when save is set; nothing in on-demand cache mode. 0, or negative when
  // the save failed (out still filled).
  virtual int getStoredPI(TandemSet& out, bool save) = 0;

  // Fill state of the on-demand buffers (2: filled) and their download-ended
  // answer; other buffers keep these defaults.
  virtual int getFillState() { return 0; }
  virtual bool isDownloadEnded() { return false; }
};

}  // namespace Switch
}  // namespace P2P

#endif
