#ifndef ZV_TESTS_RMBUILDER_H
#define ZV_TESTS_RMBUILDER_H

// Small RealMedia structures built byte by byte (all big-endian), for the
// RealMedia readers' tests: media packets, MDPR chunks with an optional
// logical stream, and whole ".RMF" headers.

#include "Private_Stream/MemStream.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zvtest {
namespace rm {

inline std::string be(uint64_t v, int width) {
  std::string out;
  for (int i = width - 1; i >= 0; --i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return out;
}
inline std::string be8(uint64_t v) { return be(v, 1); }
inline std::string be16(uint64_t v) { return be(v, 2); }
inline std::string be32(uint64_t v) { return be(v, 4); }

// A media packet: 12-byte head (length = 12 + payload) and the payload.
inline std::string packet(uint16_t version, uint16_t stream, uint32_t time, uint8_t flags,
                          const std::string& payload) {
  return be16(version) + be16(12 + payload.size()) + be16(stream) + be32(time) + be8(0) + be8(flags) + payload;
}

// A chunk: tag, size (10 + body), version 0, body.
inline std::string chunk(const char* tag, const std::string& body, uint16_t version = 0) {
  return std::string(tag, 4) + be32(10 + body.size()) + be16(version) + body;
}

struct Property {
  std::string name;
  std::string value;
};

// A logical stream's type-specific data; counts as given, entries as many
// as the counts say.
inline std::string logical(uint16_t physical, uint16_t rules, uint16_t propertyCount,
                           const std::vector<Property>& props) {
  std::string body = be16(0) + be16(physical);
  for (int i = 0; i < physical; ++i) body += be16(i);
  for (int i = 0; i < physical; ++i) body += be32(0);
  body += be16(rules);
  for (int i = 0; i < rules; ++i) body += be16(0);
  body += be16(propertyCount);
  for (const Property& p : props) {
    std::string prop = be16(0) + be8(p.name.size()) + p.name + be32(2) + be16(p.value.size()) + p.value;
    body += be32(4 + prop.size()) + prop;
  }
  return be32(4 + body.size()) + body;
}

struct Media {
  uint16_t stream = 0;
  uint32_t maxBitRate = 0, avgBitRate = 0, maxPacket = 0, avgPacket = 0, start = 0, preroll = 0, duration = 0;
  std::string name = "Stream";
  std::string mime;
  std::string typeSpecific;
};

inline std::string mdpr(const Media& m) {
  std::string body = be16(m.stream) + be32(m.maxBitRate) + be32(m.avgBitRate) + be32(m.maxPacket) +
                     be32(m.avgPacket) + be32(m.start) + be32(m.preroll) + be32(m.duration) +
                     be8(m.name.size()) + m.name + be8(m.mime.size()) + m.mime + be32(m.typeSpecific.size()) +
                     m.typeSpecific;
  return chunk("MDPR", body);
}

// PROP with the nine file properties in order, stream count and flags.
inline std::string prop(const std::vector<uint32_t>& nine, uint16_t streams, uint16_t flags) {
  std::string body;
  for (uint32_t v : nine) body += be32(v);
  return chunk("PROP", body + be16(streams) + be16(flags));
}

inline std::string cont(const std::string& title) {
  return chunk("CONT", be16(title.size()) + title + be16(0) + be16(0) + be16(0));
}

// DATA's head as a file carries it: packet count and next-chunk position.
inline std::string data(uint32_t packets) { return chunk("DATA", be32(packets) + be32(0)); }

// ".RMF" with version 0 and the header count written as the readers expect
// it: two more than the chunks that follow.
inline std::string rmf(const std::vector<std::string>& chunks) {
  std::string out = ".RMF" + be32(18) + be16(0) + be32(0) + be32(chunks.size() + 2);
  for (const std::string& c : chunks) out += c;
  return out;
}

inline P2P::P2PStream::MemStream over(std::string& bytes) {
  return P2P::P2PStream::MemStream(&bytes[0], static_cast<int>(bytes.size()));
}

}  // namespace rm
}  // namespace zvtest

#endif
