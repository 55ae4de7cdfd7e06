#ifndef ZV_STREAM_STREAM_H
#define ZV_STREAM_STREAM_H

#include <ace/Time_Value.h>

#include <cstdint>

namespace P2P {
namespace P2PStream {

// The byte stream under the media layer. A subclass supplies read, write,
// eof, seek and skip; the typed reads and writes, tags, text, skipping and
// the bit reader are built on them. Values keep host (little-endian) order,
// which is the order of ASF integers. One thread at a time; no lock.
class Stream {
 public:
  Stream() = default;
  Stream(const Stream&) = default;
  Stream& operator=(const Stream&) = default;

  // Bytes read (at most length), or -1.
  virtual int read(char* buffer, int length, ACE_Time_Value timeout) = 0;
  // Bytes written, or -1.
  virtual int write(const char* buffer, int length) = 0;
  virtual bool eof();
  // Forward only, relative to the current position: skip(n).
  virtual void seek(int n);
  // Reads and discards n bytes in reads of at most 4096; 0, or -1.
  virtual int skip(int n);

  // Each reads its width with one read (180 s time-out) and returns what
  // read returned; the value is stored without any byte swap.
  int readChar(char& value);
  int readChar(unsigned char& value);
  int readShort(short& value);
  int readShort(unsigned short& value);
  int readLong(int32_t& value);
  int readInt(int& value);
  int readInt32(int32_t& value);
  int readUInt32(uint32_t& value);
  int read64(int64_t& value);
  int readU64(uint64_t& value);

  // Each writes the value's bytes in host order with one write.
  int writeChar(char value);
  int writeShort(short value);
  int writeLong(int32_t value);
  int writeInt(int value);
  int writeInt32(int32_t value);
  int writeUInt32(uint32_t value);
  int writeUInt64(uint64_t value);
  int writeInt64(int64_t value);

  // The four bytes as a big-endian number, or -1; tag keeps them as read.
  int32_t readTag(int32_t& tag);
  // Writes tag most significant byte first.
  int writeTag(int32_t tag);
  // Writes the first four bytes of tag as they stand.
  int writeTag(char* const tag);

  // A C string of at most max bytes, the zero byte stored and counted.
  int readString(char* buffer, int max);
  // A text line without CR and LF, terminated; REQUIRES: buffer of max bytes.
  int readLine(char* buffer, int max);
  // A white-space separated word, terminated; REQUIRES: buffer of max >= 1 bytes.
  int readWord(char* buffer, int max);
  int writeString(const char* text);
  int writeLine(const char* text);
  // printf into a 4096-byte buffer; longer text is cut at 4095 bytes.
  int writeFmt(const char* format, ...) __attribute__((format(printf, 2, 3)));
  int writeLineFmt(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // The next n (0 to 32) bits, most significant first; -1 on failure.
  int readBits(int n);
  int setBitsBuf(unsigned char b);

 protected:
  // Streams are owned by their concrete type; none is deleted through this base.
  ~Stream() = default;

  unsigned char m_bitsBuf = 0;
  int m_bitsPos = 0;
};

}  // namespace P2PStream
}  // namespace P2P

#endif
