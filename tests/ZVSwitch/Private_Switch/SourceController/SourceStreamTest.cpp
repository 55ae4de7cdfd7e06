#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "Private_Switch/SourceController/SourcePointSeam.h"
#include "Private_Switch/SourceController/SourceStream.h"
#include "common/LogCapture.h"
#include "common/TestUtil.h"
#include "platform/Clock.h"

using P2P::Switch::SourcePointFigures;
using P2P::Switch::SourcePointSeam;

namespace {

// Bytes from a 16-letter alphabet: zlib packs them to about half.
std::string halfCompressible(size_t n) {
  std::string s(n, '\0');
  uint32_t x = 12345;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245 + 12345;
    s[i] = static_cast<char>('a' + ((x >> 16) & 15));
  }
  return s;
}

std::string randomBytes(size_t n) {
  std::string s(n, '\0');
  uint32_t x = 777;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245 + 12345;
    s[i] = static_cast<char>(x >> 23);
  }
  return s;
}

size_t packedSize(const std::string& s) {
  std::string out(s.size() + 1024, '\0');
  uLongf n = out.size();
  compress2(reinterpret_cast<Bytef*>(&out[0]), &n, reinterpret_cast<const Bytef*>(s.data()), s.size(), 9);
  return n;
}

MetaData item(const std::string& name, const std::string& bytes) {
  ACE_Message_Block block(bytes.size() + 1);
  block.copy(bytes.data(), bytes.size());
  MetaData m;
  m.setPropertyName(name);
  m.setMetaData(&block);
  return m;
}

std::string bytesOf(const MetaData& m) {
  ACE_Message_Block* b = m.getMetaData();
  return b != nullptr ? std::string(b->rd_ptr(), b->length()) : std::string();
}

std::string packed(const std::string& s) {
  std::string out(s.size() + 1024, '\0');
  uLongf n = out.size();
  compress2(reinterpret_cast<Bytef*>(&out[0]), &n, reinterpret_cast<const Bytef*>(s.data()), s.size(), 9);
  out.resize(n);
  return out;
}

}  // namespace

TEST(SourceStreamTest, QueueMarksAndFixedAnswers) {
  SourceStream* s = new SourceStream();
  EXPECT_EQ(s->getStream()->high_water_mark(), 184320u);
  EXPECT_EQ(s->getStream()->low_water_mark(), 65536u);
  EXPECT_EQ(s->getQuality(), 100);
  EXPECT_EQ(s->ref_count(), 1);
  s->addref();
  s->release();
  EXPECT_EQ(s->ref_count(), 1);
  s->release();
}

TEST(SourceStreamTest, ItemsAreCompressedAndCutInto4096BytePartsAndReadBackWhole) {
  const std::string original = halfCompressible(10000);
  const size_t n = packedSize(original);
  ASSERT_GT(n, 4096u);
  ASSERT_LE(n, 8192u);

  SourceStream* s = new SourceStream();
  MetaData given = item("INDX", original);
  s->setMetaData({given});
  // The caller's item is left as it was.
  EXPECT_EQ(bytesOf(given), original);

  ACE_Message_Block out;
  EXPECT_EQ(s->getMetaData("INDX", out), -1);  // not ready yet
  std::vector<MetaData> all;
  s->getMetaData(all);
  EXPECT_TRUE(all.empty());
  s->setMetaReady(true);

  std::vector<std::string> names;
  s->getDivedMetaPrpName(names);
  EXPECT_EQ(names, (std::vector<std::string>{"INDX#1", "INDX#2"}));
  std::vector<MetaData> parts;
  s->getDivedMetaData({}, true, parts);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].length(), 4096u);
  EXPECT_EQ(parts[1].length(), n - 4096);

  // Python's zlib inflates the joined parts to the original.
  zvtest::TempDir dir;
  zvtest::writeFile(dir.file("parts"), bytesOf(parts[0]) + bytesOf(parts[1]));
  std::string log;
  ASSERT_EQ(zvtest::runProgram("/usr/bin/python3",
                               {"-c",
                                "import sys,zlib\n"
                                "open(sys.argv[2],'wb').write(zlib.decompress(open(sys.argv[1],'rb').read()))\n",
                                dir.file("parts"), dir.file("plain")},
                               &log),
            0)
      << log;
  EXPECT_EQ(zvtest::readFile(dir.file("plain")), original);

  for (int round = 0; round < 2; ++round) {  // reading leaves the stored parts compressed
    all.clear();
    s->getMetaData(all);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].getPropertyName(), "INDX");
    EXPECT_EQ(bytesOf(all[0]), original);
    ASSERT_EQ(s->getMetaData("INDX", out), 0);
    EXPECT_EQ(std::string(out.rd_ptr(), out.length()), original);
  }
  parts.clear();
  s->getDivedMetaData({"INDX#2"}, false, parts);
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0].length(), n - 4096);
  parts.clear();
  s->getDivedMetaData({"INDX#2"}, true, parts);
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0].getPropertyName(), "INDX#1");
  EXPECT_EQ(s->getMetaData("INDX1", out), -1);
  s->release();
}

