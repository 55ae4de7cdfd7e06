#include "Private_Switch/DistControl/DistMetaFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "DistFileTestUtil.h"
#include "Private_Switch/SourceController/MetaData.h"
#include "Private_Util/ByteOrder.h"
#include "common/LogCapture.h"
#include "common/TestUtil.h"

using P2P::Network::IndexTandem;
using P2P::Network::Source;
using P2P::Switch::DistMetaFile;
using P2P::Switch::TandemSet;

namespace {

const char* kUuid = "0123456789abcdef0123456789abcdef01234567";

Source makeSource(uint64_t length, uint32_t step) {
  Source source;
  source.setUUID(kUuid);
  source.setStep(step);
  source.setOriginalLen(length);
  return source;
}

class DistMetaFileTest : public ::testing::Test {
 protected:
  // Writes a meta file through DistMetaFile::write and returns its bytes.
  std::string writeMeta(const Source& source, uint32_t hint, const ACE_Message_Block* metas, const TandemSet* held) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0644);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(DistMetaFile::write(source, fd, hint, metas, held), 0);
    ::close(fd);
    return zvtest::readFile(path);
  }
  int readMeta(const Source& source, TandemSet& out) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0);
    const int rc = DistMetaFile::read(source, fd, out);
    ::close(fd);
    return rc;
  }

  zvtest::TempDir dir;
  std::string path = dir.file(std::string(kUuid) + ".zvmet");
};

TEST_F(DistMetaFileTest, WholeRangeRoundTripAndLayout) {
  const Source source = makeSource(10000, 4096);  // pieces at 1, 4097, 8193
  ACE_Message_Block raw(16), index(16);
  raw.copy("RAWHEAD", 7);
  index.copy("IDX", 3);
  raw.cont(&index);
  // An earlier, longer file under the same name is cut to the new length.
  zvtest::writeFile(path, std::string(500, 'x'));
  const std::string bytes = writeMeta(source, 0, &raw, nullptr);
  raw.cont(nullptr);
  ASSERT_EQ(bytes.size(), 24u + 16u + 4u);

  // The layout as an outside reader sees it, with zlib's CRC-32.
  const std::string fields = disttest::python(
      "import struct,sys,zlib\n"
      "b=open(sys.argv[1],'rb').read()\n"
      "v,c,s,l,n=struct.unpack_from('<IIIQI',b,0)\n"
      "f,t=struct.unpack_from('<QQ',b,24)\n"
      "tail=struct.unpack_from('<I',b,40)[0]\n"
      "print(v,c==zlib.crc32(b'RAWHEADIDX'+sys.argv[2].encode()),s,l,n,f,t,tail==zlib.crc32(b[8:40]))",
      {path, kUuid});
  EXPECT_EQ(fields, "2013 True 4096 10000 1 1 8193 True");

  uint32_t version = 0, crc = 0;
  const int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_EQ(DistMetaFile::readHead(fd, version, crc), 0);
  ::close(fd);
  EXPECT_EQ(version, 2013u);
  std::vector<MetaData> metas(2);
  ACE_Message_Block* a = new ACE_Message_Block(8);
  a->copy("RAWHEAD", 7);
  ACE_Message_Block* b = new ACE_Message_Block(8);
  b->copy("IDX", 3);
  metas[0].setMetaData(a);
  metas[1].setMetaData(b);
  a->release();
  b->release();
  EXPECT_EQ(crc, DistMetaFile::metaCRC(metas, kUuid));

  TandemSet ranges;
  ASSERT_EQ(readMeta(source, ranges), 0);
  EXPECT_EQ(ranges, (TandemSet{IndexTandem(1, 8193)}));
}

TEST_F(DistMetaFileTest, HeldRangesRoundTrip) {
  const Source source = makeSource(100 * 1024, 1024);
  const TandemSet held{IndexTandem(1, 2049), IndexTandem(10241, 10241), IndexTandem(50177, 101377)};
  writeMeta(source, static_cast<uint32_t>(held.size()), nullptr, &held);
  TandemSet ranges{IndexTandem(7, 7)};
  ASSERT_EQ(readMeta(source, ranges), 0);
  EXPECT_EQ(ranges, held);
  // A package without meta blocks: the head CRC covers the uuid alone.
  uint32_t version = 0, crc = 0;
  const int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_EQ(DistMetaFile::readHead(fd, version, crc), 0);
  ::close(fd);
  EXPECT_EQ(std::to_string(crc), disttest::python("import zlib,sys;print(zlib.crc32(sys.argv[1].encode()))", {kUuid}));
}

