#ifndef ZV_STREAM_RMBIGENDIAN_H
#define ZV_STREAM_RMBIGENDIAN_H

// Big-endian reads and writes over a Stream for the RealMedia records.
// Each returns what the stream's read or write returned.

#include "Private_Stream/Stream.h"

#include <cstdint>

// Ends the reading function with -1 when a read does.
#define RM_TRY(expr) \
  if ((expr) == -1) return -1

namespace P2P {
namespace P2PStream {
namespace rm {

const ACE_Time_Value kReadTimeout(180, 0);

inline int readU8(Stream& s, uint8_t& v) {
  char b = 0;
  int r = s.read(&b, 1, kReadTimeout);
  v = static_cast<uint8_t>(b);
  return r;
}

inline int readU16(Stream& s, uint16_t& v) {
  unsigned char b[2] = {};
  int r = s.read(reinterpret_cast<char*>(b), 2, kReadTimeout);
  v = static_cast<uint16_t>((b[0] << 8) | b[1]);
  return r;
}

inline int readU32(Stream& s, uint32_t& v) {
  unsigned char b[4] = {};
  int r = s.read(reinterpret_cast<char*>(b), 4, kReadTimeout);
  v = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
  return r;
}

inline void put16(char* p, uint16_t v) {
  p[0] = static_cast<char>(v >> 8);
  p[1] = static_cast<char>(v);
}

inline void put32(char* p, uint32_t v) {
  p[0] = static_cast<char>(v >> 24);
  p[1] = static_cast<char>(v >> 16);
  p[2] = static_cast<char>(v >> 8);
  p[3] = static_cast<char>(v);
}

inline int writeU16(Stream& s, uint16_t v) {
  char b[2];
  put16(b, v);
  return s.write(b, 2);
}

inline int writeU32(Stream& s, uint32_t v) {
  char b[4];
  put32(b, v);
  return s.write(b, 4);
}

}  // namespace rm
}  // namespace P2PStream
}  // namespace P2P

#endif
