// The ASF readers over the media fixtures, with ffprobe as the oracle, and
// the asfcut tool's cut played back by ffmpeg.
#include "Private_Stream/ASFFile.h"
#include "Private_Stream/ASFPacket.h"
#include "Private_Stream/MemStream.h"

#include "platform/Utf.h"
#include "common/CommandOutput.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

using namespace P2P::P2PStream;

namespace {

// Compares the project's ASF readers with what ffprobe reports for the same media files. A Fixture
// loads a file twice, as raw bytes for packet access and through ASFFile for the header, and the
// tests locate packets from the header's numbers. ffprobe's text becomes key=value maps, whose
// frame positions and times are matched against payload heads parsed from the packets. The last
// test runs the cutting tool as a separate process and lets ffprobe and ffmpeg judge its output.
const std::string kMedia = std::string(ZV_TEST_SOURCE_DIR) + "/fixtures/media/";

// ffprobe's compact lines as key=value maps.
std::vector<std::map<std::string, std::string>> records(const std::string& text) {
  std::vector<std::map<std::string, std::string>> out;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::map<std::string, std::string> r;
    std::istringstream fields(line);
    std::string field;
    while (std::getline(fields, field, '|')) {
      // Splits at the first '=', so a value may contain more of them. Fields without one, such as
      // the section name that opens a compact line, are dropped.
      size_t eq = field.find('=');
      if (eq != std::string::npos) r[field.substr(0, eq)] = field.substr(eq + 1);
    }
    // A line that gave no pairs adds no record, so the record counts in the tests are counts of
    // real entries.
    if (!r.empty()) out.push_back(r);
  }
  return out;
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Ties a media file's bytes to its parsed header. Check ok before using the packet accessors,
// since the start and size of packets come from that header.
struct Fixture {
  explicit Fixture(const std::string& name) : path(kMedia + name), bytes(slurp(path)) {
    std::wstring wide = zv::platform::fromUtf8(path);
    file.reset(new ASFFile(wide.c_str()));
    ok = file->readasfmeta() == 1;
  }
  const ASFMetaData& meta() const { return file->m_asfmeta; }
  uint64_t dataStart() const { return file->getmetalen(); }
  uint32_t packetSize() const { return meta().m_maxPacketSize; }
  // There is no range check here: i must be below m_dataPacketsCount. The pointer is into bytes,
  // so it lasts as long as the Fixture and its string are left unchanged.
  char* packet(uint64_t i) { return &bytes[dataStart() + i * packetSize()]; }

