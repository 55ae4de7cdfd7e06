#ifndef ZV_SWITCH_DISTMETAFILE_H
#define ZV_SWITCH_DISTMETAFILE_H

// The meta file ".zvmet" of a distributed file: which pieces a node holds,
// tied to the meta blocks and uuid it was written for. Little-endian:
//   u32 version (2013; readers accept 2013 and above)
//   u32 CRC-32 over the meta blocks in list order, then the uuid text
//   u32 piece step
//   u64 data length
//   u32 range count n
//   n x {u64 first, u64 last}   inclusive 1-based piece starts, ascending
//   u32 CRC-32 of the bytes from the step to the last range
// Plain functions on the caller's open handle; any thread (the caller keeps
// one thread per handle).

#include <ace/Message_Block.h>
#include <ace/os_include/os_stdio.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Private_Network/Source.h"
#include "Private_Switch/Ground/TandemSet.h"

class MetaData;

namespace P2P {
namespace Switch {

class DistMetaFile {
 public:
  static const uint32_t VERSION = 2013;
  // Bytes before the ranges: version, CRC, step, data length, count.
  static const uint32_t HEAD_SIZE = 24;
  // Bytes per range, and of the trailing CRC.
  static const uint32_t RANGE_SIZE = 16;
  static const uint32_t TAIL_SIZE = 4;

  // Writes the whole meta file of source from offset 0 of handle and cuts
  // the file to its length. rangeHint 0, or held null, records the whole
  // data range [1, last piece start] (no range for an empty file); otherwise
  // the ranges of held. metaBlocks (a chain; may be null, empty for
  // packages) are the meta blocks the head's CRC covers. 0, or -1 when a
  // write fails. The handle stays open and the caller's.
  static int write(const P2P::Network::Source& source, ACE_HANDLE handle, uint32_t rangeHint,
                   const ACE_Message_Block* metaBlocks, const TandemSet* held = nullptr);

  // Reads the held ranges of the meta file open on handle (from offset 0)
  // into out. Refuses (-1, logged, out untouched) a file too short for its
  // head, a version below 2013, a step other than source's, a range count
  // the file's size cannot hold, a bad trailing CRC, and ranges that are
  // empty, not ascending or beyond the stored data length. Nothing is
  // allocated before the count has been checked against the file's size.
  static int read(const P2P::Network::Source& source, ACE_HANDLE handle, TandemSet& out);

  // The version and head CRC at the start of handle: 0; -1 when the version
  // cannot be read, -2 when the CRC cannot be read.
  static int readHead(ACE_HANDLE handle, uint32_t& version, uint32_t& crc);

  // CRC-32 (zlib) of the meta blocks in list order followed by uuid.
  static uint32_t metaCRC(const std::vector<MetaData>& metas, const std::string& uuid);
  // The same over the readable bytes of a block chain (null: none).
  static uint32_t metaCRC(const ACE_Message_Block* metaBlocks, const std::string& uuid);
};

}  // namespace Switch
}  // namespace P2P

#endif
