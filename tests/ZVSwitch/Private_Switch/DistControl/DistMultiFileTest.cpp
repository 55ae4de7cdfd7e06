#include "Private_Switch/DistControl/DistMultiFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "DistFileTestUtil.h"
#include "Private_Security/SecurityManager.h"
#include "Private_Switch/SessionKeyEDcry/SessionKeyEDcry.h"
#include "common/LogCapture.h"
#include "common/TestUtil.h"

using disttest::patternBytes;
using disttest::wide;
using P2P::Switch::DistMultiFile;
using P2P::Switch::DistMultiFileParam;

namespace {

std::string readSet(DistMultiFile& set, uint64_t position, uint32_t length, int* rc = nullptr) {
  ACE_Message_Block block(1);  // grows as the read needs
  const int n = set.readData(position, length, block);
  if (rc != nullptr) *rc = n;
  return n < 0 ? std::string() : std::string(block.rd_ptr(), block.length());
}

// Three files whose parts are 7 bytes of "a" from offset 0, 1 byte of "b"
// from offset 3 and 5 bytes of "c" from offset 2: the set is 13 bytes.
class DistMultiFileRead : public ::testing::Test {
 protected:
  void SetUp() override {
    zvtest::writeFile(dir.file("a"), a);
    zvtest::writeFile(dir.file("b"), b);
    zvtest::writeFile(dir.file("c"), c);
    files = {wide(dir.file("a")), wide(dir.file("b")), wide(dir.file("c"))};
  }
  zvtest::TempDir dir;
  const std::string a = "ABCDEFGhij", b = "klmNop", c = "qrSTUVWxyz";
  const std::string joined = "ABCDEFG" "N" "STUVW";
  std::vector<std::wstring> files;
  const std::vector<uint64_t> offsets{0, 3, 2}, lengths{7, 1, 5};
};

TEST_F(DistMultiFileRead, PositionsAtEveryBoundary) {
  DistMultiFile set;
  ASSERT_EQ(set.init(files, offsets, lengths, false, 4, DistMultiFileParam(13, 4), false), 0);
  EXPECT_EQ(set.getTotalLen(), 13u);
  struct {
    uint64_t position;
    int rc;
    size_t index;
    uint64_t offset;
  } table[] = {{0, -1, 0, 0}, {1, 0, 0, 0}, {7, 0, 0, 6}, {8, 0, 1, 3},
               {9, 0, 2, 2},  {13, 0, 2, 6}, {14, -1, 0, 0}};
  for (const auto& row : table) {
    size_t index = 99;
    uint64_t offset = 99;
    ASSERT_EQ(set.locate(row.position, index, offset), row.rc) << row.position;
    if (row.rc != 0) continue;
    EXPECT_EQ(index, row.index) << row.position;
    EXPECT_EQ(offset, row.offset) << row.position;
  }
}

TEST_F(DistMultiFileRead, ReadsAcrossPartsAndShortAtTheEnd) {
  DistMultiFile set;
  ASSERT_EQ(set.init(files, offsets, lengths, false, 4, DistMultiFileParam(13, 4), false), 0);
  struct {
    uint64_t position;
    uint32_t length;
    int rc;
  } table[] = {{1, 13, 13}, {1, 7, 7}, {6, 4, 4}, {7, 2, 2}, {8, 1, 1}, {8, 3, 3},
               {5, 100, 9}, {13, 4, 1}, {14, 1, -1}, {0, 1, -1}};
  for (const auto& row : table) {
    int rc = 0;
    const std::string got = readSet(set, row.position, row.length, &rc);
    ASSERT_EQ(rc, row.rc) << row.position << "+" << row.length;
    if (rc > 0) EXPECT_EQ(got, joined.substr(row.position - 1, static_cast<size_t>(rc))) << row.position;
  }
  // Pieces of 4: the last one is short.
  std::string all;
  for (uint64_t p = 1; p <= 13; p += 4) all += readSet(set, p, 4);
  EXPECT_EQ(all, joined);
  EXPECT_EQ(set.writeData(1, "x", 1, 13), -1);  // read sets do not write
}

TEST_F(DistMultiFileRead, EmptyPartsAreSkipped) {
  zvtest::writeFile(dir.file("e"), "");
  DistMultiFile set;
  ASSERT_EQ(set.init({wide(dir.file("e")), files[0], wide(dir.file("e")), files[1]}, {0, 0, 0, 3}, {0, 7, 0, 1},
                     false, 4, DistMultiFileParam(8, 4), false),
            0);
  size_t index = 0;
  uint64_t offset = 0;
  ASSERT_EQ(set.locate(1, index, offset), 0);
  EXPECT_EQ(index, 1u);
  ASSERT_EQ(set.locate(8, index, offset), 0);
  EXPECT_EQ(index, 3u);
  EXPECT_EQ(readSet(set, 1, 8), "ABCDEFGN");
}

TEST_F(DistMultiFileRead, BadListsAndMissingFilesOpenNothing) {
  DistMultiFile set;
  zvtest::LogCapture log;
  EXPECT_EQ(set.init({}, {}, {}, false, 4, DistMultiFileParam(), false), -1);
  EXPECT_EQ(set.init(files, {0, 0}, lengths, false, 4, DistMultiFileParam(), false), -1);
  std::vector<std::wstring> missing = files;
  missing[2] = wide(dir.file("nothing"));
  EXPECT_EQ(set.init(missing, offsets, lengths, false, 4, DistMultiFileParam(), false), -1);
  EXPECT_FALSE(set.isOpen());
  EXPECT_EQ(readSet(set, 1, 1), "");
  EXPECT_NE(log.text().find("failed to open"), std::string::npos) << log.text();
  ASSERT_EQ(set.init(files, offsets, lengths, false, 4, DistMultiFileParam(), false), 0);
  EXPECT_EQ(set.init(files, offsets, lengths, false, 4, DistMultiFileParam(), false), -2);
  set.fini();
  EXPECT_FALSE(set.isOpen());
}

// A read set may leave out missing files it was told may be absent: the
// other parts read as before, a read that reaches a left-out one fails.
TEST_F(DistMultiFileRead, FilesThatMayBeAbsentAreLeftOut) {
  std::vector<std::wstring> missing = files;
  missing[2] = wide(dir.file("nothing"));
  const std::vector<bool> lastMayGo{false, false, true}, firstMayGo{true, false, false};
  DistMultiFile set;
  zvtest::LogCapture log;
  EXPECT_EQ(set.init(missing, offsets, lengths, false, 4, DistMultiFileParam(13, 4), false, &firstMayGo), -1);
  EXPECT_EQ(set.init(missing, offsets, lengths, true, 4, DistMultiFileParam(13, 4), false, &firstMayGo), 0);
  set.fini();
  ::unlink(zv::platform::toUtf8(missing[2]).c_str());
  ASSERT_EQ(set.init(missing, offsets, lengths, false, 4, DistMultiFileParam(13, 4), false, &lastMayGo), 0);
  EXPECT_EQ(readSet(set, 1, 8), "ABCDEFGN");
  int rc = 0;
  EXPECT_EQ(readSet(set, 8, 2, &rc), "");
  EXPECT_EQ(rc, -1);
  EXPECT_NE(log.text().find("is not there"), std::string::npos) << log.text();
  set.fini();
  // Flags of another length than the files: a bad list.
  const std::vector<bool> shortFlags{true};
  EXPECT_EQ(set.init(files, offsets, lengths, false, 4, DistMultiFileParam(13, 4), false, &shortFlags), -1);
}

TEST(DistMultiFileWrite, CopiesPiecesAcrossFilesAndReservesThem) {
  zvtest::TempDir dir;
  // Originals of 5000, 1 and 70000 bytes, copied in pieces of 4096 that
  // cross both file ends; the last file's part lies at offset 100.
  const std::string parts[] = {patternBytes(5000, 1), patternBytes(1, 2), patternBytes(70000, 3)};
  const std::string joined = parts[0] + parts[1] + parts[2];
  const std::vector<std::wstring> out = {wide(dir.file("o1")), wide(dir.file("sub o2")), wide(dir.file("o3"))};
  const std::vector<uint64_t> offsets{0, 0, 100}, lengths{5000, 1, 70000};
  {
    DistMultiFile set;
    ASSERT_EQ(set.init(out, offsets, lengths, true, 4096, DistMultiFileParam(joined.size(), 4096), false), 0);
    // Reserved before any write: full length, and blocks on disk.
    for (size_t i = 0; i < 3; ++i) {
      struct stat st;
      ASSERT_EQ(::stat(zv::platform::toUtf8(out[i]).c_str(), &st), 0);
      EXPECT_EQ(static_cast<uint64_t>(st.st_size), offsets[i] + lengths[i]) << i;
      EXPECT_GE(static_cast<uint64_t>(st.st_blocks) * 512, offsets[i] + lengths[i]) << i;
    }
    for (uint64_t p = 1; p <= joined.size(); p += 4096) {
      const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(4096, joined.size() - p + 1));
      ASSERT_EQ(set.writeData(p, joined.data() + p - 1, n, joined.size()), static_cast<int>(n)) << p;
    }
    // Read after write, through the same positions.
    EXPECT_TRUE(readSet(set, 1, static_cast<uint32_t>(joined.size())) == joined);
  }
  zvtest::writeFile(dir.file("orig1"), parts[0]);
  zvtest::writeFile(dir.file("orig2"), parts[1]);
  zvtest::writeFile(dir.file("orig3"), std::string(100, '\0') + parts[2]);
  EXPECT_EQ(zvtest::runProgram("/usr/bin/cmp", {dir.file("o1"), dir.file("orig1")}), 0);
  EXPECT_EQ(zvtest::runProgram("/usr/bin/cmp", {dir.file("sub o2"), dir.file("orig2")}), 0);
  EXPECT_EQ(zvtest::runProgram("/usr/bin/cmp", {dir.file("o3"), dir.file("orig3")}), 0);
}

