#ifndef ZV_SWITCH_STREAMDATA_H
#define ZV_SWITCH_STREAMDATA_H

#include <ace/Message_Block.h>

#include <cstdint>
#include <deque>
#include <vector>

#include "ZVSwitchExport.h"

// One block of stream data on its way from a source point's buffer to the
// media layer: its position (one field, read as a byte position or as a piece
// index), the raw bytes and the offsets at which media packets begin inside
// them. Copies share the raw block. Every reference taken or given up on a
// block happens under the network controller's share lock, attached to the
// data block first, so blocks may travel between threads.
// One object is used by one thread at a time.
class ZVSWITCH_EXPORT StreamData {
 public:
  // Position 0, no block, no divide positions.
  StreamData();
  // Takes a reference of its own on data (null: no block); the caller keeps its own.
  StreamData(uint64_t position, ACE_Message_Block* data);
  StreamData(const StreamData& other);
  StreamData& operator=(const StreamData& other);
  virtual ~StreamData();

  uint64_t getBeginPos() const { return position_; }
  void setBeginPos(uint64_t pos) { position_ = pos; }
  uint64_t getBeginIndex() const { return position_; }
  void setBeginIndex(uint64_t index) { position_ = index; }

  // The block; still owned by this object (duplicate it to keep it).
  ACE_Message_Block* getRawData() const { return raw_; }
  // Gives up the old block and takes a reference of its own on data.
  void setRawData(ACE_Message_Block* data);

  void setDividePos(const std::vector<uint16_t>& positions) { divide_ = positions; }
  void setDividePos(const std::deque<uint16_t>& positions) { divide_.assign(positions.begin(), positions.end()); }
  // Replaces out with the divide positions.
  void getDividePos(std::deque<uint16_t>& out) const { out.assign(divide_.begin(), divide_.end()); }
  const std::vector<uint16_t>& dividePos() const { return divide_; }

  // Raw length (write minus read position) plus 32: what a queued block counts.
  size_t size() const;
  // Raw length alone; 0 without a block.
  size_t rawLength() const { return raw_ != nullptr ? raw_->length() : 0; }

  // What size() adds to the raw length.
  static const size_t OVERHEAD = 32;

  // Attaches the share lock to block's data block when it has none. Null is fine.
  static void shareLock(ACE_Message_Block* block);

 private:
  uint64_t position_;
  ACE_Message_Block* raw_;
  std::vector<uint16_t> divide_;
};

#endif