  // Must stay declared before bytes: members are initialised in declaration order, and bytes is
  // read from path.
  std::string path;
  std::string bytes;
  std::unique_ptr<ASFFile> file;
  bool ok = false;
};

// The payload heads of one packet, with stream numbers and offsets.
struct PayloadHead {
  int stream;
  int keyFrame;
  uint32_t offset;
  uint32_t presentationTime;
};

// Returns an empty list when the packet does not parse. Multiple payloads need two passes, because
// the stream number and offset come from the single-payload reader and the presentation times from
// the multiple-payload reader; the two are joined by index.
std::vector<PayloadHead> payloadHeads(char* packet, int size) {
  std::vector<PayloadHead> out;
  MemStream s(packet, size);
  ASFCorrection correction;
  ASFPayload info;
  if (correction.read(s) == -1 || info.read(s) == -1) return out;
  if (info.m_multiplePayloads) {
    // Walk the payloads one at a time to see each one's stream number.
    MemStream probe(packet, size);
    // The three length types come from the packet's own head and decide how wide the fields of
    // every payload are, so both readers must be given the same ones.
    ASFMultiplePayloadsData data(info.m_mediaObjectLenType, info.m_offsetLenType, info.m_replicatedLenType);
    MemStream whole = s;
    if (data.read(whole) == -1) return out;
    // The stream numbers: re-read the heads with the single reader after the flags byte.
    MemStream heads = s;
    unsigned char flags = 0;
    // The byte with the payload count and length type comes before the first payload. data has
    // already decoded it, so here it is just stepped over.
    heads.readChar(flags);
    for (int i = 0; i < data.m_numberOfPayloads; ++i) {
      ASFSinglePayloadData one(info.m_mediaObjectLenType, info.m_offsetLenType, info.m_replicatedLenType);
      // Returns a fresh empty list, so the heads gathered before the failure are not taken for the
      // whole packet.
      if (one.read(heads) == -1) return {};
      uint32_t length = 0;
      // In a multiple-payload packet a length field stands between the payload's head and its
      // data. It must be read and the data skipped for the next round to begin at a payload head.
      one.readLenType(heads, data.m_payloadLenType, length);
      heads.skip(static_cast<int>(length));
      out.push_back({one.m_streamNumber, one.m_keyFrame, one.m_offset, data.m_presentationTime[i]});
    }
  } else {
    ASFSinglePayloadData one(info.m_mediaObjectLenType, info.m_offsetLenType, info.m_replicatedLenType);
    if (one.read(s) == -1) return out;
    out.push_back({one.m_streamNumber, one.m_keyFrame, one.m_offset, one.m_presentationTime});
  }
  return out;
}

TEST(ASFMedia, EveryPacketParses) {
  for (const char* name : {"av30.asf", "a30.asf"}) {
    Fixture f(name);
    ASSERT_TRUE(f.ok) << name;
    ASSERT_GT(f.packetSize(), 0u);
    // The packets must fill the Data Object exactly up to the index. This also keeps the packet
    // offsets used in the loop within the data that the header describes.
    ASSERT_EQ(f.dataStart() + f.meta().m_dataPacketsCount * f.packetSize(), f.meta().m_indexPosition) << name;
    for (uint64_t i = 0; i < f.meta().m_dataPacketsCount; ++i) {
      MemStream s(f.packet(i), static_cast<int>(f.packetSize()));
      ASFSingleDataPacket p;
      ASSERT_EQ(1, p.read(s)) << name << " packet " << i;
      EXPECT_LE(p.m_consumed, static_cast<int>(f.packetSize()));
    }
  }
}

TEST(ASFMedia, HeaderAgreesWithFfprobe) {
  Fixture f("av30.asf");
  ASSERT_TRUE(f.ok);
  auto streams = records(zvtest::commandOutput("ffprobe -v error -of compact -show_streams '" + f.path + "'"));
  auto format = records(zvtest::commandOutput("ffprobe -v error -of compact -show_format '" + f.path + "'"));
  ASSERT_EQ(2u, streams.size());
  ASSERT_EQ(1u, format.size());
  // ffprobe gives the duration without the preroll.
  double duration = std::stod(format[0]["duration"]);
  // The play duration is in 100 ns units and the preroll in milliseconds, so both are turned into
  // seconds first. A play duration of 331000000 with a preroll of 3100 would give 33.1 - 3.1 = 30
  // s.
  EXPECT_NEAR(duration, f.meta().m_playDuration / 1e7 - f.meta().m_preroll / 1000.0, 0.05);
  EXPECT_NEAR(duration, f.meta().m_sendDuration / 1e7, 0.5);
  // ffmpeg writes no Stream Bitrate Properties (ffprobe's stream bit rates
  // come from the codecs): a header without bit-rate records gives none.
  EXPECT_EQ(0, f.meta().m_bitrateRecords);
  EXPECT_EQ(0u, f.meta().m_totalBitrate);
  EXPECT_EQ(f.bytes.size(), f.meta().m_fileSize);
  EXPECT_FALSE(f.meta().m_broadcast);
  // Every frame's packet position is a whole number of our packets after the head.
  auto frames = records(zvtest::commandOutput("ffprobe -v error -of compact -show_entries frame=stream_index,key_frame,pts_time,pkt_pos '" +
                            f.path + "'"));
  ASSERT_GT(frames.size(), 300u);
  for (auto& fr : frames) EXPECT_EQ(0u, (std::stoull(fr["pkt_pos"]) - f.dataStart()) % f.packetSize());
}

TEST(ASFMedia, FramesStartInPayloadsAtTheirTimes) {
  Fixture f("av30.asf");
  ASSERT_TRUE(f.ok);
  auto frames = records(zvtest::commandOutput("ffprobe -v error -of compact -show_entries frame=stream_index,key_frame,pts_time,pkt_pos '" +
                            f.path + "'"));
  ASSERT_GT(frames.size(), 300u);
  std::set<uint64_t> keyStarts;
  for (auto& fr : frames) {
    // Turns a byte position into a packet index: with a head of 1000 bytes and packets of 500,
    // position 2500 is packet 3.
    uint64_t index = (std::stoull(fr["pkt_pos"]) - f.dataStart()) / f.packetSize();
    int stream = std::stoi(fr["stream_index"]) + 1;  // audio is ASF stream 1, video 2
    // Rounded rather than truncated, because a decimal time such as 1.001 may be held as slightly
    // less and would lose a millisecond.
    long ms = std::lround(std::stod(fr["pts_time"]) * 1000);
    auto heads = payloadHeads(f.packet(index), static_cast<int>(f.packetSize()));
    bool found = false;
    // A frame matches a payload of its stream with offset 0, where a media object begins, and with
    // the same time once the preroll is taken off. The times are made signed before subtracting,
    // so one below the preroll does not wrap around.
    for (const PayloadHead& h : heads)
      found |= h.stream == stream && h.offset == 0 &&
               static_cast<long>(h.presentationTime) - static_cast<long>(f.meta().m_preroll) == ms;
    EXPECT_TRUE(found) << "stream " << stream << " frame at " << ms << " ms in packet " << index;
    if (stream == 2 && fr["key_frame"] == "1") keyStarts.insert(index);
  }
  std::set<uint64_t> flagged;
  for (uint64_t i = 0; i < f.meta().m_dataPacketsCount; ++i) {
    MemStream s(f.packet(i), static_cast<int>(f.packetSize()));
    ASFSingleDataPacket p;
    ASSERT_EQ(1, p.read(s));
    if (p.m_keyFrame) flagged.insert(i);
  }
  EXPECT_EQ(10u, keyStarts.size());
  // Equal sets check both directions: no packet where a video key frame starts lacks the flag, and
  // no other packet has it.
  EXPECT_EQ(keyStarts, flagged);
}

class ASFMediaCut : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/zvasfmediaXXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    dir_ = dir;
  }
  void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }
  std::string dir_;
};