TEST(DistMultiFileWrite, LimitCutsTheLastWrite) {
  zvtest::TempDir dir;
  DistMultiFile set;
  ASSERT_EQ(set.init({wide(dir.file("x")), wide(dir.file("y"))}, {0, 0}, {6, 6}, true, 4, DistMultiFileParam(12, 4),
                     false),
            0);
  EXPECT_EQ(set.writeData(1, "0123456789", 10, 8), 8);  // runs into y, cut at 8
  EXPECT_EQ(set.writeData(9, "ab", 2, 8), -1);           // past the limit
  EXPECT_EQ(set.writeData(11, "abcdef", 6, 100), 2);     // the set's end bounds a larger limit
  EXPECT_EQ(set.writeData(0, "a", 1, 12), -1);
  set.fini();
  EXPECT_EQ(zvtest::readFile(dir.file("x")), "012345");
  EXPECT_EQ(zvtest::readFile(dir.file("y")), std::string("67") + std::string(2, '\0') + "ab");
}

class DistMultiFileEncrypted : public disttest::DistFileTest {};

TEST_F(DistMultiFileEncrypted, UnitsOfTheDataSetDecryptWithTheirCRC) {
  using P2P::SecurityAPI::SessionKey;
  using P2P::Switch::SessionKeyEDcry;
  // Two files, so that units also cross a file's end.
  const std::string plain = patternBytes(20000, 7);
  zvtest::writeFile(dir.file("p1"), plain.substr(0, 9000));
  zvtest::writeFile(dir.file("p2"), plain.substr(9000));
  const std::vector<std::wstring> files{wide(dir.file("p1")), wide(dir.file("p2"))};
  for (SessionKey::SESSIONKEYTYPE type : {SessionKey::KEY_RC4, SessionKey::KEY_3DES}) {
    for (uint32_t unit : {8192u, 4096u}) {
      SCOPED_TRACE(std::to_string(type) + "/" + std::to_string(unit));
      SessionKey* key = P2P::SecurityAPI::SecurityManager::instance()->createSessionKey(type, SessionKey::MODE_CBC);
      ASSERT_NE(key, nullptr);
      DistMultiFile set;
      ASSERT_EQ(set.init(files, {0, 0}, {9000, 11000}, false, unit, DistMultiFileParam(20000, unit), false), 0);
      ASSERT_EQ(set.setSessionKey(key), 0);
      const uint64_t encryLen = P2P::Switch::convertOriginalLenToEncryLen_(20000, type, unit);
      const uint64_t chunk = unit - static_cast<uint64_t>(SessionKeyEDcry::unitOverhead(type));
      std::string encrypted;
      for (uint64_t q = 1; q <= encryLen; q += unit) {
        int rc = 0;
        const std::string piece = readSet(set, q, unit, &rc);
        ASSERT_GT(rc, 0) << q;
        // Each piece alone is one unit of the plain bytes it covers.
        ACE_Message_Block back(1);
        ASSERT_EQ(SessionKeyEDcry::instance()->getDecryDataIntoBuffer(piece.data(), rc, &back, key,
                                                                     static_cast<int>(unit), true),
                  0);
        const uint64_t from = P2P::Switch::convertEncryLenToOriginalLen_(q - 1, type, unit);
        EXPECT_TRUE(std::string(back.rd_ptr(), back.length()) == plain.substr(from, chunk)) << q;
        encrypted += piece;
      }
      EXPECT_EQ(encrypted.size(), encryLen);
      // The whole encrypted length in one read gives the same units.
      int rc = 0;
      EXPECT_TRUE(readSet(set, 1, static_cast<uint32_t>(encryLen), &rc) == encrypted);
      ACE_Message_Block all(1);
      const int size = static_cast<int>(encrypted.size());
      const int unitSize = static_cast<int>(unit);
      ASSERT_EQ(SessionKeyEDcry::instance()->getDecryDataIntoBuffer(encrypted.data(), size, &all, key, unitSize, true),
                0);
      EXPECT_TRUE(std::string(all.rd_ptr(), all.length()) == plain);
      EXPECT_EQ(readSet(set, 2, unit, &rc), "");  // not a unit's start
      EXPECT_EQ(rc, -1);
      EXPECT_EQ(readSet(set, encryLen + unit, unit, &rc), "");  // past the data
      EXPECT_EQ(rc, -1);
      // Back to plain reads.
      ASSERT_EQ(set.setSessionKey(nullptr), 0);
      EXPECT_TRUE(readSet(set, 1, 20000) == plain);
      set.fini();
      P2P::SecurityAPI::SecurityManager::instance()->destroySessionKey(key);
    }
  }
}

TEST_F(DistMultiFileEncrypted, OnlyReadSetsWithRoomForDataEncrypt) {
  using P2P::SecurityAPI::SessionKey;
  SessionKey* key =
      P2P::SecurityAPI::SecurityManager::instance()->createSessionKey(SessionKey::KEY_RC4, SessionKey::MODE_CBC);
  ASSERT_NE(key, nullptr);
  zvtest::writeFile(dir.file("p"), "abcdef");
  DistMultiFile tiny, writer;
  ASSERT_EQ(tiny.init({wide(dir.file("p"))}, {0}, {6}, false, 4, DistMultiFileParam(6, 4), false), 0);
  EXPECT_EQ(tiny.setSessionKey(key), -1);  // 4 bytes: only the CRC
  ASSERT_EQ(writer.init({wide(dir.file("w"))}, {0}, {6}, true, 64, DistMultiFileParam(6, 64), false), 0);
  EXPECT_EQ(writer.setSessionKey(key), -1);
  tiny.fini();
  writer.fini();
  P2P::SecurityAPI::SecurityManager::instance()->destroySessionKey(key);
}

}  // namespace
