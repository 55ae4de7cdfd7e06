// Cutting a time range of an ASF file into a small on-demand file, over a
// generated file: 30 packets a second apart, key-frame packets at 0, 10 and 20 s.
#include "Private_Stream/ASFFile.h"

#include "Private_Stream/ASFPacket.h"
#include "common/AsfBuilder.h"
#include "common/LogCapture.h"
#include "platform/Utf.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace P2P::P2PStream;
using namespace zvtest::asf;

namespace {

// Writes a generated ASF file into a temporary directory, cuts it with start and end given in
// seconds, and parses the result again with the header and packet readers. The fixture owns the
// directory, so the input, the output and the .tmp file beside the output all disappear after a
// test. Refused cuts are checked by return value and by the absence of both output files. The head
// checks feed short or damaged beginnings to readasfmeta and tell the reasons apart by the
// captured log text.
const size_t kPacket = 400;

// Durations are in 100 ns units, so 300000000 is 30 s, while the times inside packets are in
// milliseconds. The play duration is longer by the 3 s preroll. corruptPacket is the index of the
// packet to damage; -1 matches none.
std::string asfFile(uint64_t sendDuration, uint32_t packetSize, int corruptPacket = -1) {
  FileProps p;
  p.packets = 30;
  p.sendDuration = sendDuration;
  p.playDuration = sendDuration + 30000000;
  p.preroll = 3000;
  // This size goes into the header alone; the packets below are kPacket bytes long whatever it
  // says, which lets a case declare a packet size of 0.
  p.minPacket = p.maxPacket = packetSize;
  std::string objects = fileProperties(p) + streamProperties(kASFAudioMedia, 1) + streamProperties(kASFVideoMedia, 2);
  std::string out = header(objects, 3) + dataObjectHead(50 + 30 * kPacket, 30);
  for (int i = 0; i < 30; ++i) {
    Payload audio, video, more;
    audio.presentationTime = 3000 + 1000 * i;
    video.stream = 2;
    video.keyFrame = i % 10 == 0;
    video.presentationTime = 3000 + 1000 * i + 50;
    more.presentationTime = 3000 + 1000 * i + 500;
    std::vector<Payload> payloads = {audio, video};
    // Key-frame packets carry exactly two payloads and the others three, because the packet reader
    // flags a key frame just in packets of two.
    if (i % 10 != 0) payloads.push_back(more);
    if (i == corruptPacket) payloads[0].length = 20000;  // refused by the payload reader
    std::string packetBytes = packet(payloads, true, 1000 * i, 1000, kPacket);
    // Brings a packet back to its fixed size, so that packet i starts at i * kPacket even when the
    // damaged one was built around a 20000-byte payload.
    packetBytes.resize(kPacket, '\0');
    out += packetBytes;
  }
  // The file ends with an index object that is nothing but its 24-byte head.
  return out + guid(kASFSimpleIndexObject) + le64(24);
}

class ASFFileCut : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so the template must be a writable array and not
    // a pointer to a literal.
    char dir[] = "/tmp/zvasfcutXXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    dir_ = dir;
  }
  void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }
  std::wstring write(const std::string& name, const std::string& bytes) {
    // The temporary stream is destroyed at the end of this statement, so the bytes are in the file
    // before the path is returned. Opening it also truncates an earlier file of that name, which
    // the case loops rely on.
    std::ofstream(dir_ + "/" + name, std::ios::binary) << bytes;
    return zv::platform::fromUtf8(dir_ + "/" + name);
  }
  std::wstring path(const std::string& name) { return zv::platform::fromUtf8(dir_ + "/" + name); }
  bool exists(const std::string& name) { return access((dir_ + "/" + name).c_str(), F_OK) == 0; }
  std::string read(const std::string& name) {
    std::ifstream in(dir_ + "/" + name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  std::string dir_;
};

TEST_F(ASFFileCut, StartsAtAKeyFrameWithTimesFromZero) {
  std::wstring in = write("in.asf", asfFile(300000000, kPacket));
  // A longer file of the same name, left by someone before: written over.
  write("out.asf.tmp", std::string(100000, 'j'));
  write("out.asf", "old");
  ASFFile file(in.c_str());
  ASSERT_EQ(1, file.cutintosmallfile(path("out.asf").c_str(), 5, 15));
  EXPECT_FALSE(exists("out.asf.tmp"));
  std::string out = read("out.asf");
  // The head length of the source also locates the packets in the cut, so this test requires the
  // cut to keep the head's size.
  int head = file.getmetalen();
  // Packets 10 to 15: the first key-frame packet at or after 5 s, up to 15 s.
  ASSERT_EQ(head + 6 * kPacket + 62, out.size());
  EXPECT_EQ(guid(kASFSimpleIndexObject), out.substr(out.size() - 62, 16));
  MemStream meta(&out[0], head);
  ASFMetaData vod;
  ASSERT_EQ(1, vod.read(meta));
  EXPECT_EQ(6u, vod.m_dataPacketsCount);
  // Six packets one second apart give 6000 ms, times 10000 for 100 ns units; the play duration
  // below adds the 3000 ms preroll.
  EXPECT_EQ(6000u * 10000, vod.m_sendDuration);
  EXPECT_EQ((3000u + 6000u) * 10000, vod.m_playDuration);
  EXPECT_EQ(out.size(), vod.m_fileSize);
  EXPECT_FALSE(vod.m_broadcast);
  for (int i = 0; i < 6; ++i) {
    MemStream s(&out[head + i * kPacket], kPacket);
    ASFSingleDataPacket p;
    ASSERT_EQ(1, p.read(s));
    EXPECT_EQ(i == 0 ? 1 : 0, p.m_keyFrame);
    EXPECT_EQ(1000u * i, p.m_sendTime);
    // Presentation times less the first send time (10 s).
    EXPECT_EQ(3000 + 1000 * i, p.m_presentationTime[0]);
  }
}

TEST_F(ASFFileCut, RefusedCutsLeaveNoFile) {
  struct Case {
    const char* what;
    uint64_t sendDuration;
    uint32_t packetSize;
    int corrupt;
    uint64_t start, end;
  };
  // The limits are met from just outside: 9999999 is one unit short of a second, and 31 s is past
  // the 30 s of data. The damaged packet 12 lies after the first copied packet, 10, so that cut
  // fails midway and must still leave nothing behind.
  const Case cases[] = {
      {"start at the end", 300000000, kPacket, -1, 15, 15},
      {"start after the end", 300000000, kPacket, -1, 16, 15},
      {"send duration under a second", 9999999, kPacket, -1, 0, 1},
      {"packet size 0", 300000000, 0, -1, 0, 1},
      {"end beyond the data", 300000000, kPacket, -1, 0, 31},
      {"a packet that does not parse", 300000000, kPacket, 12, 5, 15},
  };
  for (const Case& c : cases) {
    std::wstring in = write("in.asf", asfFile(c.sendDuration, c.packetSize, c.corrupt));
    ASFFile file(in.c_str());
    EXPECT_EQ(-1, file.cutintosmallfile(path("out.asf").c_str(), c.start, c.end)) << c.what;
    EXPECT_FALSE(exists("out.asf")) << c.what;
    EXPECT_FALSE(exists("out.asf.tmp")) << c.what;
  }
}

TEST_F(ASFFileCut, HeadChecks) {
  zvtest::LogCapture log;
  struct Case {
    std::string bytes;
    const char* log;
  };
  // Just the object's GUID and its 64-bit size, 2097152, so the length has to be refused from
  // these 24 bytes.
  std::string bigHead = guid(kASFHeaderObject) + le64(2097152);
  FileProps unequal;
  unequal.minPacket = 1500;
  unequal.maxPacket = 1600;
  const Case cases[] = {
      {"short", "read result error ,size is :5"},
      {std::string(40, 'x'), "not asf header"},
      {bigHead, "[ASFFileStream::readmetadata] metadata length is out of range"},
      {header(fileProperties(unequal), 1) + dataObjectHead(50, 0), "read asf m_asfmeta return error"},
  };
  // The log gathers text over all the cases; each expected message is different, so an earlier
  // case cannot satisfy a later one.
  for (const Case& c : cases) {
    std::wstring in = write("h.asf", c.bytes);
    ASFFile file(in.c_str());
    EXPECT_EQ(-1, file.readasfmeta());
    EXPECT_NE(std::string::npos, log.text().find(c.log)) << c.log;
  }
  ASFFile file(L"x");
  // Both literals hold a zero as their second byte, so they differ only beyond the point where a C
  // string would end; the check has to look at the bytes by position.
  EXPECT_EQ(1, file.CheckBegin("\x82\x00\x00"));
  EXPECT_EQ(-1, file.CheckBegin("\x82\x00\x01"));
}

}  // namespace
