#ifndef ZV_STREAM_MEMSTREAM_H
#define ZV_STREAM_MEMSTREAM_H

#include "Private_Stream/Stream.h"

namespace P2P {
namespace P2PStream {

// A stream over a memory buffer, read and written at one shared position.
// Copies share the buffer; the destructor frees nothing: the one who had it
// allocated (the length constructor) calls release once.
class MemStream : public Stream {
 public:
  MemStream() = default;
  // Wraps the caller's buffer; the caller keeps it alive and owns it.
  MemStream(char* buffer, int length);
  // Allocates length bytes (contents undefined); free with release.
  explicit MemStream(int length);

  // Past the end: fills buffer with length zero bytes, keeps the position and
  // returns 1. Parsers end by their own lengths or by eof.
  int read(char* buffer, int length, ACE_Time_Value timeout) override;
  // -1 when the bytes do not fit before the end.
  int write(const char* buffer, int length) override;
  bool eof() override;
  // The result of reading through, without the copies.
  int skip(int n) override;

  virtual void reset();
  // Also the number of bytes written when building.
  virtual int getPos();

  void release();
  char* buffer() const { return m_buf; }
  int size() const { return m_size; }

 private:
  char* m_buf = nullptr;
  int m_size = 0;
  int m_pos = 0;
};

}  // namespace P2PStream
}  // namespace P2P

#endif