TEST(SourceStreamTest, AnItemOfExactly4096CompressedBytesIsStoredWhole) {
  std::string original;
  for (size_t n = 4000; n < 4200 && original.empty(); ++n)
    if (packedSize(randomBytes(n)) == 4096) original = randomBytes(n);
  ASSERT_FALSE(original.empty());
  SourceStream* s = new SourceStream();
  s->setMetaData({item("RAWMETA", original), item("X#1", "as given")});
  s->setMetaReady(true);
  std::vector<std::string> names;
  s->getDivedMetaPrpName(names);
  EXPECT_EQ(names, (std::vector<std::string>{"RAWMETA", "X#1"}));
  // The raw meta length comes from the inflated "RAWMETA".
  EXPECT_TRUE(s->isRawMetaLenReady());
  EXPECT_EQ(s->getRawMetaLen(), original.size());
  s->setMetaReady(false);
  EXPECT_FALSE(s->isRawMetaLenReady());
  names.clear();
  s->setMetaReady(true);
  s->getDivedMetaPrpName(names);
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(s->getRawMetaLen(), 0u);
  s->release();
}

TEST(SourceStreamTest, PartsFromPeersJoinWhateverTheirLengthAndOrphansArePassedOver) {
  const std::string original = randomBytes(9000);
  const std::string p = packed(original);
  SourceStream* s = new SourceStream();
  // Parts longer than 4096 bytes, an orphan part and a run that breaks off.
  s->setDivedMetaData({item("A#2", "orphan"), item("INDX1#1", p.substr(0, 6000)), item("INDX1#2", p.substr(6000)),
                       item("B#1", packed("bee")), item("B#3", "late"), item("C", packed("sea"))});
  s->setMetaReady(true);
  zvtest::LogCapture capture;
  std::vector<MetaData> all;
  s->getMetaData(all);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].getPropertyName(), "INDX1");
  EXPECT_EQ(bytesOf(all[0]), original);
  EXPECT_EQ(all[1].getPropertyName(), "B");
  EXPECT_EQ(bytesOf(all[1]), "bee");
  EXPECT_EQ(all[2].getPropertyName(), "C");
  EXPECT_EQ(bytesOf(all[2]), "sea");
  const std::string log = capture.text();
  EXPECT_NE(log.find("A#2"), std::string::npos) << log;
  EXPECT_NE(log.find("B#3"), std::string::npos) << log;

  ACE_Message_Block out;
  EXPECT_EQ(s->getMetaData("A", out), -1);  // a first part numbered 2 supplies nothing
  EXPECT_EQ(s->getMetaData("C", out), 0);
  EXPECT_EQ(std::string(out.rd_ptr(), out.length()), "sea");
  s->release();
}

