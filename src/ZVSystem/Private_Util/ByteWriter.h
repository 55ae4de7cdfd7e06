#ifndef ZV_UTIL_BYTEWRITER_H
#define ZV_UTIL_BYTEWRITER_H

// Appends fixed-width numbers and raw bytes in the byte order a format
// states: to a string, which grows, or into a block's free space, which does
// not. Not thread safe: one writer, one thread.

#include <cstddef>
#include <cstdint>
#include <string>

class ACE_Message_Block;

namespace P2P {
namespace Util {

class ByteWriter {
 public:
  // Appends to out; every write succeeds. out must outlive the writer.
  explicit ByteWriter(std::string& out);

  // Writes at block's wr_ptr and moves it on, never past the block's end:
  // a write that does not fit in space() writes nothing and answers false
  // (the block is never grown). The block's write position is the writer's,
  // so other code may write the block between two writes. block must outlive
  // the writer.
  explicit ByteWriter(ACE_Message_Block& block);

  bool u8(uint8_t v);
  bool be16(uint16_t v);
  bool be32(uint32_t v);
  // The high word first.
  bool be64(uint64_t v);
  bool le16(uint16_t v);
  bool le32(uint32_t v);
  // The low word first.
  bool le64(uint64_t v);
  bool bytes(const void* data, size_t n);

 private:
  std::string* text_;
  ACE_Message_Block* block_;
};

}  // namespace Util
}  // namespace P2P

#endif
