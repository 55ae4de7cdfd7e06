#ifndef ZV_SWITCH_PUSHEDPICODEC_H
#define ZV_SWITCH_PUSHEDPICODEC_H

#include <ace/Message_Block.h>

#include <cstdint>
#include <vector>

#include "Private_Switch/Ground/PIChangedInfo.h"
#include "Private_Switch/Ground/TandemSet.h"

namespace P2P {
namespace Switch {

// Pure codecs of the blocks peers push to each other on data links. The
// switch centre inherits them, so SwitchController::parsePeerPushedPI and
// the others name the same functions.
class PushedPICodec {
 public:
  // The pushed piece-index block ("PP" body), the link-information block
  // ("LI" body) and the piece-index set block. Piece indexes are 1-based
  // piece starts and ranges are inclusive (TandemSet.h); packed indexes are
  // scaled by stepKB x 1024 (PackedIndex.h). The writers empty block and
  // leave exactly the encoded bytes in it; the readers look only at
  // [rd_ptr, wr_ptr) of block, move rd_ptr past what they read and, on
  // failure, leave block, the sets and every out value as they were. No
  // state of their own: the caller owns and locks the sets. Any thread.

  // Writes the ranges of current that the peer lacks by what was pushed to
  // it last: the range holding or preceding peerPosition and those after it,
  // at most 30, less those equal to a range of lastPushed; lastPushed then
  // becomes those (at most 30) ranges. The span announced is current's
  // first start and its largest end. flag is not used.
  static void wrapPIToPush(bool flag, bool mediaPlay, uint8_t stepKB, bool portalChild, uint8_t freeCapability,
                           uint8_t roleState, uint8_t v1, uint8_t v2, uint8_t v3, uint8_t v4, uint64_t position,
                           uint64_t peerPosition, uint8_t g1, uint8_t g2, const TandemSet& current,
                           TandemSet& lastPushed, ACE_Message_Block& block);
  // Reads a block of wrapPIToPush into peerSet, the set kept for linkID.
  // changes may be null; otherwise each change of peerSet is appended. 1
  // when peerSet was empty (it takes the ranges as they are) or no range
  // came; 0 when the ranges were merged in after peerSet was cut to
  // [firstIndex, lastEnd]; -1 when byte 0 is not 5, a field or packed index
  // runs past the block, a width is not 0, 1, 2, 4 or 8, a range is empty
  // (reversed, or starting at 0) or ranges come under an empty span.
  // Reading stops at the first pair that takes no byte or that leaves 1024
  // bytes or more behind it.
  static int parsePeerPushedPI(uint32_t linkID, TandemSet& peerSet, ACE_Message_Block& block,
                               std::vector<PIChangedInfo>* changes, bool& mediaPlay, bool& portalChild,
                               uint8_t& freeCapability, uint8_t& roleState, uint8_t& v1, uint8_t& v2, uint8_t& v3,
                               uint8_t& v4, uint64_t& firstIndex, uint64_t& position, uint64_t& lastEnd,
                               uint8_t& g1, uint8_t& g2);
  // Writes the link-information block with set as a piece-index set block
  // of stepBytes (wrapPISet: set keeps at most its 100 longest ranges).
  static void wrapLinkInfoToPush(uint8_t stepKB, uint64_t firstIndex, uint64_t position, uint8_t gapA,
                                 uint8_t gapB, uint8_t freeCapability, uint8_t roleState, uint8_t dcoPri,
                                 bool flagL, uint8_t bufferValue, uint8_t partnerValue, uint32_t stepBytes,
                                 TandemSet& set, ACE_Message_Block& block);
  // Reads a block of wrapLinkInfoToPush; the ranges of its set block are
  // added to set. 0; -1 when byte 0 is not 0 or the block, its set block
  // included, is cut short or names a bad width.
  static int parsePushedLinkInfo(ACE_Message_Block& block, uint8_t& stepKB, uint64_t& firstIndex,
                                 uint64_t& position, uint8_t& gapA, uint8_t& gapB, uint8_t& freeCapability,
                                 uint8_t& roleState, uint8_t& dcoPri, bool& flagL, uint8_t& bufferValue,
                                 uint8_t& partnerValue, TandemSet& set);

  // Writes set as a piece-index set block: u16 count, then (count > 0) u32
  // step, the first start as two u32 words, and per range a u32 gap from
  // the range before (not for the first) and a u32 length, both in steps,
  // all big-endian. Above 100 ranges the shortest are first taken out of
  // set (ties: the earlier start goes first). A step of 0 writes count 0,
  // logged, and leaves set alone.
  static void wrapPISet(TandemSet& set, uint32_t step, ACE_Message_Block& block);
  // Reads a piece-index set block, adding its ranges to set and its step to
  // step. 0; 1 for count 0 (step untouched); -1 when the block is shorter
  // than its count says or a range runs past 64 bits.
  static int parsePISet(ACE_Message_Block& block, TandemSet& set, uint32_t& step);
};

}  // namespace Switch
}  // namespace P2P

#endif
