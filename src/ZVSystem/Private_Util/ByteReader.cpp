#include "Private_Util/ByteReader.h"

#include <ace/Message_Block.h>

#include <cstring>

#include "Private_Util/ByteOrder.h"

namespace P2P {
namespace Util {

ByteReader::ByteReader(const void* data, size_t size)
    : p_(static_cast<const unsigned char*>(data)), end_(p_ + size), block_(nullptr) {}

ByteReader::ByteReader(ACE_Message_Block& block) : p_(nullptr), end_(nullptr), block_(&block) {}

size_t ByteReader::remaining() const {
  return block_ != nullptr ? block_->length() : static_cast<size_t>(end_ - p_);
}

bool ByteReader::view(const unsigned char*& at, size_t n) {
  if (remaining() < n) return false;
  if (block_ != nullptr) {
    at = reinterpret_cast<const unsigned char*>(block_->rd_ptr());
    block_->rd_ptr(n);
  } else {
    at = p_;
    p_ += n;
  }
  return true;
}

namespace {

uint8_t getU8(const unsigned char* p) { return *p; }

// The number of N bytes that get decodes, or false (v untouched) when fewer are left.
template <size_t N, class T>
bool decoded(ByteReader& r, T (*get)(const unsigned char*), T& v) {
  const unsigned char* p = nullptr;
  if (!r.view(p, N)) return false;
  v = get(p);
  return true;
}

}  // namespace

bool ByteReader::u8(uint8_t& v) { return decoded<1>(*this, getU8, v); }
bool ByteReader::be16(uint16_t& v) { return decoded<2>(*this, getBE16, v); }
bool ByteReader::be32(uint32_t& v) { return decoded<4>(*this, getBE32, v); }
bool ByteReader::be64(uint64_t& v) { return decoded<8>(*this, getBE64, v); }
bool ByteReader::le16(uint16_t& v) { return decoded<2>(*this, getLE16, v); }
bool ByteReader::le32(uint32_t& v) { return decoded<4>(*this, getLE32, v); }
bool ByteReader::le64(uint64_t& v) { return decoded<8>(*this, getLE64, v); }

bool ByteReader::bytes(void* out, size_t n) {
  const unsigned char* p = nullptr;
  if (!view(p, n)) return false;
  if (n > 0) std::memcpy(out, p, n);
  return true;
}

bool ByteReader::skip(size_t n) {
  const unsigned char* p = nullptr;
  return view(p, n);
}

}  // namespace Util
}  // namespace P2P
