#ifndef ZV_STREAM_ASFMETADATA_H
#define ZV_STREAM_ASFMETADATA_H

#include "Private_Stream/ASFObjects.h"

#include <cstdint>

namespace P2P {
namespace P2PStream {

class FileStream;

// The summary of an ASF Header Object that every ASF reader of the layer
// uses. One thread at a time.
class ASFMetaData {
 public:
  // Stream at the Header Object. 1, or -1 (what was parsed before a failure stays).
  int read(Stream& s);
  // Patches a recorded live file, open for reading and writing at offset 0,
  // into an on-demand one and appends a 62-byte Simple Index. fileSize is the
  // size of the finished file, the index included. 1, or -1.
  int ChangeLiveMetaToVODMeta(FileStream& file, uint64_t packets, uint64_t sendDuration, uint64_t playDuration,
                              uint64_t fileSize);

  uint32_t m_headerLength = 0;
  uint32_t m_indexPosition = 0;
  uint64_t m_fileSize = 0;
  uint64_t m_creationDate = 0;
  uint64_t m_dataPacketsCount = 0;
  uint64_t m_playDuration = 0;
  uint64_t m_sendDuration = 0;  // 100-ns units
  uint64_t m_preroll = 0;       // ms
  bool m_broadcast = false;
  bool m_seekable = false;
  uint32_t m_minPacketSize = 0;
  uint32_t m_maxPacketSize = 0;
  uint32_t m_maxBitrate = 0;
  ASFInfo m_info;
  int m_bitrateRecords = 0;
  bool m_extStreamSeen = false;
  uint32_t m_extDataBitrate[128] = {};
  uint32_t m_videoBitrate = 0;
  uint32_t m_audioBitrate = 0;
  uint32_t m_totalBitrate = 0;

 private:
  int readFileProperties(Stream& s);
  int readBitrates(Stream& s);
  int readHeaderExtension(Stream& s);
};

}  // namespace P2PStream
}  // namespace P2P

#endif