TEST(SourceStreamTest, LengthsFromTheDescriptor) {
  struct Case {
    const char* name;
    uint64_t fileLen;
    uint32_t rawMeta;
    const char* rm;  // descriptor attributes "RM" and "IL"
    const char* il;
    uint64_t expected;
  } cases[] = {
      {"no meta", 1000, 0, "", "", 1000},
      {"raw meta only", 1000, 100, "", "", 900},
      {"raw meta not smaller", 1000, 1000, "", "", 0},
      {"descriptor meta size", 1000, 100, "50", "25", 825},
      {"descriptor meta size beyond the length", 1000, 100, "900", "25", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    P2P::Network::Source src;
    src.setOriginalLen(c.fileLen);
    src.setAttrEx("RM", c.rm);
    src.setAttrEx("IL", c.il);
    SourceStream* s = new SourceStream();
    s->setSource(src);
    s->setRawMetaLen(c.rawMeta);
    EXPECT_EQ(s->getFileLenWithoutMeta(), c.expected);
    s->release();
  }

  // The index length: the descriptor's, else the inflated "INDX1" of a media source; cached.
  SourceStream* s = new SourceStream();
  s->setMetaData({item("INDX1", std::string(321, 'i'))});
  s->setMetaReady(true);
  EXPECT_EQ(s->getIndexLen(), 321u);
  s->release();
  P2P::Network::Source src;
  src.setAttrEx("IL", "77");
  s = new SourceStream();
  s->setSource(src);
  EXPECT_EQ(s->getIndexLen(), 77u);
  s->release();
}

TEST(SourceStreamTest, IsReadyTable) {
  struct Case {
    const char* name;
    bool valid, media, metaReady, expected;
  } cases[] = {
      {"invalid source", false, true, true, false},
      {"file source", true, false, false, true},
      {"media source before meta-ready", true, true, false, false},
      {"media source after meta-ready", true, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    P2P::Network::Source src;
    src.setUUID(std::string(40, 'a'));
    if (c.valid) {
      src.setOriginalLen(4096);
      src.setFileName(L"a.bin", true);
    }
    if (!c.media) src.setAttrEx("tallpack", "1");
    src.setOK();
    SourceStream* s = new SourceStream();
    s->setSource(src);
    s->setMetaReady(c.metaReady);
    EXPECT_EQ(s->isSrcReady(), c.valid);
    EXPECT_EQ(s->isReady(), c.expected);
    s->release();
  }
}

namespace {
int g_reads = 0;
bool countingFigures(const std::string& uuid, void* sp, SourcePointFigures& out) {
  ++g_reads;
  out.tryingConn = 3;
  out.hasBuffer = true;
  out.bufferKind = 2;
  out.fillState = 2;
  out.byteRate = 5000;
  out.downloadEnded = true;
  out.bufferedMs = static_cast<uint32_t>(1000 * g_reads);
  return true;
}
uint32_t links(const std::string&, bool) { return 2; }
uint32_t nodes(const std::string&) { return 5; }
}  // namespace

TEST(SourceStreamTest, StatisticsRefreshAtMostOnceASecondAndClearStat) {
  SourcePointSeam::Hooks hooks;
  hooks.figures = &countingFigures;
  hooks.cmdLinkSize = &links;
  hooks.nodeSize = &nodes;
  SourcePointSeam::setHooks(hooks);
  SourceStream* s = new SourceStream();

  EXPECT_EQ(s->getBufferTimes(), 1000u);
  EXPECT_EQ(s->getTryingConn(nullptr), 3u);
  EXPECT_EQ(s->getDownSpeed(), 5000u);  // on-demand buffer, filled: the byte rate
  EXPECT_TRUE(s->vodDownloadEnd());
  EXPECT_EQ(g_reads, 1);
  zv::platform::advanceClock(500);
  EXPECT_EQ(s->getBufferTimes(), 1000u);  // not more than a second yet
  zv::platform::advanceClock(501);
  EXPECT_EQ(s->getBufferTimes(), 2000u);
  EXPECT_EQ(g_reads, 2);

  s->setDownSpeed(700);
  EXPECT_EQ(s->getDownSpeed(), 700u);  // a set speed needs no source point
  s->setGettingIndex(true);
  EXPECT_FALSE(s->vodDownloadEnd());
  EXPECT_EQ(g_reads, 2);

  EXPECT_EQ(s->getConnectNum(), 2u);
  s->setDynamicPortal(true);
  EXPECT_EQ(s->getConnectNum(), 3u);
  EXPECT_EQ(s->getBackupConnS(), 3u);

  s->setUploadSpeed(9);
  s->setStatDownSpeed(10);
  s->setStatUpSpeed(11);
  s->clearStat();
  EXPECT_FALSE(s->isGettingIndex());
  EXPECT_EQ(s->getConnectNum(), 2u);  // the dynamic-portal flag is gone
  EXPECT_EQ(s->getDownSpeed0(), 0u);
  EXPECT_EQ(s->getUpLoadSpeed(), 0u);
  EXPECT_EQ(s->getStatDownSpeed(), 0u);
  EXPECT_EQ(s->getStatUpSpeed(), 0u);
  s->release();
  SourcePointSeam::setHooks(SourcePointSeam::Hooks());

  // Without a source point and without links: nothing buffered, no connection.
  s = new SourceStream();
  EXPECT_EQ(s->getBufferTimes(), 0u);
  EXPECT_EQ(s->getConnectNum(), 0u);
  EXPECT_EQ(s->getBackupConnS(), 0u);
  s->release();
}
