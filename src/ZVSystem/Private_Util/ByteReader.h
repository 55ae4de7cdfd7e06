#ifndef ZV_UTIL_BYTEREADER_H
#define ZV_UTIL_BYTEREADER_H

// Reads fixed-width numbers and raw bytes of outside input front to back,
// never past its end. Every read takes all the bytes it names and answers
// true, or, when fewer are left, takes none, leaves its output as it was and
// answers false. Not thread safe: one reader, one thread.

#include <cstddef>
#include <cstdint>

class ACE_Message_Block;

namespace P2P {
namespace Util {

class ByteReader {
 public:
  // Reads [data, data + size). The bytes stay owned by the caller and must
  // stay live and unchanged while the reader is in use. A copy of the reader
  // is an independent position: keep one to go back to.
  ByteReader(const void* data, size_t size);

  // Reads block's unread bytes, [rd_ptr, wr_ptr) of this block alone (not
  // its continuation), and moves rd_ptr past each read: the block's read
  // position is the reader's, so other code may read the block between two
  // reads. block must outlive the reader.
  explicit ByteReader(ACE_Message_Block& block);

  size_t remaining() const;

  bool u8(uint8_t& v);
  bool be16(uint16_t& v);
  bool be32(uint32_t& v);
  // The high word first.
  bool be64(uint64_t& v);
  bool le16(uint16_t& v);
  bool le32(uint32_t& v);
  // The low word first.
  bool le64(uint64_t& v);

  // Copies the next n bytes to out, which has room for them.
  bool bytes(void* out, size_t n);
  // Points at the next n bytes where they lie in the input and moves past them.
  bool view(const unsigned char*& at, size_t n);
  bool skip(size_t n);

 private:
  const unsigned char* p_;
  const unsigned char* end_;
  ACE_Message_Block* block_;
};

}  // namespace Util
}  // namespace P2P

#endif
