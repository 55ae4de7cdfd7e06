// Data packets: payload heads, the key-frame rule and the in-place rewrite
// of times for on-demand play.
#include "Private_Stream/ASFPacket.h"

#include "common/AsfBuilder.h"
#include "common/LogCapture.h"

#include <gtest/gtest.h>

using namespace P2P::P2PStream;
using namespace zvtest::asf;

namespace {

// Describes one payload for the packet builder; the tests combine such payloads into packets,
// parse them and check the flags, counts and times. For the rewrite to on-demand times a packet is
// parsed first, since ModifyToVod needs its replicated data lengths, then rewritten in the same
// buffer and parsed again. The remaining tests cover refused lengths, skipping to the end of a
// packet, and packets cut short at every byte.
Payload payload(int key, int stream, uint32_t offset, uint32_t time) {
  Payload p;
  p.keyFrame = key;
  p.stream = stream;
  p.offset = offset;
  p.presentationTime = time;
  return p;
}

TEST(ASFPacket, KeyFrameRule) {
  struct Case {
    const char* what;
    std::vector<Payload> payloads;
    int flagged;
  };
  // The flag needs a packet of exactly two payloads, one of which starts a key frame (offset 0) of
  // stream 2; its place in the packet does not matter. The other cases break one condition at a
  // time.
  const Case cases[] = {
      {"audio and the start of a video key frame", {payload(0, 1, 0, 900), payload(1, 2, 0, 1000)}, 1},
      {"key-frame start first", {payload(1, 2, 0, 1000), payload(0, 1, 0, 900)}, 1},
      {"three payloads", {payload(0, 1, 0, 900), payload(1, 2, 0, 1000), payload(0, 1, 0, 950)}, 0},
      {"key frame continued", {payload(0, 1, 0, 900), payload(1, 2, 500, 1000)}, 0},
      {"key frame of stream 1", {payload(0, 2, 0, 900), payload(1, 1, 0, 1000)}, 0},
      {"not a key frame", {payload(0, 1, 0, 900), payload(0, 2, 0, 1000)}, 0},
  };
  for (const Case& c : cases) {
    std::string bytes = packet(c.payloads, true, 5000, 100, 400);
    MemStream in = over(bytes);
    ASFSingleDataPacket p;
    ASSERT_EQ(1, p.read(in)) << c.what;
    EXPECT_EQ(c.flagged, p.m_keyFrame) << c.what;
    EXPECT_EQ(static_cast<int>(c.payloads.size()), p.m_numberOfPayloads) << c.what;
    EXPECT_EQ(5000u, p.m_sendTime);
    // The last payload in packet order counts, not the latest time: with the key frame first it is
    // 900, although the other payload has 1000.
    EXPECT_EQ(static_cast<int>(c.payloads.back().presentationTime), p.m_lastPresentationTime);
    EXPECT_EQ(100, p.m_payload.m_duration);
  }
  // A single-payload packet is never flagged, even for a key-frame start.
  std::string single = packet({payload(1, 2, 0, 1000)}, false, 5000, 100, 400);
  MemStream in = over(single);
  ASFSingleDataPacket p;
  ASSERT_EQ(1, p.read(in));
  EXPECT_EQ(0, p.m_keyFrame);
  // A count of 0 means that the packet has no payload count field, not that it is empty; its one
  // payload is reported through the m_last fields.
  EXPECT_EQ(0, p.m_numberOfPayloads);
  EXPECT_EQ(1, p.m_lastKeyFrame);
  EXPECT_EQ(1000, p.m_lastPresentationTime);
}

TEST(ASFPacket, ModifyToVodChangesOnlyTheTimes) {
  struct Case {
    const char* what;
    std::vector<Payload> payloads;
    bool multiple;
  };
  const Case cases[] = {
      {"single", {payload(1, 2, 0, 7000)}, false},
      {"multiple", {payload(0, 1, 0, 6900), payload(1, 2, 0, 7000), payload(0, 1, 30, 7050)}, true},
  };
  for (const Case& c : cases) {
    std::string original = packet(c.payloads, c.multiple, 5000, 100, 400);
    std::string copy = original;
    MemStream in = over(copy);
    ASFSingleDataPacket parsed;
    ASSERT_EQ(1, parsed.read(in));
    // One time per payload in packet order; the single-payload packet uses just the first.
    int times[3] = {11, 22, 33};
    MemStream rewrite = over(copy);
    ASFSingleDataPacket vod;
    // The replicated lengths come from the earlier read of the same bytes, so the packet has to be
    // parsed before it can be rewritten.
    ASSERT_EQ(1, vod.ModifyToVod(rewrite, 77, times, 3, parsed.m_replicatedLen)) << c.what;
    // Send time at byte 5 + 2 (padding length); presentation times 4 bytes
    // into each payload's replicated data.
    std::vector<size_t> changed = {7, 8, 9, 10};
    // The packet head takes 13 bytes, up to and including the duration; a multiple-payload packet
    // has one more byte for the count and length type.
    size_t at = 13 + (c.multiple ? 1 : 0);
    for (size_t i = 0; i < c.payloads.size(); ++i) {
      // Seven bytes of stream, object number, offset and replicated length come first, then a
      // 4-byte object size, then the time. The first payload of a multiple packet starts at 14, so
      // its time is in bytes 25 to 28.
      for (size_t k = 0; k < 4; ++k) changed.push_back(at + 7 + 4 + k);
      at += 1 + 1 + 4 + 1 + 8 + (c.multiple ? 2 : 0) + c.payloads[i].length;
    }
    for (size_t i = 0; i < original.size(); ++i) {
      bool mayChange = std::find(changed.begin(), changed.end(), i) != changed.end();
      // Bytes in the time fields may change but need not, since an old and a new time can share
      // some of them.
      if (!mayChange) EXPECT_EQ(original[i], copy[i]) << c.what << " byte " << i;
    }
    MemStream again = over(copy);
    ASFSingleDataPacket check;
    ASSERT_EQ(1, check.read(again));
    EXPECT_EQ(77u, check.m_sendTime) << c.what;
    if (c.multiple) {
      for (int i = 0; i < 3; ++i) EXPECT_EQ(times[i], check.m_presentationTime[i]) << c.what;
    } else {
      EXPECT_EQ(11, check.m_lastPresentationTime);
    }
  }
}

TEST(ASFPacket, ModifyToVodRefusesMoreTimesThanGiven) {
  std::string bytes = packet({payload(0, 1, 0, 1), payload(0, 1, 0, 2), payload(0, 1, 0, 3)}, true, 9, 1, 400);
  int times[2] = {0, 0};
  int lengths[2] = {8, 8};
  MemStream s = over(bytes);
  ASFSingleDataPacket p;
  // Three payloads against arrays of two: the count passed in is the bound, and the call must fail
  // rather than read past it.
  EXPECT_EQ(-1, p.ModifyToVod(s, 0, times, 2, lengths));
}

TEST(ASFPacket, CompressedPayloadTimes) {
  // A multiple-payload packet whose second payload is compressed: replicated
  // data 1 (the delta), the offset field holding the presentation time.
  std::string bytes = packet({payload(0, 1, 0, 900), payload(0, 2, 0, 0)}, true, 10, 1, 400);
  // Skips the 14 bytes of heads and the first payload's 27 bytes, so the second payload starts at
  // 41.
  size_t second = 14 + (1 + 1 + 4 + 1 + 8 + 2 + 10);
  bytes[second + 2] = static_cast<char>(0xE8);  // offset 1000 = 0x3E8
  bytes[second + 3] = 0x03;
  bytes[second + 6] = 1;     // replicated data length 1
  bytes[second + 7] = 40;    // delta
  bytes.erase(second + 8, 7);  // the rest of the 8 replicated bytes
  // The erased bytes moved the length and data forward; zeros at the end restore the 400-byte
  // packet.
  bytes.resize(400, '\0');
  MemStream s = over(bytes);
  ASFSingleDataPacket p;
  ASSERT_EQ(1, p.read(s));
  EXPECT_EQ(1, p.m_replicatedLen[1]);
  // Reading adds the delta to the time in the offset field: 1000 + 40 = 1040.
  EXPECT_EQ(1000 + 1 * 40, p.m_presentationTime[1]);
  int times[2] = {5, 600};
  MemStream w = over(bytes);
  ASFSingleDataPacket vod;
  ASSERT_EQ(1, vod.ModifyToVod(w, 0, times, 2, p.m_replicatedLen));
  MemStream again = over(bytes);
  ASSERT_EQ(1, p.read(again));
  EXPECT_EQ(5, p.m_presentationTime[0]);
  // The rewrite puts 600 into the offset field and leaves the delta alone, so reading it back
  // gives 640.
  EXPECT_EQ(600 + 40, p.m_presentationTime[1]);
}

TEST(ASFPacket, Refusals) {
  zvtest::LogCapture log;
  // A payload length above 10,000.
  Payload big = payload(0, 1, 0, 1);
  big.length = 10001;
  std::string bytes = packet({big}, true, 1, 1, 0);
  MemStream s = over(bytes);
  ASFSingleDataPacket p;
  EXPECT_EQ(-1, p.read(s));
  EXPECT_NE(std::string::npos, log.text().find("payloadlength out of range:10001"));
  // Replicated data of 20,000 bytes in a single-payload packet.
  std::string single = packet({payload(1, 2, 0, 1)}, false, 1, 1, 400);
  single[4] = 0x5E;  // property flags: replicated data length now 16-bit
  // The replicated length is at byte 19: 13 bytes of packet head, then stream 1, object number 1
  // and offset 4. The one-byte field is replaced by two bytes to agree with the changed flags.
  single.replace(19, 1, le16(20000));
  MemStream t = over(single);
  EXPECT_EQ(-1, p.read(t));
  // 19992 is the 20000 less the 8 bytes of object size and presentation time.
  EXPECT_NE(std::string::npos, log.text().find("m_NumberOfPayloads out of range:19992"));
}

TEST(ASFPacket, DataPacketSkipsToItsEnd) {
  std::string two = packet({payload(0, 1, 0, 1)}, true, 1, 1, 300) + packet({payload(0, 1, 0, 2)}, true, 2, 1, 300);
  MemStream s = over(two);
  ASFDataPacket p(300);
  ASSERT_EQ(1, p.read(s));
  // The payload ends well before byte 300, so the reader has to skip the padding; otherwise the
  // next read would not begin at the second packet.
  EXPECT_EQ(300, s.getPos());
  ASSERT_EQ(1, p.read(s));
  EXPECT_EQ(2u, p.m_payload.m_sendTime);
  // Ten bytes end inside the packet head, so a packet declared this small is refused.
  ASFDataPacket tooSmall(10);
  MemStream t = over(two);
  EXPECT_EQ(-1, tooSmall.read(t));
}

TEST(ASFPacket, TruncatedPacketsEndInsideTheirBlock) {
  std::string whole = packet({payload(0, 1, 0, 900), payload(1, 2, 0, 1000)}, true, 5000, 100, 0);
  for (size_t n = 0; n < whole.size(); ++n) {
    std::string cut = whole.substr(0, n);
    // The prefix of length 0 is passed as a null pointer with size 0, which the reader must accept
    // as an empty block.
    MemStream s(cut.empty() ? nullptr : &cut[0], static_cast<int>(n));
    ASFSingleDataPacket p;
    p.read(s);  // any result; what counts is staying inside the block (ASan)
    EXPECT_LE(s.getPos(), static_cast<int>(n));
  }
}

}  // namespace
