// RealMedia media packets, index chunks and the RDT packets of RTSP.
#include "Private_Stream/RMPacket.h"

#include "common/RmBuilder.h"

#include <ace/Message_Block.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace P2P::P2PStream;
using namespace zvtest::rm;

namespace {

TEST(RMPacket, FullAndShortHeaderReaders) {
  struct Case {
    const char* what;
    std::string bytes;
    int full;
    int shortForm;
  };
  const Case cases[] = {
      {"version 0", packet(0, 1, 0x01020304, 2, "ab"), 12, 10},
      {"version 1: only the short reader", packet(1, 1, 7, 0, "ab"), 2, 10},
      {"version 2: neither", packet(2, 1, 7, 0, "ab"), 2, -1},
  };
  for (const Case& c : cases) {
    std::string a = c.bytes, b = c.bytes;
    MemStream full = over(a), shortIn = over(b);
    RMPacketHeader h1, h2;
    EXPECT_EQ(c.full, readPacketHeader(full, h1)) << c.what;
    EXPECT_EQ(c.shortForm, readShortPacketHeader(shortIn, h2)) << c.what;
    if (c.shortForm == 10) {
      EXPECT_EQ(14, h2.length) << c.what;
      EXPECT_EQ(1, h2.stream) << c.what;
      EXPECT_EQ(10, shortIn.getPos()) << c.what << ": group and flags stay unread";
    }
  }
  std::string bytes = packet(0, 3, 0x01020304, 2, "xyz");
  MemStream in = over(bytes);
  RMPacketHeader h;
  ASSERT_EQ(12, readPacketHeader(in, h));
  EXPECT_EQ(15, h.length);
  EXPECT_EQ(3, h.stream);
  EXPECT_EQ(0x01020304u, h.timestamp);
  EXPECT_EQ(2, h.flags);
  char payload[kRMPayloadSize];
  ASSERT_EQ(3, readPacketPayload(in, h, payload));
  EXPECT_EQ("xyz", std::string(payload, 3));
}

TEST(RMPacket, PayloadLengthOutsideTheBlockIsRefused) {
  struct Case {
    int length;
    int result;
  };
  const Case cases[] = {{12, 0}, {11, -1}, {0, -1}, {12 + kRMPayloadSize, kRMPayloadSize}, {13 + kRMPayloadSize, -1}};
  std::unique_ptr<char[]> payload(new char[kRMPayloadSize]);
  for (const Case& c : cases) {
    std::string bytes(20000, 'p');
    MemStream in = over(bytes);
    RMPacketHeader h;
    h.length = static_cast<uint16_t>(c.length);
    EXPECT_EQ(c.result, readPacketPayload(in, h, payload.get())) << c.length;
  }
}

TEST(RMPacket, IndexChunkAndRecords) {
  RMIndexHeader h;
  h.size = 20 + 2 * 14;
  h.count = 2;
  h.stream = 1;
  h.next = 0x1234;
  RMIndexRecord r;
  r.timestamp = 3000;
  r.offset = 0x10203;
  r.packetCount = 9;
  char buf[64];
  MemStream out(buf, sizeof buf);
  ASSERT_EQ(20, writeIndexHeader(out, h));
  ASSERT_EQ(14, writeIndexRecord(out, r));
  EXPECT_EQ("INDX" + be32(48) + be16(0) + be32(2) + be16(1) + be32(0x1234) + be16(0) + be32(3000) +
                be32(0x10203) + be32(9),
            std::string(buf, 34));

  MemStream in(buf, 34);
  RMIndexHeader h2;
  RMIndexRecord r2;
  ASSERT_EQ(20, readIndexHeader(in, h2));
  ASSERT_EQ(14, readIndexRecord(in, r2));
  EXPECT_EQ(std::string("INDX"), std::string(h2.id, 4));
  EXPECT_EQ(2u, h2.count);
  EXPECT_EQ(1, h2.stream);
  EXPECT_EQ(0x1234u, h2.next);
  EXPECT_EQ(3000u, r2.timestamp);
  EXPECT_EQ(0x10203u, r2.offset);
  EXPECT_EQ(9u, r2.packetCount);

  // Another version ends each read right after it.
  std::string other = "INDX" + be32(10) + be16(1) + be16(1) + be32(7);
  MemStream o = over(other);
  EXPECT_EQ(1, readIndexHeader(o, h2));
  EXPECT_EQ(10, o.getPos());
  EXPECT_EQ(1, readIndexRecord(o, r2));
  EXPECT_EQ(12, o.getPos());
}

std::string indexChunk(uint16_t stream, const std::vector<uint32_t>& times) {
  std::string out = "INDX" + be32(20 + 14 * times.size()) + be16(0) + be32(times.size()) + be16(stream) + be32(0);
  for (size_t i = 0; i < times.size(); ++i) out += be16(0) + be32(times[i]) + be32(100 + i) + be32(i);
  return out;
}

TEST(RMPacket, LoadStreamIndexesFillsBothMapsAndKeepsTheFirstTime) {
  std::string bytes = indexChunk(0, {0, 3000, 3000, 6000}) + indexChunk(1, {0, 2900});
  MemStream in = over(bytes);
  RMIndexMap s0, s1;
  ASSERT_EQ(1, loadStreamIndexes(in, s0, s1));
  ASSERT_EQ(3u, s0.size());
  EXPECT_EQ(101u, s0[3000].offset) << "the first record for a time is kept";
  ASSERT_EQ(2u, s1.size());
  EXPECT_EQ(101u, s1[2900].offset);

  // A record count that runs past the item is a failed read, not zeros.
  std::string cut = indexChunk(0, {0, 3000}).substr(0, 20 + 14);
  MemStream c = over(cut);
  EXPECT_EQ(-1, loadStreamIndexes(c, s0, s1));
}

TEST(RMPacket, InterleavedHeader) {
  std::string bad = "#\x01\x00\x10";
  MemStream b = over(bad);
  RdtPacketState state;
  EXPECT_EQ(0, readInterleavedHeader(b, state));
  std::string good = std::string("$\x01\x01\x02", 4);
  MemStream g = over(good);
  EXPECT_EQ(4, readInterleavedHeader(g, state));
  EXPECT_EQ(1, state.channel);
  EXPECT_EQ(0x102, state.frameLength);
}

TEST(RMPacket, RdtHeaderForms) {
  const std::string ts = std::string("\x00\x00\x0B\xB8", 4);  // 3000 ms
  struct Case {
    const char* what;
    std::string bytes;
    int frame;
    int result;
    int rmPacketLength;
    int payloadLength;
    int stream;
    int rmFlags;
  };
  const Case cases[] = {
      {"stream 0 key frame", std::string("\x40\x00\x05\x00", 4) + ts + "xx", 110, 1, 112, 100, 0, 2},
      {"stream 1, odd rule", std::string("\x42\x00\x05\x01", 4) + ts + "xx", 110, 1, 112, 100, 1, 0},
      {"a report that is no data packet", std::string("\x00\xFF\x06\x00", 4), 110, 0, 0, 0, 0, 0},
      {"byte 2 = 9", std::string("\x00\xFF\x09\x42", 4) + std::string("\x00\x05\x00", 3) + ts + "xx", 110, 1,
       109, 97, 1, 2},
      {"the nine-byte form",
       std::string("\x00\xFF\x03\x00", 4) + std::string("\x00\x00\x00\x00\x00\x42\x00\x05\x01", 9) + ts + "xx", 110,
       1, 103, 91, 1, 0},
  };
  for (const Case& c : cases) {
    std::string bytes = c.bytes;
    MemStream in = over(bytes);
    RdtPacketState state;
    state.frameLength = c.frame;
    state.lastTimestamp = 0xFFFFFFFF;
    ASSERT_EQ(c.result, readRdtHeader(state, in)) << c.what;
    if (c.result != 1) continue;
    EXPECT_EQ(c.rmPacketLength, state.rmPacketLength) << c.what;
    EXPECT_EQ(c.payloadLength, state.packetLength) << c.what;
    EXPECT_EQ(c.stream, state.stream) << c.what;
    EXPECT_EQ(c.rmFlags, state.rmFlags) << c.what;
    EXPECT_EQ(ts, std::string(reinterpret_cast<char*>(&state.timestamp), 4)) << c.what << ": kept as on the wire";
    EXPECT_TRUE(in.eof()) << c.what;
  }

  // The same time and stream as the last packet: a frame's continuation.
  std::string bytes = std::string("\x40\x00\x05\x00", 4) + ts + "xx";
  MemStream in = over(bytes);
  RdtPacketState state;
  state.frameLength = 20;
  std::memcpy(&state.lastTimestamp, ts.data(), 4);
  state.lastStream = 0;
  ASSERT_EQ(1, readRdtHeader(state, in));
  EXPECT_EQ(0, state.rmFlags);
}

TEST(RMPacket, RdtPayloadBounds) {
  std::unique_ptr<RdtPacketState> state(new RdtPacketState);
  std::string bytes(20000, 'q');
  const int cases[][2] = {{5, 5}, {kRMPayloadSize, kRMPayloadSize}, {kRMPayloadSize + 1, -1}, {-3, -1}};
  for (const auto& c : cases) {
    MemStream in = over(bytes);
    state->packetLength = c[0];
    EXPECT_EQ(c[1], readRdtPayload(*state, in)) << c[0];
  }
}

// One media packet through convertToRdt: result and, when written, the bytes.
struct Converted {
  int result;
  std::string out;
};

Converted convert(RdtPacketState& state, const std::string& packetBytes, uint32_t earliest, bool& seeked,
                  uint32_t windowBase) {
  ACE_Message_Block in(packetBytes.size());
  in.copy(packetBytes.data(), packetBytes.size());
  ACE_Message_Block out(16);
  int r = convertToRdt(state, &in, &out, earliest, seeked, windowBase);
  return {r, std::string(out.rd_ptr(), out.length())};
}

TEST(RMPacket, ConvertToRdtWritesTheFrameLayout) {
  std::unique_ptr<RdtPacketState> state(new RdtPacketState);
  bool seeked = false;
  state->stream0Sequence = 0x0102;
  Converted c = convert(*state, packet(0, 0, 0x0A0B0C0D, 0, "PAYLOAD"), 0, seeked, 0);
  ASSERT_EQ(1, c.result);
  EXPECT_EQ(std::string("$\x00\x00\x11", 4) + std::string("\x40\x01\x02\x01\x0A\x0B\x0C\x0D\x00\x00", 10) + "PAYLOAD",
            c.out);
  EXPECT_EQ(0x0103, state->stream0Sequence);

  c = convert(*state, packet(0, 1, 0x0A0B0C0E, 2, "K"), 0, seeked, 0);
  ASSERT_EQ(1, c.result);
  EXPECT_EQ(std::string("$\x00\x00\x0B", 4) + std::string("\x42\x00\x00\x00\x0A\x0B\x0C\x0E\x00\x00", 10) + "K",
            c.out);
  EXPECT_EQ(1, state->lastStream);
  EXPECT_EQ(0x0A0B0C0Eu, state->lastTimestamp);
}

TEST(RMPacket, ConvertToRdtSequenceWraps) {
  std::unique_ptr<RdtPacketState> state(new RdtPacketState);
  bool seeked = false;
  state->stream1Sequence = 65279;
  std::vector<int> seen;
  for (int i = 0; i < 3; ++i) {
    Converted c = convert(*state, packet(0, 1, 100, 2, "a"), 0, seeked, 0);
    ASSERT_EQ(1, c.result);
    seen.push_back((static_cast<unsigned char>(c.out[5]) << 8) | static_cast<unsigned char>(c.out[6]));
  }
  EXPECT_EQ((std::vector<int>{65279, 0, 1}), seen);
  EXPECT_EQ(0, state->stream0Sequence);
}

TEST(RMPacket, ConvertToRdtAfterASeek) {
  const uint32_t seek = 10000;
  {
    // The first stream-1 packet after the seek takes rule 0 and ends the seek;
    // a stream-0 packet before it keeps its own rule.
    std::unique_ptr<RdtPacketState> state(new RdtPacketState);
    bool seeked = true;
    Converted c = convert(*state, packet(0, 0, seek + 10, 0, "v"), seek, seeked, seek);
    ASSERT_EQ(1, c.result);
    EXPECT_EQ(1, c.out[7]);
    EXPECT_TRUE(seeked);
    c = convert(*state, packet(0, 1, seek + 20, 0, "a"), seek, seeked, seek);
    ASSERT_EQ(1, c.result);
    EXPECT_EQ(0, c.out[7]);
    EXPECT_FALSE(seeked);
    c = convert(*state, packet(0, 1, seek + 30, 0, "a"), seek, seeked, seek);
    EXPECT_EQ(1, c.out[7]);
  }
  struct Case {
    uint32_t time;
    uint32_t earliest;
    int result;
    bool written;
  };
  const Case cases[] = {
      {seek - 1, seek, 1, false},       // before the earliest time: nothing, no error
      {seek - 4001, 0, 0, false},      // more than 4 s before the seek time
      {seek - 4000, 0, 1, true},
      {seek + 4000, seek, 1, true},
      {seek + 4001, seek, 0, false},   // more than 4 s after it
  };
  for (const Case& c : cases) {
    std::unique_ptr<RdtPacketState> state(new RdtPacketState);
    bool seeked = true;
    Converted r = convert(*state, packet(0, 0, c.time, 2, "v"), c.earliest, seeked, seek);
    EXPECT_EQ(c.result, r.result) << c.time;
    EXPECT_EQ(c.written, !r.out.empty()) << c.time;
  }
}

TEST(RMPacket, ConvertToRdtNewWindow) {
  // A new window base drops a packet well past it while the stream is still
  // close to where it was.
  std::unique_ptr<RdtPacketState> state(new RdtPacketState);
  bool seeked = false;
  ASSERT_EQ(1, convert(*state, packet(0, 0, 20000, 2, "v"), 0, seeked, 1000).result);
  EXPECT_EQ(0, convert(*state, packet(0, 0, 21000, 2, "v"), 0, seeked, 2000).result);
  EXPECT_EQ(1, convert(*state, packet(0, 0, 21000, 2, "v"), 0, seeked, 1000).result) << "same window";
  EXPECT_EQ(1, convert(*state, packet(0, 0, 5000, 2, "v"), 0, seeked, 2000).result) << "within 4 s of it";
}

TEST(RMPacket, ConvertToRdtRefusesBrokenPackets) {
  std::unique_ptr<RdtPacketState> state(new RdtPacketState);
  bool seeked = false;
  std::string cut = packet(0, 0, 5, 2, "0123456789").substr(0, 15);
  std::string shortLength = be16(0) + be16(8) + be16(0) + be32(5) + be8(0) + be8(2);
  const std::string cases[] = {packet(1, 0, 5, 2, "x"), cut, shortLength, std::string("\x00", 1)};
  for (const std::string& c : cases) EXPECT_EQ(-1, convert(*state, c, 0, seeked, 0).result);
}

}  // namespace
