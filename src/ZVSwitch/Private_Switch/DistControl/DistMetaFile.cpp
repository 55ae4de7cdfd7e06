#include "Private_Switch/DistControl/DistMetaFile.h"

#include <ace/Log_Msg.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <vector>

#include "Private_Switch/SourceController/MetaData.h"
#include "Private_Util/ByteOrder.h"
#include "platform/FileIO.h"

using P2P::Network::IndexTandem;
using P2P::Util::getLE32;
using P2P::Util::getLE64;
using P2P::Util::putLE32;
using P2P::Util::putLE64;

namespace P2P {
namespace Switch {

namespace {

// Ranges read at a time.
const size_t CHUNK_RANGES = 4096;

uint32_t crcOf(uint32_t crc, const char* data, size_t length) {
  // zlib takes 32-bit lengths; meta blocks may in principle be longer.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(data);
  while (length > 0) {
    const uInt n = length > 0x40000000u ? 0x40000000u : static_cast<uInt>(length);
    crc = static_cast<uint32_t>(::crc32(crc, p, n));
    p += n;
    length -= n;
  }
  return crc;
}

}  // namespace

uint32_t DistMetaFile::metaCRC(const std::vector<MetaData>& metas, const std::string& uuid) {
  uint32_t crc = 0;
  for (const MetaData& meta : metas) {
    const ACE_Message_Block* block = meta.getMetaData();
    if (block != nullptr) crc = crcOf(crc, block->rd_ptr(), block->length());
  }
  return crcOf(crc, uuid.data(), uuid.size());
}

uint32_t DistMetaFile::metaCRC(const ACE_Message_Block* metaBlocks, const std::string& uuid) {
  uint32_t crc = 0;
  for (const ACE_Message_Block* block = metaBlocks; block != nullptr; block = block->cont())
    crc = crcOf(crc, block->rd_ptr(), block->length());
  return crcOf(crc, uuid.data(), uuid.size());
}

int DistMetaFile::write(const P2P::Network::Source& source, ACE_HANDLE handle, uint32_t rangeHint,
                        const ACE_Message_Block* metaBlocks, const TandemSet* held) {
  const std::string uuid = source.getUUID();
  const uint32_t step = source.getStep();
  const uint64_t dataLen = source.getFileLen();
  std::vector<IndexTandem> ranges;
  if (rangeHint == 0 || held == nullptr) {
    if (dataLen > 0) ranges.emplace_back(1, 1 + (dataLen - 1) / step * step);
  } else {
    ranges.assign(held->begin(), held->end());
  }
  std::vector<unsigned char> bytes(HEAD_SIZE + ranges.size() * RANGE_SIZE + TAIL_SIZE);
  unsigned char* p = bytes.data();
  putLE32(p, VERSION);
  putLE32(p + 4, metaCRC(metaBlocks, uuid));
  putLE32(p + 8, step);
  putLE64(p + 12, dataLen);
  putLE32(p + 20, static_cast<uint32_t>(ranges.size()));
  p += HEAD_SIZE;
  for (const IndexTandem& range : ranges) {
    putLE64(p, range.first);
    putLE64(p + 8, range.second);
    p += RANGE_SIZE;
  }
  putLE32(p, crcOf(0, reinterpret_cast<const char*>(bytes.data()) + 8, static_cast<size_t>(p - bytes.data()) - 8));
  if (!zv::platform::pwriteAll(handle, bytes.data(), bytes.size(), 0) ||
      ::ftruncate(handle, static_cast<off_t>(bytes.size())) != 0) {
    ACE_ERROR((LM_ERROR, "[DistMetaFile::write]failed to write meta file of %C, errno:%d\n", uuid.c_str(), errno));
    return -1;
  }
  return 0;
}

int DistMetaFile::readHead(ACE_HANDLE handle, uint32_t& version, uint32_t& crc) {
  unsigned char head[8];
  const long long n = zv::platform::preadFull(handle, head, sizeof head, 0);
  if (n < 4) return -1;
  if (n < 8) return -2;
  version = getLE32(head);
  crc = getLE32(head + 4);
  return 0;
}

int DistMetaFile::read(const P2P::Network::Source& source, ACE_HANDLE handle, TandemSet& out) {
  const std::string uuid = source.getUUID();
  struct stat st;
  unsigned char head[HEAD_SIZE];
  if (::fstat(handle, &st) != 0 || zv::platform::preadFull(handle, head, sizeof head, 0) != HEAD_SIZE) {
    ACE_ERROR((LM_ERROR, "[DistMetaFile::read]meta file of %C too short\n", uuid.c_str()));
    return -1;
  }
  const uint32_t version = getLE32(head);
  const uint32_t step = getLE32(head + 8);
  const uint64_t dataLen = getLE64(head + 12);
  const uint32_t count = getLE32(head + 20);
  if (version < VERSION) {
    ACE_ERROR((LM_ERROR, "[DistMetaFile::read]version:%u of meta file of %C not supported\n", version, uuid.c_str()));
    return -1;
  }
  if (step != source.getStep()) {
    ACE_ERROR((LM_ERROR, "[DistMetaFile::read]step:%u of meta file of %C, source step:%u\n", step, uuid.c_str(),
               source.getStep()));
    return -1;
  }
  // The count is outside input: it must fit the bytes really there before
  // anything is sized by it.
  const uint64_t body = static_cast<uint64_t>(count) * RANGE_SIZE + TAIL_SIZE;
  if (static_cast<uint64_t>(st.st_size) < HEAD_SIZE || body > static_cast<uint64_t>(st.st_size) - HEAD_SIZE) {
    ACE_ERROR((LM_ERROR, "[DistMetaFile::read]range count:%u does not fit meta file of %C, size:%Q\n", count,
               uuid.c_str(), static_cast<ACE_UINT64>(st.st_size)));
    return -1;
  }
  // Ranges are read in chunks, so even a sparse file of the size the count
  // asks for costs no more memory than the ranges it really holds: a first
  // pass checks the CRC, a second one the ranges.
  std::vector<unsigned char> chunk(static_cast<size_t>(RANGE_SIZE) * CHUNK_RANGES);
  const uint64_t tailAt = HEAD_SIZE + static_cast<uint64_t>(count) * RANGE_SIZE;
  uint32_t crc = crcOf(0, reinterpret_cast<const char*>(head) + 8, HEAD_SIZE - 8);
  for (uint64_t offset = HEAD_SIZE; offset < tailAt;) {
    const size_t bytes = static_cast<size_t>(tailAt - offset < chunk.size() ? tailAt - offset : chunk.size());
    if (zv::platform::preadFull(handle, chunk.data(), bytes, offset) != static_cast<long long>(bytes)) {
      ACE_ERROR((LM_ERROR, "[DistMetaFile::read]failed to read ranges of meta file of %C\n", uuid.c_str()));
      return -1;
    }
    crc = crcOf(crc, reinterpret_cast<const char*>(chunk.data()), bytes);
    offset += bytes;
  }
  unsigned char tail[TAIL_SIZE];
  if (zv::platform::preadFull(handle, tail, sizeof tail, tailAt) != TAIL_SIZE) {
    ACE_ERROR((LM_ERROR, "[DistMetaFile::read]failed to read crc of meta file of %C\n", uuid.c_str()));
    return -1;
  }
  const uint32_t stored = getLE32(tail);
  if (crc != stored) {
    ACE_ERROR((LM_ERROR, "[DistMetaFile::read]crc:%u of meta file of %C, computed:%u\n", stored, uuid.c_str(), crc));
    return -1;
  }
  TandemSet ranges;
  uint64_t previousLast = 0;
  for (uint64_t offset = HEAD_SIZE; offset < tailAt;) {
    const size_t bytes = static_cast<size_t>(tailAt - offset < chunk.size() ? tailAt - offset : chunk.size());
    if (zv::platform::preadFull(handle, chunk.data(), bytes, offset) != static_cast<long long>(bytes)) {
      ACE_ERROR((LM_ERROR, "[DistMetaFile::read]failed to read ranges of meta file of %C\n", uuid.c_str()));
      return -1;
    }
    for (size_t at = 0; at < bytes; at += RANGE_SIZE) {
      const IndexTandem range(getLE64(&chunk[at]), getLE64(&chunk[at + 8]));
      // Bounds off the piece grid would be held pieces no download asks for again.
      const bool offGrid = step != 0 && ((range.first - 1) % step != 0 || (range.second - 1) % step != 0);
      if (isEmptyRange(range) || range.first <= previousLast || range.second > dataLen || offGrid) {
        ACE_ERROR((LM_ERROR, "[DistMetaFile::read]bad range %Q-%Q in meta file of %C, data len:%Q\n",
                   static_cast<ACE_UINT64>(range.first), static_cast<ACE_UINT64>(range.second), uuid.c_str(),
                   static_cast<ACE_UINT64>(dataLen)));
        return -1;
      }
      previousLast = range.second;
      ranges.insert(ranges.end(), range);
    }
    offset += bytes;
  }
  out.swap(ranges);
  return 0;
}

}  // namespace Switch
}  // namespace P2P