TEST_F(ASFMediaCut, CutPlaysForTheRange) {
  std::string out = dir_ + "/c.asf";
  // Starts as a failure value, so a status that was not filled in cannot pass for success.
  int status = -1;
  zvtest::commandOutput(std::string(ZV_ASFCUT) + " '" + kMedia + "av30.asf' '" + out + "' 5 15", &status);
  ASSERT_EQ(0, status);
  std::string cut = slurp(out);
  std::wstring wide = zv::platform::fromUtf8(out);
  ASFFile file(wide.c_str());
  ASSERT_EQ(1, file.readasfmeta());
  ASSERT_GT(file.m_asfmeta.m_dataPacketsCount, 0u);
  MemStream first(&cut[file.getmetalen()], static_cast<int>(file.m_asfmeta.m_maxPacketSize));
  ASFSingleDataPacket p;
  ASSERT_EQ(1, p.read(first));
  EXPECT_EQ(1, p.m_keyFrame);
  EXPECT_EQ(0u, p.m_sendTime);
  double duration = std::stod(zvtest::commandOutput("ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 '" + out + "'"));
  // The cut begins at a key frame, not exactly at 5 s, so the length may differ from 10 s by up to
  // a second.
  EXPECT_NEAR(10.0, duration, 1.0);
  // Decodes the whole cut and throws the frames away. Errors are sent to standard output, so an
  // empty string means that ffmpeg reported none.
  EXPECT_EQ("", zvtest::commandOutput("ffmpeg -nostdin -v error -i '" + out + "' -f null - 2>&1"));
  EXPECT_FALSE(access((out + ".tmp").c_str(), F_OK) == 0);

  // A start after the end must give exit status 1 and no output file.
  zvtest::commandOutput(std::string(ZV_ASFCUT) + " '" + kMedia + "av30.asf' '" + dir_ + "/d.asf' 15 5", &status);
  EXPECT_EQ(1, status);
  EXPECT_NE(0, access((dir_ + "/d.asf").c_str(), F_OK));
}

}  // namespace
