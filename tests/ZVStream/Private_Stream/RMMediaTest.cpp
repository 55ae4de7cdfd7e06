// The RealMedia readers over the av30.rm fixture, with ffprobe as the oracle.
#include "Private_Stream/MemStream.h"
#include "Private_Stream/RMHeaderInfo.h"
#include "Private_Stream/RMPacket.h"
#include "common/CommandOutput.h"

#include <ace/Message_Block.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <vector>

using namespace P2P::P2PStream;

namespace {

const std::string kFile = std::string(ZV_TEST_SOURCE_DIR) + "/fixtures/media/av30.rm";

// "key=value" lines of ffprobe's default output, one map per [SECTION].
std::vector<std::map<std::string, std::string>> sections(const std::string& text) {
  std::vector<std::map<std::string, std::string>> out;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    // A closing line such as [/STREAM] is passed over, so one section gives one map. Lines before
    // the first opening line are dropped.
    if (line.size() > 1 && line[0] == '[' && line[1] != '/') out.emplace_back();
    // Split at the first '=', so a value that contains another one stays whole.
    size_t eq = line.find('=');
    if (eq != std::string::npos && !out.empty()) out.back()[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return out;
}

std::string slurp() {
  std::ifstream in(kFile, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// offset is the position in the file of the packet's 12-byte header, not of its payload. The index
// records are compared with it directly, ffprobe's positions with offset + 12.
struct Packet {
  int offset;
  RMPacketHeader head;
};

// Rounds instead of truncating, because a product such as 30.023 * 1000 may land just below the
// whole number. Text that is not a number makes stod throw.
uint32_t ms(const std::string& seconds) { return static_cast<uint32_t>(std::lround(std::stod(seconds) * 1000)); }

class RMMedia : public ::testing::Test {
 protected:
  // Reads the header first, since it tells where the packets start and how many there are, then
  // walks them in file order. A failed ASSERT here keeps the test body from running, so the tests
  // can rely on a complete packets_.
  void SetUp() override {
    bytes_ = slurp();
    // A file that cannot be opened gives an empty string; this stops the test before the address
    // of its first byte is taken.
    ASSERT_GT(bytes_.size(), 100000u);
    MemStream in(&bytes_[0], static_cast<int>(bytes_.size()));
    ASSERT_EQ(1, info_.readHeader(in));
    // The packets follow the DATA chunk's 18-byte head.
    int at = static_cast<int>(info_.m_dataOffset) + 18;
    std::unique_ptr<char[]> payload(new char[kRMPayloadSize]);
    for (uint32_t i = 0; i < info_.m_dataPacketCount; ++i) {
      MemStream s(&bytes_[at], static_cast<int>(bytes_.size()) - at);
      Packet p{at, RMPacketHeader()};
      ASSERT_EQ(12, readPacketHeader(s, p.head)) << at;
      // The length in the header counts the header itself, so a packet of length 652 has 640 bytes
      // of payload and the next one starts 652 bytes on. The payload buffer is reused and its
      // content is not kept.
      ASSERT_EQ(p.head.length - 12, readPacketPayload(s, p.head, payload.get())) << at;
      packets_.push_back(p);
      at += p.head.length;
    }
  }

  std::string bytes_;
  RMHeaderInfo info_;
  std::vector<Packet> packets_;
};

TEST_F(RMMedia, HeaderAgreesWithFfprobe) {
  auto probe = sections(zvtest::commandOutput("ffprobe -v error -show_streams -show_format '" + kFile + "'"));
  ASSERT_EQ(3u, probe.size()) << "two streams and the format";
  // The sections are indexed by position: the streams come first, in index order, and the format
  // last.
  const auto& format = probe[2];
  EXPECT_EQ(std::to_string(info_.m_streamCount), format.at("nb_streams"));
  EXPECT_EQ(ms(format.at("duration")), info_.m_duration);
  ASSERT_EQ(2u, info_.m_mediaProperties.size());
  for (int i = 0; i < 2; ++i) {
    const auto& s = probe[i];
    const RMMediaProperties& m = *info_.m_mediaProperties.at(i);
    EXPECT_EQ(s.at("index"), std::to_string(m.m_streamNumber));
    EXPECT_EQ(s.at("bit_rate"), std::to_string(m.m_avgBitRate)) << i;
    EXPECT_EQ(ms(s.at("duration")), m.m_duration) << i;
  }
  ASSERT_NE(nullptr, info_.m_audio);
  ASSERT_NE(nullptr, info_.m_video);
  EXPECT_EQ("audio", probe[info_.m_audio->m_streamNumber].at("codec_type"));
  EXPECT_EQ("video", probe[info_.m_video->m_streamNumber].at("codec_type"));

  // The walk of count - 2 chunks met DATA, and the index offset is the first
  // appended index chunk.
  EXPECT_EQ(info_.m_packetCount, info_.m_dataPacketCount);
  EXPECT_EQ(20, info_.m_dataHeadSize);
  // Checked before substr, which throws when its start lies past the end.
  ASSERT_LT(info_.m_indexOffset + 4, bytes_.size());
  EXPECT_EQ("INDX", bytes_.substr(info_.m_indexOffset, 4));
}

TEST_F(RMMedia, PacketsAgreeWithFfprobe) {
  auto probe = sections(zvtest::commandOutput("ffprobe -v error -show_packets '" + kFile + "'"));
  ASSERT_EQ(packets_.size(), probe.size());
  // Audio frames come one to a packet: ffprobe's packet is our payload.
  uint32_t largest = 0;
  uint64_t audioBytes = 0;
  size_t audio = 0, k = 0;
  std::map<int, Packet> byPayloadPos;
  for (const Packet& p : packets_) {
    // Taken over both streams, because m_maxPacketSize describes the whole file. It counts
    // payload, without the 12-byte header.
    largest = std::max<uint32_t>(largest, p.head.length - 12u);
    byPayloadPos[p.offset + 12] = p;
  }
  for (const auto& f : probe) {
    // Video packets are not compared one by one; they count only towards the total and the largest
    // size.
    if (f.at("stream_index") != std::to_string(info_.m_audio->m_streamNumber)) continue;
    ++k;
    auto it = byPayloadPos.find(std::stoi(f.at("pos")));
    ASSERT_NE(byPayloadPos.end(), it) << f.at("pos");
    EXPECT_EQ(std::stoi(f.at("size")), it->second.head.length - 12);
    EXPECT_EQ(std::stoul(f.at("pts")), it->second.head.timestamp);
    EXPECT_EQ(info_.m_audio->m_streamNumber, it->second.head.stream);
    audioBytes += it->second.head.length - 12u;
    ++audio;
  }
  // Also keeps the division below from dividing by zero. That division drops the remainder, as the
  // stored average is a whole number.
  ASSERT_GT(audio, 100u);
  EXPECT_EQ(info_.m_audio->m_avgPacketSize, audioBytes / audio);
  EXPECT_EQ(info_.m_maxPacketSize, largest);
  EXPECT_EQ(k, audio);
}

TEST_F(RMMedia, IndexesHoldTheKeyFrameTimes) {
  // The order of the redirections matters: stderr is sent to the captured output first, then
  // stdout is thrown away, so just the error messages come back. Swapped, both would be lost.
  EXPECT_EQ("", zvtest::commandOutput("ffprobe -v error -show_packets '" + kFile + "' 2>&1 >/dev/null")) << "ffprobe reads it";
  auto probe = sections(zvtest::commandOutput("ffprobe -v error -show_packets '" + kFile + "'"));
  std::set<uint32_t> keys[2];
  for (const auto& f : probe)
    if (f.at("flags").find('K') != std::string::npos) keys[std::stoi(f.at("stream_index"))].insert(std::stoul(f.at("pts")));
  // Fixes the count, so that two empty sets cannot pass as equal further down.
  ASSERT_EQ(10u, keys[0].size()) << "a video key frame every 3 s";

  // Starts at the first INDX chunk; the one call fills the maps of both streams.
  MemStream in(&bytes_[info_.m_indexOffset], static_cast<int>(bytes_.size() - info_.m_indexOffset));
  RMIndexMap s0, s1;
  ASSERT_EQ(1, loadStreamIndexes(in, s0, s1));
  for (int stream = 0; stream < 2; ++stream) {
    std::set<uint32_t> times;
    for (const auto& r : stream == 0 ? s0 : s1) {
      times.insert(r.first);
      // Each record leads to its packet.
      bool found = false;
      for (const Packet& p : packets_)
        if (static_cast<uint32_t>(p.offset) == r.second.offset) {
          found = true;
          EXPECT_EQ(r.first, p.head.timestamp);
          EXPECT_EQ(stream, p.head.stream);
        }
      EXPECT_TRUE(found) << r.second.offset;
    }
    // Comparing the sets catches errors both ways: a key frame without a record and a record
    // without a key frame.
    EXPECT_EQ(keys[stream], times) << stream;
  }
}

TEST_F(RMMedia, SdpOfTheFile) {
  // The whole file goes in, not just its header, so buildSdp has to find the end of the header by
  // itself.
  ACE_Message_Block header(bytes_.size());
  header.copy(bytes_.data(), bytes_.size());
  ACE_Message_Block sdp(1024);
  RMHeaderInfo info;
  ASSERT_EQ(1, info.buildSdp(&header, &sdp));
  std::string text(sdp.rd_ptr(), sdp.length());
  const char* lines[] = {"m=audio 0 RTP/AVP 101\r\nb=AS:64\r\na=control:streamid=1\r\na=range:npt=0-30.023000\r\n",
                         "a=rtpmap:101 x-pn-realaudio/1000\r\n",
                         "m=video 0 RTP/AVP 101\r\nb=AS:100\r\na=control:streamid=0\r\na=range:npt=0-30.000000\r\n",
                         "a=mimetype:string;\"video/x-pn-realvideo\"\r\n"};
  for (const char* l : lines) EXPECT_NE(std::string::npos, text.find(l)) << l;
  // Compares the full text, so a change to the SDP format has to reach the tool as well.
  EXPECT_EQ(text, zvtest::commandOutput(std::string(ZV_RMSDP) + " '" + kFile + "'")) << "the rmsdp tool prints the same";
}

}  // namespace
