#ifndef ZV_SWITCH_PACKEDINDEX_H
#define ZV_SWITCH_PACKEDINDEX_H

// Packed piece indexes: a 64-bit index written relative to a base, divided
// by the step (step in KiB x 1024) when the step is not 0, big-endian in 0,
// 1, 2, 4 or 8 bytes (8: high word then low word). Indexes are 1-based piece
// starts, so a value read against base 0 with a step gets its 1 back.
// Packed index list: step byte, big-endian u32 value, count byte (at most
// 255), width byte, then the first index against base 0 and each further
// index as the delta from the one before. Plain functions; any thread.

#include <ace/Message_Block.h>

#include <cstdint>
#include <vector>

namespace P2P {
namespace Switch {

// 0 when value is 0; else the bytes that (value - base), divided as above,
// needs: 1 below 256, 2 up to 65535, 4 up to 2^32 - 1, else 8.
uint8_t getPackedIndexWidth(uint64_t value, uint64_t base, uint32_t stepKB);

// Appends (value - base), divided as above, in width bytes at the block's
// write position, growing the block when short; width 0 writes nothing.
// 0; -1 for a width other than 0, 1, 2, 4, 8 or when the block cannot grow.
int writePackedIndex(uint64_t value, uint64_t base, uint32_t stepKB, uint8_t width, ACE_Message_Block& block);

// Appends a packed index list of indexes to block. 0; -1 (logged) for more
// than 255 indexes, a step above 255 or a list that is not strictly
// ascending (a delta from a larger index could not be read back).
int wrapPackedIndexList(uint32_t stepKB, uint32_t value, const std::vector<uint64_t>& indexes,
                        ACE_Message_Block& block);

// Reads one packed index of width bytes from the block's read position
// (only the bytes in [rd_ptr, wr_ptr) are looked at) and advances past it:
// value = v x step x 1024 (v when the step is 0) + base, plus 1 when base is
// 0 and step and width are not. 0; -1 when the block is too short or the
// width is not 0, 1, 2, 4 or 8 (the block is left as it was).
int readPackedIndex(uint32_t stepKB, uint8_t width, uint64_t base, ACE_Message_Block& block, uint64_t& value);

// Reads a whole packed index list from block into indexes (replaced) and
// returns its u32 value (0 to 2^32 - 1); -1 when the block is short, holds
// bytes past the list or names a bad width. On failure indexes is empty and
// the block is left as it was; on success the block is read to its end.
int64_t unpackIndexList(ACE_Message_Block& block, std::vector<uint64_t>& indexes);

}  // namespace Switch
}  // namespace P2P

#endif
