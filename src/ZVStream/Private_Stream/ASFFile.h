#ifndef ZV_STREAM_ASFFILE_H
#define ZV_STREAM_ASFFILE_H

#include "Private_Stream/ASFMetaData.h"

#include <cstdint>
#include <string>

class ACE_Message_Block;

namespace P2P {
namespace P2PStream {

// One ASF file on disk: its head and, on demand, a cut of a time range into a
// new small on-demand file. One thread at a time.
class ASFFile {
 public:
  explicit ASFFile(const wchar_t* path);
  ~ASFFile();
  ASFFile(const ASFFile&) = delete;
  ASFFile& operator=(const ASFFile&) = delete;

  // Reads the Header Object and the first 50 bytes of the Data Object into
  // the head block and parses them into m_asfmeta. 1, or -1.
  int readasfmeta();
  // The head block's length (0 before readasfmeta).
  int getmetalen() const;
  // 1 when packet begins 82 00 00 (two bytes of error correction data); else -1.
  // REQUIRES: at least three bytes.
  int CheckBegin(const char* packet) const;
  // Writes the packets from start to end seconds, beginning at a key-frame
  // packet, with times from 0, as an on-demand file at output (through
  // output + ".tmp", which a failure removes). 1, or -1.
  int cutintosmallfile(const wchar_t* output, uint64_t start, uint64_t end);

  ASFMetaData m_asfmeta;

 private:
  int copyPackets(int source, int target, uint64_t startOffset, uint64_t endOffset, uint32_t packetSize);

  std::wstring m_path;
  ACE_Message_Block* m_head = nullptr;
  uint64_t m_packetsWritten = 0;
  uint64_t m_totalDuration = 0;  // ms
  uint32_t m_firstSendTime = 0;
  bool m_firstPacket = true;
};

}  // namespace P2PStream
}  // namespace P2P

#endif
