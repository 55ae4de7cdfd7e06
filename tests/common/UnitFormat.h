#ifndef ZV_TESTS_UNITFORMAT_H
#define ZV_TESTS_UNITFORMAT_H

// The encrypting side of the session-key unit format, as the data-file layer
// writes it: per unit the CRC-32 of the plain chunk (4 bytes little-endian)
// and the chunk of at most unit - h bytes, encrypted as one final message.

#include <algorithm>
#include <cstdint>
#include <string>

#include "Private_Switch/SessionKeyEDcry/SessionKeyEDcry.h"
#include "Private_Util/Crc32.h"

namespace zvtest {

// The 4 + n plain bytes of one unit; crcXor spoils the stored CRC.
inline std::string unitPlain(const std::string& chunk, uint32_t crcXor = 0) {
  uint32_t crc = crc32_(0, reinterpret_cast<const unsigned char*>(chunk.data()), static_cast<unsigned>(chunk.size()));
  crc ^= crcXor;
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[static_cast<size_t>(i)] = static_cast<char>((crc >> (8 * i)) & 0xff);
  return out + chunk;
}

// One encrypted unit of plain (already CRC-prefixed) bytes; empty on failure.
inline std::string encryptUnit(P2P::SecurityAPI::SessionKey* key, const std::string& plain) {
  std::string out(plain.size() + 16, '\0');
  int length = static_cast<int>(out.size());
  if (P2P::Switch::SessionKeyEDcry::instance()->encryptdata(plain.data(), static_cast<int>(plain.size()), &out[0],
                                                            &length, key) < 0)
    return std::string();
  out.resize(static_cast<size_t>(length));
  return out;
}

// plain in the unit format with units of unit bytes.
inline std::string encryptUnits(P2P::SecurityAPI::SessionKey* key, const std::string& plain, int unit) {
  const size_t step = static_cast<size_t>(unit - P2P::Switch::SessionKeyEDcry::unitOverhead(key->getKeyType()));
  std::string out;
  for (size_t at = 0; at < plain.size(); at += step)
    out += encryptUnit(key, unitPlain(plain.substr(at, std::min(step, plain.size() - at))));
  return out;
}

// Bytes that tell their position apart.
inline std::string patternBytes(size_t n, unsigned seed = 1) {
  std::string out(n, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    out[i] = static_cast<char>(x >> 16);
  }
  return out;
}

}  // namespace zvtest

#endif
