// The Header Object summary and the patch of a recorded live file into an
// on-demand one.
#include "Private_Stream/ASFMetaData.h"

#include "Private_Stream/FileStream.h"
#include "common/AsfBuilder.h"
#include "common/LogCapture.h"
#include "platform/Utf.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>

using namespace P2P::P2PStream;
using namespace zvtest::asf;

namespace {

// Supplies the file properties that the header tests start from: a broadcast file with a 30 s send
// duration, a 3.1 s preroll and 2000-byte packets. The tests wrap such objects in a Header Object,
// read it with ASFMetaData and compare the summary fields, or expect a refusal with a given log
// line. The last test goes the other way: it writes a live recording to disk, has it patched into
// an on-demand file through FileStream, and reads the bytes back to compare.
FileProps props() {
  FileProps p;
  p.fileSize = 123456;
  p.packets = 42;
  p.playDuration = 310000000;
  p.sendDuration = 300000000;
  p.preroll = 3100;
  p.flags = 1;
  p.minPacket = p.maxPacket = 2000;
  p.maxBitrate = 500000;
  return p;
}

// Also reports the number of objects, 4 or 5, because the Header Object states how many objects it
// holds and the two have to agree.
std::string avObjects(const std::string& extension, int* count) {
  std::string o = fileProperties(props()) + streamProperties(kASFAudioMedia, 1) + streamProperties(kASFVideoMedia, 2) +
                  bitrates({{1, 64000}, {2, 300000}});
  *count = 4;
  if (!extension.empty()) {
    o += headerExtension(extension);
    ++*count;
  }
  return o;
}

int readHeader(const std::string& objects, int count, ASFMetaData& meta) {
  // The Data Object's head declares 42 packets of 2000 bytes but none follow, so the summary has
  // to come from the heads alone.
  std::string bytes = header(objects, count) + dataObjectHead(50 + 42 * 2000, 42);
  MemStream s = over(bytes);
  return meta.read(s);
}

TEST(ASFMetaData, SummaryOfAHeader) {
  int count = 0;
  std::unique_ptr<ASFMetaData> meta(new ASFMetaData);
  std::string objects = avObjects("", &count);
  ASSERT_EQ(1, readHeader(objects, count, *meta));
  // 30 is the Header Object's own head: GUID 16, size 8, object count 4 and two reserved bytes.
  EXPECT_EQ(30 + objects.size(), meta->m_headerLength);
  // The index follows the Data Object, whose declared size is 50 + 84000 = 84050 bytes.
  EXPECT_EQ(meta->m_headerLength + 50 + 42 * 2000, meta->m_indexPosition);
  EXPECT_EQ(123456u, meta->m_fileSize);
  EXPECT_EQ(42u, meta->m_dataPacketsCount);
  EXPECT_EQ(300000000u, meta->m_sendDuration);
  EXPECT_EQ(3100u, meta->m_preroll);
  // The flags value is 1: the broadcast bit is set and the seekable bit, 2, is clear.
  EXPECT_TRUE(meta->m_broadcast);
  EXPECT_FALSE(meta->m_seekable);
  EXPECT_EQ(2000u, meta->m_maxPacketSize);
  EXPECT_EQ(500000u, meta->m_maxBitrate);
  EXPECT_EQ(64000u, meta->m_audioBitrate);
  EXPECT_EQ(300000u, meta->m_videoBitrate);
  // The sum of both streams, 64000 + 300000, and not the 500000 given as the maximum bit rate.
  EXPECT_EQ(364000u, meta->m_totalBitrate);
}

TEST(ASFMetaData, ExtendedStreamPropertiesGiveTheBitRates) {
  struct Case {
    const char* what;
    std::string extension;
    int result;
    const char* log;
  };
  // 87 is one byte below the smallest accepted size, 0x58 or 88. In the last case the unknown
  // object is 24 + 6 = 30 bytes long and must be stepped over by its size to reach the stream
  // properties behind it.
  const Case cases[] = {
      {"whole", extStreamProps(88, 1, 70000) + extStreamProps(100, 2, 310000), 1, nullptr},
      {"87 bytes", extStreamProps(87, 1, 70000), -1, "length shorter than 0x58, len:87"},
      {"other object of 19 bytes", guid(kASFDataObject) + le64(19) + "abc", -1, "length shorter than 20, len:19"},
      {"other object skipped", guid(kASFDataObject) + le64(30) + "abcdef" + extStreamProps(88, 2, 1), 1, nullptr},
  };
  for (const Case& c : cases) {
    zvtest::LogCapture log;
    int count = 0;
    std::unique_ptr<ASFMetaData> meta(new ASFMetaData);
    std::string objects = avObjects(c.extension, &count);
    EXPECT_EQ(c.result, readHeader(objects, count, *meta)) << c.what;
    if (c.log) EXPECT_NE(std::string::npos, log.text().find(c.log)) << c.what;
  }
  int count = 0;
  std::unique_ptr<ASFMetaData> meta(new ASFMetaData);
  std::string objects = avObjects(cases[0].extension, &count);
  ASSERT_EQ(1, readHeader(objects, count, *meta));
  // The header also has bit-rate records of 64000 and 300000; the values from the extension take
  // their place.
  EXPECT_EQ(70000u, meta->m_audioBitrate);
  EXPECT_EQ(310000u, meta->m_videoBitrate);
}

TEST(ASFMetaData, UnequalPacketSizesAreRefused) {
  zvtest::LogCapture log;
  FileProps p = props();
  p.minPacket = 1500;
  p.maxPacket = 1600;
  std::unique_ptr<ASFMetaData> meta(new ASFMetaData);
  EXPECT_EQ(-1, readHeader(fileProperties(p), 1, *meta));
  EXPECT_NE(std::string::npos, log.text().find("[MMSStream::readMediaData] asf obj min/max not match!\r\n"));
}

TEST(ASFMetaData, ManyBitRateRecordsStayInsideTheTable) {
  std::vector<std::pair<int, uint32_t>> records;
  // Every third record, starting with the first, belongs to stream 2, and its rate tells its
  // index: record i has 1000 + i.
  for (int i = 0; i < 300; ++i) records.push_back({i % 3 == 0 ? 2 : 1, 1000u + i});
  std::string objects = streamProperties(kASFAudioMedia, 1) + streamProperties(kASFVideoMedia, 2) + bitrates(records);
  // On the heap, so a read past the table is caught.
  std::unique_ptr<ASFMetaData> meta(new ASFMetaData);
  EXPECT_EQ(1, readHeader(objects, 3, *meta));
  // Of the 300 records, those numbered 0 to 126 are kept, and reading still succeeds.
  EXPECT_EQ(127, meta->m_bitrateRecords);
  // The last records read: 126 for stream 2 (video), 125 for stream 1.
  EXPECT_EQ(1000u + 126, meta->m_videoBitrate);
  EXPECT_EQ(1000u + 125, meta->m_audioBitrate);
}

TEST(ASFMetaData, TruncatedHeadersEndInsideTheirBlock) {
  int count = 0;
  std::string objects = avObjects(extStreamProps(88, 1, 7), &count);
  std::string whole = header(objects, count) + dataObjectHead(100, 1);
  // Tries prefixes of 0, 3, 6 and more bytes, so the cut falls inside many different fields. The
  // result of read is ignored; what matters is that the position stays within the n bytes given.
  for (size_t n = 0; n < whole.size(); n += 3) {
    std::unique_ptr<char[]> cut(new char[n + 1]);
    std::memcpy(cut.get(), whole.data(), n);
    MemStream s(cut.get(), static_cast<int>(n));
    std::unique_ptr<ASFMetaData> meta(new ASFMetaData);
    meta->read(s);
    EXPECT_LE(s.getPos(), static_cast<int>(n));
  }
}

class ChangeLiveMeta : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/zvasfmetaXXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    dir_ = dir;
  }
  void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }
  std::string dir_;
};

