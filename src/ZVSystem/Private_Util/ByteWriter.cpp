#include "Private_Util/ByteWriter.h"

#include <ace/Message_Block.h>

#include <cstring>

#include "Private_Util/ByteOrder.h"

namespace P2P {
namespace Util {

ByteWriter::ByteWriter(std::string& out) : text_(&out), block_(nullptr) {}

ByteWriter::ByteWriter(ACE_Message_Block& block) : text_(nullptr), block_(&block) {}

bool ByteWriter::bytes(const void* data, size_t n) {
  if (text_ != nullptr) {
    text_->append(static_cast<const char*>(data), n);
    return true;
  }
  if (block_->space() < n) return false;
  if (n > 0) std::memcpy(block_->wr_ptr(), data, n);
  block_->wr_ptr(n);
  return true;
}

namespace {

// v in the N bytes that put encodes it in.
template <size_t N, class T>
bool encoded(ByteWriter& w, void (*put)(unsigned char*, T), T v) {
  unsigned char b[N];
  put(b, v);
  return w.bytes(b, N);
}

}  // namespace

bool ByteWriter::u8(uint8_t v) { return bytes(&v, 1); }
bool ByteWriter::be16(uint16_t v) { return encoded<2>(*this, putBE16, v); }
bool ByteWriter::be32(uint32_t v) { return encoded<4>(*this, putBE32, v); }
bool ByteWriter::be64(uint64_t v) { return encoded<8>(*this, putBE64, v); }
bool ByteWriter::le16(uint16_t v) { return encoded<2>(*this, putLE16, v); }
bool ByteWriter::le32(uint32_t v) { return encoded<4>(*this, putLE32, v); }
bool ByteWriter::le64(uint64_t v) { return encoded<8>(*this, putLE64, v); }

}  // namespace Util
}  // namespace P2P