TEST_F(DistMetaFileTest, EmptyDataHasNoRange) {
  const Source source = makeSource(0, 4096);
  EXPECT_EQ(writeMeta(source, 0, nullptr, nullptr).size(), 28u);
  TandemSet ranges{IndexTandem(1, 1)};
  ASSERT_EQ(readMeta(source, ranges), 0);
  EXPECT_TRUE(ranges.empty());
}

TEST_F(DistMetaFileTest, LaterVersionsAreRead) {
  const Source source = makeSource(5000, 4096);
  std::string bytes = writeMeta(source, 0, nullptr, nullptr);
  P2P::Util::putLE32(reinterpret_cast<unsigned char*>(&bytes[0]), 2014);  // outside the trailing CRC
  zvtest::writeFile(path, bytes);
  TandemSet ranges;
  EXPECT_EQ(readMeta(source, ranges), 0);
  EXPECT_EQ(ranges.size(), 1u);
}

// Rewrites the ranges and the trailing CRC of a well-formed file, so that
// only the named fault is left.
std::string withRanges(std::string bytes, uint32_t count, const std::vector<IndexTandem>& ranges, bool fixCrc) {
  bytes.resize(24);
  P2P::Util::putLE32(reinterpret_cast<unsigned char*>(&bytes[20]), count);
  for (const IndexTandem& r : ranges) {
    unsigned char b[16];
    P2P::Util::putLE64(b, r.first);
    P2P::Util::putLE64(b + 8, r.second);
    bytes.append(reinterpret_cast<char*>(b), 16);
  }
  const uint32_t crc = static_cast<uint32_t>(
      ::crc32(0, reinterpret_cast<const unsigned char*>(bytes.data()) + 8, static_cast<uInt>(bytes.size() - 8)));
  unsigned char t[4];
  P2P::Util::putLE32(t, fixCrc ? crc : crc ^ 1u);
  bytes.append(reinterpret_cast<char*>(t), 4);
  return bytes;
}

TEST_F(DistMetaFileTest, RefusesDamagedFilesAndKeepsTheSet) {
  const Source source = makeSource(10000, 4096);
  const std::string good = writeMeta(source, 0, nullptr, nullptr);
  std::string version2012 = good;
  P2P::Util::putLE32(reinterpret_cast<unsigned char*>(&version2012[0]), 2012);
  std::string flippedRange = good;
  flippedRange[30] ^= 0x01;
  std::string otherStep = good;
  P2P::Util::putLE32(reinterpret_cast<unsigned char*>(&otherStep[8]), 2048);
  otherStep = withRanges(otherStep, 1, {IndexTandem(1, 8193)}, true);
  struct Case {
    const char* name;
    std::string bytes;
    const char* log;
  } cases[] = {
      {"bad trailing crc", withRanges(good, 1, {IndexTandem(1, 8193)}, false), "crc:"},
      {"flipped range byte", flippedRange, "crc:"},
      {"version 2012", version2012, "version:2012"},
      {"another step", otherStep, "step:2048"},
      {"count larger than the file", withRanges(good, 2, {IndexTandem(1, 8193)}, true), "range count:2"},
      {"count of 2^32-1", withRanges(good, 0xFFFFFFFFu, {}, true), "range count:4294967295"},
      {"empty range", withRanges(good, 1, {IndexTandem(4097, 1)}, true), "bad range"},
      {"zero first", withRanges(good, 1, {IndexTandem(0, 1)}, true), "bad range"},
      {"unordered", withRanges(good, 2, {IndexTandem(8193, 8193), IndexTandem(1, 1)}, true), "bad range"},
      {"overlapping", withRanges(good, 2, {IndexTandem(1, 4097), IndexTandem(4097, 8193)}, true), "bad range"},
      {"beyond the data", withRanges(good, 1, {IndexTandem(1, 12289)}, true), "bad range"},
      {"first not a piece start", withRanges(good, 1, {IndexTandem(2, 4097)}, true), "bad range"},
      {"last not a piece start", withRanges(good, 1, {IndexTandem(1, 4098)}, true), "bad range"},
      {"short head", good.substr(0, 23), "too short"},
      {"no trailing crc", good.substr(0, good.size() - 4), "range count:1"},
  };
  for (const Case& c : cases) {
    zvtest::writeFile(path, c.bytes);
    TandemSet ranges{IndexTandem(7, 7)};
    zvtest::LogCapture log;
    EXPECT_EQ(readMeta(source, ranges), -1) << c.name;
    EXPECT_EQ(ranges, (TandemSet{IndexTandem(7, 7)})) << c.name;
    EXPECT_NE(log.text().find(c.log), std::string::npos) << c.name << ": " << log.text();
  }
}

}  // namespace
