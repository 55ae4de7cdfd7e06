#ifndef ZV_TESTS_ASFBUILDER_H
#define ZV_TESTS_ASFBUILDER_H

// Small ASF structures built byte by byte, for the ASF readers' tests and
// fuzz seeds: header objects with the objects the readers know, and data
// packets with single or multiple payloads.

#include "Private_Stream/ASFObjects.h"
#include "Private_Stream/MemStream.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zvtest {
namespace asf {

inline std::string le(uint64_t v, int width) {
  std::string out;
  for (int i = 0; i < width; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return out;
}
inline std::string le16(uint64_t v) { return le(v, 2); }
inline std::string le32(uint64_t v) { return le(v, 4); }
inline std::string le64(uint64_t v) { return le(v, 8); }

inline std::string guid(const P2P::P2PStream::MSGUID& g) {
  std::string out = le32(g.Data1) + le16(g.Data2) + le16(g.Data3);
  out.append(reinterpret_cast<const char*>(g.Data4), 8);
  return out;
}

// A header object: GUID, 64-bit size (24 + body), body.
inline std::string object(const P2P::P2PStream::MSGUID& g, const std::string& body) {
  return guid(g) + le64(24 + body.size()) + body;
}

struct FileProps {
  uint64_t fileSize = 0;
  uint64_t packets = 0;
  uint64_t playDuration = 0;
  uint64_t sendDuration = 0;
  uint64_t preroll = 0;
  uint32_t flags = 2;
  uint32_t minPacket = 1000;
  uint32_t maxPacket = 1000;
  uint32_t maxBitrate = 0;
};

inline std::string fileProperties(const FileProps& p) {
  return object(P2P::P2PStream::kASFFilePropertiesObject,
                std::string(16, '\x11') + le64(p.fileSize) + le64(0x1234) + le64(p.packets) + le64(p.playDuration) +
                    le64(p.sendDuration) + le64(p.preroll) + le32(p.flags) + le32(p.minPacket) +
                    le32(p.maxPacket) + le32(p.maxBitrate));
}

inline std::string streamProperties(const P2P::P2PStream::MSGUID& type, int number) {
  return object(P2P::P2PStream::kASFStreamPropertiesObject,
                guid(type) + std::string(16, '\0') + le64(0) + le32(0) + le32(0) + le16(number) + le32(0));
}

// Stream Bitrate Properties with the given (flags, average bit rate) records.
inline std::string bitrates(const std::vector<std::pair<int, uint32_t>>& records) {
  std::string body = le16(records.size());
  for (const auto& r : records) body += le16(r.first) + le32(r.second);
  return object(P2P::P2PStream::kASFStreamBitratePropertiesObject, body);
}

// An Extended Stream Properties Object of size bytes (88 or more for a whole one).
inline std::string extStreamProps(uint32_t size, int streamNumber, uint32_t dataBitrate) {
  std::string body = le64(0) + le64(0) + le32(dataBitrate) + std::string(28, '\0') + le16(streamNumber) + le16(0) +
                     le64(0) + le16(0) + le16(0);
  body.resize(size > 24 ? size - 24 : 0, '\0');
  std::string out = guid(P2P::P2PStream::kASFExtendedStreamPropertiesObject) + le64(size) + body;
  return out;
}

inline std::string headerExtension(const std::string& objects) {
  return object(P2P::P2PStream::kASFHeaderExtensionObject,
                std::string(16, '\x22') + le16(6) + le32(objects.size()) + objects);
}

// A Header Object holding count objects (their bytes concatenated).
inline std::string header(const std::string& objects, int count) {
  return guid(P2P::P2PStream::kASFHeaderObject) + le64(30 + objects.size()) + le32(count) + std::string("\x01\x02", 2) +
         objects;
}

// The first 50 bytes of a Data Object.
inline std::string dataObjectHead(uint64_t size, uint64_t packets) {
  return guid(P2P::P2PStream::kASFDataObject) + le64(size) + std::string(16, '\x33') + le64(packets) +
         std::string("\x01\x01", 2);
}

struct Payload {
  int keyFrame = 0;
  int stream = 1;
  uint32_t mediaObject = 0;
  uint32_t offset = 0;
  uint32_t presentationTime = 0;
  uint32_t length = 10;
};

// A data packet: error correction 82 00 00, padding length (16-bit) to fill
// packetSize, send time and duration, then the payloads: media object number
// a byte, offset 32-bit, replicated data 8 bytes (size and time) behind a
// length byte, payload length 16-bit in a multiple-payload packet. One
// payload with multiple false: a single-payload packet.
inline std::string packet(const std::vector<Payload>& payloads, bool multiple, uint32_t sendTime, uint16_t duration,
                          size_t packetSize) {
  std::string body;
  if (multiple) body.push_back(static_cast<char>(0x80 | payloads.size()));
  for (size_t i = 0; i < payloads.size(); ++i) {
    const Payload& p = payloads[i];
    body.push_back(static_cast<char>((p.keyFrame ? 0x80 : 0) | p.stream));
    body.push_back(static_cast<char>(p.mediaObject));
    body += le32(p.offset);
    body.push_back(8);
    body += le32(1000) + le32(p.presentationTime);
    if (multiple) body += le16(p.length);
    body += std::string(p.length, static_cast<char>(0xA0 + i));
  }
  // length type flags: padding 16-bit (bits 4-3 = 2), multiple bit 0;
  // property flags: stream number byte, media object byte, offset dword, replicated byte.
  std::string head("\x82\x00\x00", 3);
  head.push_back(static_cast<char>(0x10 | (multiple ? 1 : 0)));
  head.push_back(static_cast<char>(0x5D));
  size_t fixed = head.size() + 2 + 6 + body.size();
  size_t padding = packetSize > fixed ? packetSize - fixed : 0;
  return head + le16(padding) + le32(sendTime) + le16(duration) + body + std::string(padding, '\0');
}

inline P2P::P2PStream::MemStream over(std::string& bytes) {
  return P2P::P2PStream::MemStream(&bytes[0], static_cast<int>(bytes.size()));
}

}  // namespace asf
}  // namespace zvtest

#endif
