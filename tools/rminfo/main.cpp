// rminfo FILE: prints the parsed RealMedia header of FILE, one "key: value"
// a line; with --packets, also each media packet of the DATA chunk (offset,
// length, stream, time in ms, flags) and each index record.
// rminfo --write-index FILE: appends an index chunk for stream 0 and one for
// stream 1 (a record per key-frame packet) to FILE, points the PROP chunk's
// index offset at the first, counts both in the header count and ends the
// DATA chunk where its packets end (the index goes in behind them). Exits 0
// when the file read (and was written).
#include "Private_Stream/MemStream.h"
#include "Private_Stream/RMHeaderInfo.h"
#include "Private_Stream/RMPacket.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace P2P::P2PStream;

namespace {

uint32_t be32At(const std::string& b, size_t at) {
  return (uint32_t(uint8_t(b[at])) << 24) | (uint32_t(uint8_t(b[at + 1])) << 16) |
         (uint32_t(uint8_t(b[at + 2])) << 8) | uint32_t(uint8_t(b[at + 3]));
}

void putBe32(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (24 - 8 * i));
}

struct Packet {
  uint32_t offset;
  RMPacketHeader head;
};

// The packets of the DATA chunk at dataOffset; false when one does not read.
bool packetsOf(std::string& bytes, uint32_t dataOffset, std::vector<Packet>& out) {
  if (dataOffset + 18 > bytes.size() || bytes.compare(dataOffset, 4, "DATA") != 0) return false;
  uint32_t count = be32At(bytes, dataOffset + 10);
  uint32_t at = dataOffset + 18;
  for (uint32_t i = 0; i < count; ++i) {
    if (at + 12 > bytes.size()) return false;
    MemStream s(&bytes[at], static_cast<int>(bytes.size() - at));
    Packet p{at, RMPacketHeader()};
    if (readPacketHeader(s, p.head) != 12 || p.head.length < 12) return false;
    out.push_back(p);
    at += p.head.length;
  }
  return true;
}

int writeIndex(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  MemStream s(&bytes[0], static_cast<int>(bytes.size()));
  RMHeaderInfo info;
  if (bytes.size() < 18 + 36 || info.readHeader(s) != 1) return 1;
  if (bytes.compare(18, 4, "PROP") != 0 || info.m_indexOffset != 0) {
    std::fprintf(stderr, "%s: no PROP chunk first, or an index already\n", path);
    return 1;
  }
  std::vector<Packet> packets;
  if (!packetsOf(bytes, info.m_dataOffset, packets)) return 1;

  std::vector<RMIndexRecord> records[2];
  for (size_t i = 0; i < packets.size(); ++i) {
    const RMPacketHeader& h = packets[i].head;
    if (h.stream > 1 || !(h.flags & 2)) continue;
    RMIndexRecord r;
    r.timestamp = h.timestamp;
    r.offset = packets[i].offset;
    r.packetCount = static_cast<uint32_t>(i);
    records[h.stream].push_back(r);
  }
  // The index goes right behind the last packet: ffmpeg ends the file with
  // eight zero bytes, and readers that hunt for the next chunk would take
  // those and the index tag for a packet head. The zeros move behind the index.
  uint32_t first = packets.empty() ? info.m_dataOffset + 18 : packets.back().offset + packets.back().head.length;
  std::string tail = bytes.substr(first);
  bytes.resize(first);
  std::string index;
  for (int stream = 0; stream < 2; ++stream) {
    RMIndexHeader h;
    h.count = static_cast<uint32_t>(records[stream].size());
    h.size = 20 + 14 * h.count;
    h.stream = static_cast<uint16_t>(stream);
    h.next = stream == 0 ? first + h.size : 0;
    std::vector<char> chunk(h.size);
    MemStream out(chunk.data(), static_cast<int>(chunk.size()));
    if (writeIndexHeader(out, h) == -1) return 1;
    for (const RMIndexRecord& r : records[stream])
      if (writeIndexRecord(out, r) == -1) return 1;
    index.append(chunk.data(), chunk.size());
  }
  bytes += index + tail;
  // The DATA chunk ends where its packets end.
  putBe32(bytes, info.m_dataOffset + 4, first - info.m_dataOffset);
  // PROP's index offset; the header count then covers the two index chunks.
  putBe32(bytes, 18 + 10 + 7 * 4, first);
  putBe32(bytes, 14, be32At(bytes, 14) + 1);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return out ? 0 : 1;
}

int print(const char* path, bool withPackets) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.empty()) return 1;
  MemStream s(&bytes[0], static_cast<int>(bytes.size()));
  RMHeaderInfo info;
  if (info.readHeader(s) != 1) return 1;
  std::printf("header count: %u\n", be32At(bytes, 14));
  std::printf("max bit rate: %u\navg bit rate: %u\nmax packet size: %u\navg packet size: %u\n", info.m_maxBitRate,
              info.m_avgBitRate, info.m_maxPacketSize, info.m_avgPacketSize);
  std::printf("packets: %u\nduration: %u\npreroll: %u\nindex offset: %u\ndata offset: %u\n", info.m_packetCount,
              info.m_duration, info.m_preroll, info.m_indexOffset, info.m_dataOffset);
  std::printf("streams: %u\nflags: %u\ndata packets: %u\ndata head size: %d\n", info.m_streamCount, info.m_flags,
              info.m_dataPacketCount, info.m_dataHeadSize);
  for (auto& e : info.m_mediaProperties) {
    const RMMediaProperties& m = *e.second;
    std::printf("stream %u: %s|%s|max bit rate %u|avg bit rate %u|max packet size %u|avg packet size %u|"
                "start %u|preroll %u|duration %u\n",
                m.m_streamNumber, m.m_mimeType.c_str(), m.m_streamName.c_str(), m.m_maxBitRate, m.m_avgBitRate,
                m.m_maxPacketSize, m.m_avgPacketSize, m.m_startTime, m.m_preroll, m.m_duration);
  }
  if (!withPackets) return 0;
  std::vector<Packet> packets;
  bool whole = packetsOf(bytes, info.m_dataOffset, packets);
  for (const Packet& p : packets)
    std::printf("packet %u|%u|%u|%u|%u\n", p.offset, p.head.length, p.head.stream, p.head.timestamp, p.head.flags);
  if (!whole) return 1;
  if (info.m_indexOffset != 0 && info.m_indexOffset < bytes.size()) {
    MemStream index(&bytes[info.m_indexOffset], static_cast<int>(bytes.size() - info.m_indexOffset));
    RMIndexMap s0, s1;
    if (loadStreamIndexes(index, s0, s1) != 1) return 1;
    for (auto& r : s0) std::printf("index 0|%u|%u|%u\n", r.first, r.second.offset, r.second.packetCount);
    for (auto& r : s1) std::printf("index 1|%u|%u|%u\n", r.first, r.second.offset, r.second.packetCount);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--write-index") == 0) return writeIndex(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "--packets") == 0) return print(argv[2], true);
  if (argc == 2) return print(argv[1], false);
  std::fprintf(stderr, "usage: rminfo [--packets | --write-index] FILE\n");
  return 2;
}