TEST_F(ChangeLiveMeta, PatchesInPlaceAndAppendsTheIndex) {
  FileProps p = props();
  p.minPacket = p.maxPacket = 1000;
  std::string objects = fileProperties(p) + streamProperties(kASFVideoMedia, 2);
  // Pad the Header Object to 5,000 bytes with an object nobody reads.
  objects += object(MSGUID(), std::string(5000 - 30 - objects.size() - 24, 'p'));
  std::string head = header(objects, 3);
  ASSERT_EQ(5000u, head.size());
  std::string data = dataObjectHead(0, 0);  // as a live recording leaves it
  for (int i = 0; i < 10; ++i) data += packet({Payload()}, true, 100 * i, 100, 1000);
  std::string path = dir_ + "/live.asf";
  std::ofstream(path, std::ios::binary) << head << data;
  std::wstring wide = zv::platform::fromUtf8(path);
  FileStream f(wide.c_str());
  ASSERT_EQ(1, f.ini(1));
  ASFMetaData meta;
  // Ten packets, then the send and play durations in 100 ns units (1 s, and 4.1 s with the 3.1 s
  // preroll), then the final file size: 5000 + 50 + 10 * 1000 + 62 for the index = 15112.
  ASSERT_EQ(1, meta.ChangeLiveMetaToVODMeta(f, 10, 1000 * 10000, 4100 * 10000, 15112));
  // Closes the stream before the file is opened again below, so that the comparison sees
  // everything written.
  f.fini();

  std::ifstream in(path, std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(15112u, all.size());
  // The reader works on a separate copy, and all stays as it was read from disk for the byte
  // comparisons.
  std::string read = all;
  MemStream s = over(read);
  ASFMetaData check;
  ASSERT_EQ(1, check.read(s));
  EXPECT_EQ(5000u, check.m_headerLength);
  EXPECT_EQ(5000u + 10050u, check.m_indexPosition);  // the Data Object's size
  EXPECT_EQ(15112u, check.m_fileSize);
  EXPECT_EQ(10u, check.m_dataPacketsCount);
  EXPECT_EQ(41000000u, check.m_playDuration);
  EXPECT_EQ(10000000u, check.m_sendDuration);
  EXPECT_EQ(3100u, check.m_preroll);  // kept
  EXPECT_FALSE(check.m_broadcast);
  EXPECT_TRUE(check.m_seekable);
  EXPECT_EQ(1000u, check.m_maxPacketSize);
  // In the Data Object the packet count comes after GUID 16, size 8 and file id 16, hence offset
  // 40.
  EXPECT_EQ(10u, *reinterpret_cast<const uint64_t*>(&all[5000 + 40]));  // total data packets
  // The packets are untouched.
  EXPECT_EQ(data.substr(50), all.substr(5050, 10000));
  // An index of one entry: GUID 16, size 8, file id 16, interval 8 (one second), largest packet
  // count 4, entry count 4, then packet number 0 and packet count 1 in 4 + 2 bytes, 62 in all.
  std::string index = guid(kASFSimpleIndexObject) + le64(62) + std::string(16, '\0') + le64(10000000) + le32(1) +
                      le32(1) + le32(0) + le16(1);
  EXPECT_EQ(index, all.substr(15050));
}

}  // namespace
