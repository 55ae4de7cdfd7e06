#ifndef ZV_STREAM_FILESTREAM_H
#define ZV_STREAM_FILESTREAM_H

#include "Private_Stream/Stream.h"
#include "ZVStreamExport.h"

#include <cstdint>
#include <string>
#include <vector>

class ACE_Message_Block;
class MetaData;

namespace P2P {
namespace Network {
class Source;
}

namespace P2PStream {

// The byte stream over a local file, with the length taken when it was opened
// (writing does not change it). The destructor closes nothing: the owner
// calls fini. One thread at a time.
class FileStream : public Stream {
 public:
  explicit FileStream(const wchar_t* path);
  // Reads fd until len bytes or the end of the file: the bytes read, -1 on an error.
  static int64_t readFully(int fd, char* buffer, uint64_t len);

  // Bytes read; short at the end, where the position becomes the file length.
  int read(char* buffer, int length, ACE_Time_Value timeout) override;
  int write(const char* buffer, int length) override;
  bool eof() override;
  // Moves by n (negative moves back, never before the start); clamped at the
  // end; 1, or -1 when closed or moving before the start.
  int skip(int n) override;
  virtual ~FileStream();
  // The base reads nothing: 1.
  virtual int readmetadata(P2P::Network::Source& source, std::vector<MetaData>& items, bool convert);

  // Mode 1: read and write; otherwise read-only. 1 when open, -1 (also for an
  // empty or missing file).
  int ini(int mode);
  void fini();
  void reset();
  void GoEnd();
  uint64_t getPos() const { return m_pos; }
  uint64_t GetFileLen() const { return m_fileLen; }
  // Reads the 43,740 bytes at offset 297,536,280 into block (which needs the
  // room) and returns 43,740, or -1.
  ZVSTREAM_EXPORT int readindex(ACE_Message_Block* block);

 protected:
  std::wstring m_fileName;
  int m_File = -1;
  uint64_t m_pos = 0;
  uint64_t m_fileLen = 0;
};

}  // namespace P2PStream
}  // namespace P2P

#endif
