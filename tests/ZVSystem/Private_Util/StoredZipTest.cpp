#include "Private_Util/StoredZip.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <ctime>
#include <string>
#include <vector>

#include "ZVSystem/Private_Util/ArchiveTestSupport.h"
#include "common/TestUtil.h"
#include "platform/Clock.h"

using zvtest::blockText;
using zvtest::randomBytes;
using zvtest::wide;

namespace {

uint64_t le(const std::string& s, size_t at, int n) {
  uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(s[at + i]);
  return v;
}

std::string record(int rc, const ACE_Message_Block& block) {
  EXPECT_EQ(rc, 0);
  return blockText(block);
}

const uint64_t k4G = 0xFFFFFFFFu;

}  // namespace

TEST(StoredZipRecords, LocalHeaderAndDescriptorAtTheZip64Threshold) {
  ACE_Message_Block b;
  for (uint64_t size : {k4G - 1, k4G, uint64_t{0x123456789}}) {
    const bool zip64 = size >= k4G;
    const std::string h = record(getLocalFileHeader(L"dir/f.bin", size, b), b);
    ASSERT_EQ(h.size(), 30u + 9 + (zip64 ? 20 : 0)) << size;
    EXPECT_EQ(le(h, 0, 4), 0x04034B50u);
    EXPECT_EQ(le(h, 4, 2), 10u);
    EXPECT_EQ(le(h, 6, 2), 8u);
    EXPECT_EQ(le(h, 8, 2), 0u);
    EXPECT_EQ(le(h, 14, 4), 0u);
    EXPECT_EQ(le(h, 18, 4), zip64 ? k4G : size);
    EXPECT_EQ(le(h, 22, 4), zip64 ? k4G : size);
    EXPECT_EQ(le(h, 26, 2), 9u);
    EXPECT_EQ(le(h, 28, 2), zip64 ? 20u : 0u);
    EXPECT_EQ(h.substr(30, 9), "dir/f.bin");
    if (zip64) {
      EXPECT_EQ(le(h, 39, 2), 1u);
      EXPECT_EQ(le(h, 41, 2), 16u);
      EXPECT_EQ(le(h, 43, 8), size);
      EXPECT_EQ(le(h, 51, 8), size);
    }

    const std::string d = record(getDataDescriptor(0xCAFEBABE, size, b), b);
    ASSERT_EQ(d.size(), zip64 ? 24u : 16u) << size;
    EXPECT_EQ(le(d, 0, 4), 0x08074B50u);
    EXPECT_EQ(le(d, 4, 4), 0xCAFEBABEu);
    const int width = zip64 ? 8 : 4;
    EXPECT_EQ(le(d, 8, width), size);
    EXPECT_EQ(le(d, 8 + width, width), size);
  }
}

TEST(StoredZipRecords, CentralHeaderZip64Fields) {
  struct Case {
    uint64_t size;
    uint64_t offset;
    unsigned extra;
  } cases[] = {
      {k4G - 1, k4G - 1, 0}, {k4G, 0, 20}, {5, k4G, 12}, {k4G, k4G, 28}, {100, 1000, 0},
  };
  ACE_Message_Block b;
  for (const Case& c : cases) {
    const std::string h = record(getCentralDirFileHeader(L"/abs/name.txt", c.size, 0x01020304, c.offset, b), b);
    const std::string name = "abs/name.txt";
    ASSERT_EQ(h.size(), 46 + name.size() + c.extra) << c.size << " " << c.offset;
    EXPECT_EQ(le(h, 0, 4), 0x02014B50u);
    EXPECT_EQ(le(h, 4, 2), 10u);
    EXPECT_EQ(le(h, 6, 2), 10u);
    EXPECT_EQ(le(h, 8, 2), 8u);
    EXPECT_EQ(le(h, 10, 2), 0u);
    EXPECT_EQ(le(h, 16, 4), 0x01020304u);
    const bool size64 = c.size >= k4G, offset64 = c.offset >= k4G;
    EXPECT_EQ(le(h, 20, 4), size64 ? k4G : c.size);
    EXPECT_EQ(le(h, 24, 4), size64 ? k4G : c.size);
    EXPECT_EQ(le(h, 28, 2), name.size());
    EXPECT_EQ(le(h, 30, 2), c.extra);
    EXPECT_EQ(le(h, 32, 10), 0u);  // comment, disk, attributes
    EXPECT_EQ(le(h, 38, 4), 0u);
    EXPECT_EQ(le(h, 42, 4), offset64 ? k4G : c.offset);
    EXPECT_EQ(h.substr(46, name.size()), name);
    if (c.extra == 0) continue;
    size_t at = 46 + name.size();
    EXPECT_EQ(le(h, at, 2), 1u);
    EXPECT_EQ(le(h, at + 2, 2), c.extra - 4);
    at += 4;
    if (size64) {
      EXPECT_EQ(le(h, at, 8), c.size);
      EXPECT_EQ(le(h, at + 8, 8), c.size);
      at += 16;
    }
    if (offset64) {
      EXPECT_EQ(le(h, at, 8), c.offset);
    }
  }
}

TEST(StoredZipRecords, EndRecordsAtTheirThresholds) {
  struct Case {
    unsigned entries;
    uint64_t offset;
    bool zip64;
  } cases[] = {
      {65534, 1000, false}, {65535, 1000, true}, {70000, 1000, true}, {3, k4G - 1, false}, {3, k4G, true},
  };
  ACE_Message_Block b;
  for (const Case& c : cases) {
    bool zip64 = !c.zip64;
    const std::string e = record(getEndCentralDirRecord(c.entries, 4321, c.offset, b, &zip64), b);
    EXPECT_EQ(zip64, c.zip64) << c.entries << " " << c.offset;
    ASSERT_EQ(e.size(), 22u);
    EXPECT_EQ(le(e, 0, 4), 0x06054B50u);
    EXPECT_EQ(le(e, 4, 4), 0u);
    const uint64_t count = c.entries >= 0xFFFF ? 0xFFFF : c.entries;
    EXPECT_EQ(le(e, 8, 2), count);
    EXPECT_EQ(le(e, 10, 2), count);
    EXPECT_EQ(le(e, 12, 4), 4321u);
    EXPECT_EQ(le(e, 16, 4), c.offset >= k4G ? k4G : c.offset);
    EXPECT_EQ(le(e, 20, 2), 0u);
  }
  EXPECT_EQ(getEndCentralDirRecord(1, 2, 3, b, nullptr), 0);

  const std::string z = record(getZip64EndRecord(65535, 4321, 0x100000010ull, b), b);
  ASSERT_EQ(z.size(), 56u);
  EXPECT_EQ(le(z, 0, 4), 0x06064B50u);
  EXPECT_EQ(le(z, 4, 8), 44u);
  EXPECT_EQ(le(z, 12, 2), 10u);
  EXPECT_EQ(le(z, 14, 2), 10u);
  EXPECT_EQ(le(z, 16, 8), 0u);
  EXPECT_EQ(le(z, 24, 8), 65535u);
  EXPECT_EQ(le(z, 32, 8), 65535u);
  EXPECT_EQ(le(z, 40, 8), 4321u);
  EXPECT_EQ(le(z, 48, 8), 0x100000010ull);

  const std::string l = record(getZip64EndLocator(0x123456789Aull, b), b);
  ASSERT_EQ(l.size(), 20u);
  EXPECT_EQ(le(l, 0, 4), 0x07064B50u);
  EXPECT_EQ(le(l, 4, 4), 0u);
  EXPECT_EQ(le(l, 8, 8), 0x123456789Aull);
  EXPECT_EQ(le(l, 16, 4), 1u);
}

TEST(StoredZipRecords, EntryNames) {
  struct Case {
    const wchar_t* path;
    std::string name;
  } cases[] = {
      {L"C:/dir/file.txt", "dir/file.txt"},
      {L"/abs/file.txt", "abs/file.txt"},
      {L"//two/slashes", "/two/slashes"},
      {L"rel/file.txt", "rel/file.txt"},
      {L"odd/x:/y", "y"},
      {L"/\u00FCber/\u6587.txt", "\xC3\xBC" "ber/\xE6\x96\x87.txt"},
  };
  ACE_Message_Block b;
  for (const Case& c : cases) {
    const std::string h = record(getLocalFileHeader(c.path, 1, b), b);
    EXPECT_EQ(le(h, 26, 2), c.name.size());
    EXPECT_EQ(h.substr(30), c.name);
    EXPECT_EQ(le(h, 6, 2), 8u);  // no UTF-8 flag
  }
}

TEST(StoredZipRecords, TimeAndDateInUtc) {
  // Move the clock to the next 13:07:41.2 UTC.
  const ACE_Time_Value now = zv::platform::wallClock();
  time_t t = now.sec();
  struct tm u;
  gmtime_r(&t, &u);
  const long long nowMs = static_cast<long long>(now.sec()) * 1000 + now.usec() / 1000;
  long long targetSec = static_cast<long long>(t) - (u.tm_hour * 3600 + u.tm_min * 60 + u.tm_sec) + 13 * 3600 + 7 * 60 + 41;
  if (targetSec * 1000 + 200 <= nowMs) targetSec += 86400;
  zv::platform::advanceClock(static_cast<uint64_t>(targetSec * 1000 + 200 - nowMs));

  ACE_Message_Block b;
  const std::string h = record(getLocalFileHeader(L"f", 1, b), b);
  const std::string c = record(getCentralDirFileHeader(L"f", 1, 0, 0, b), b);
  const time_t target = static_cast<time_t>(targetSec);
  gmtime_r(&target, &u);
  const unsigned date = (u.tm_year + 1900 - 1980) * 512 + (u.tm_mon + 1) * 32 + u.tm_mday;
  EXPECT_EQ(le(h, 10, 2), 13u * 2048 + 7 * 32 + 20);
  EXPECT_EQ(le(h, 12, 2), date);
  EXPECT_EQ(le(c, 12, 2), 13u * 2048 + 7 * 32 + 20);
  EXPECT_EQ(le(c, 14, 2), date);
}

TEST(StoredZip, ArchiveNames) {
  struct Case {
    const wchar_t* given;
    std::wstring written;
  } cases[] = {
      {L"out", L"out.zip"},
      {L"out.zip", L"out.zip"},
      {L"a.zip.b", L"a.zip.b.zip"},
      {L"a.zip.zip", L"a.zip.zip.zip"},
      {L"dir.zip/x.zip", L"dir.zip/x.zip.zip"},
      {L"x.ZIP", L"x.ZIP.zip"},
  };
  for (const Case& c : cases) EXPECT_EQ(zipArchivePath(c.given), c.written);
  EXPECT_EQ(largeZipArchivePath(L"/d.x/big.zip"), L"/d.x/big(if open failed, unzip with latest 7-zip).zip");

  zvtest::TempDir dir;
  zvtest::writeFile(dir.file("f"), "content");
  const std::vector<std::wstring> files = {wide(dir.file("f"))};
  ASSERT_EQ(zip_nocompress(files, wide(dir.file("plain")).c_str()), 0);
  EXPECT_TRUE(zvtest::fileExists(dir.file("plain.zip")));
  EXPECT_FALSE(zvtest::fileExists(dir.file("plain")));
  ASSERT_EQ(zip_nocompress(files, wide(dir.file("given.zip")).c_str()), 0);
  EXPECT_TRUE(zvtest::fileExists(dir.file("given.zip")));
  EXPECT_FALSE(zvtest::fileExists(dir.file("given.zip.zip")));
}

TEST(StoredZip, OutsideReadersAcceptWhatWeWrite) {
  zvtest::TempDir dir;
  const std::vector<std::pair<std::string, std::string>> contents = {
      {"a.txt", "alpha"},
      {"big.bin", randomBytes(300000, 1)},
      {"\xC3\xBC" "ber.txt", "unicode"},
      {"odd-10240.bin", randomBytes(10240, 2)},
  };
  std::vector<std::wstring> files;
  for (const auto& c : contents) {
    zvtest::writeFile(dir.file(c.first), c.second);
    files.push_back(wide(dir.file(c.first)));
  }
  // Written over a longer archive: the file must be shortened, or its old end record would stay last.
  zvtest::writeFile(dir.file("out.zip"), randomBytes(1000000, 3) + std::string("PK\x05\x06", 4) + std::string(18, '\0'));
  ASSERT_EQ(zip_nocompress(files, wide(dir.file("out.zip")).c_str()), 0);

  std::string output;
  if (zvtest::haveProgram("/usr/bin/unzip")) {
    EXPECT_EQ(zvtest::runProgram("/usr/bin/unzip", {"-t", dir.file("out.zip")}, &output), 0) << output;
    EXPECT_NE(output.find("No errors detected"), std::string::npos) << output;
  }
  if (!zvtest::haveProgram("/usr/bin/python3")) GTEST_SKIP() << "python3 missing";
  // Names as stored, and each entry's contents written out beside the archive.
  EXPECT_EQ(zvtest::runPython("import zipfile,sys\n"
                              "z=zipfile.ZipFile(sys.argv[1])\n"
                              "assert z.testzip() is None\n"
                              "for i,e in enumerate(z.infolist()):\n"
                              "  assert e.compress_type==0 and e.flag_bits&8, e\n"
                              "  print(e.filename.encode('cp437').decode('utf-8'))\n"
                              "  open(sys.argv[2]+'/entry%d'%i,'wb').write(z.read(e))\n",
                              {dir.file("out.zip"), dir.path()}, &output),
            0)
      << output;
  std::string expectedNames;
  const std::string prefix = dir.path().substr(1) + "/";
  for (const auto& c : contents) expectedNames += prefix + c.first + "\n";
  EXPECT_EQ(output, expectedNames);
  for (size_t i = 0; i < contents.size(); ++i)
    EXPECT_TRUE(zvtest::readFile(dir.file("entry" + std::to_string(i))) == contents[i].second) << i;
}

TEST(StoredZip, Zip64EndRecordsAreReadByOthers) {
  // Without writing 4 GiB: an archive of ours whose end is replaced by the
  // ZIP64 end record, its locator and an end record with placeholder counts.
  zvtest::TempDir dir;
  zvtest::writeFile(dir.file("f"), "zip64 end");
  ASSERT_EQ(zip_nocompress({wide(dir.file("f"))}, wide(dir.file("z.zip")).c_str()), 0);
  std::string zip = zvtest::readFile(dir.file("z.zip"));
  const uint64_t dirSize = le(zip, zip.size() - 10, 4), dirOffset = le(zip, zip.size() - 6, 4);
  zip.resize(zip.size() - 22);
  ACE_Message_Block b;
  bool zip64 = false;
  const std::string end = record(getEndCentralDirRecord(0xFFFF, static_cast<unsigned>(dirSize), dirOffset, b, &zip64), b);
  EXPECT_TRUE(zip64);
  const uint64_t zip64Offset = zip.size();
  zip += record(getZip64EndRecord(1, static_cast<unsigned>(dirSize), dirOffset, b), b);
  zip += record(getZip64EndLocator(zip64Offset, b), b);
  zip += end;
  zvtest::writeFile(dir.file("z64.zip"), zip);

  std::string output;
  if (zvtest::haveProgram("/usr/bin/unzip")) {
    EXPECT_EQ(zvtest::runProgram("/usr/bin/unzip", {"-t", dir.file("z64.zip")}, &output), 0) << output;
    EXPECT_NE(output.find("No errors detected"), std::string::npos) << output;
    EXPECT_EQ(output.find("warning"), std::string::npos) << output;
  }
  if (zvtest::haveProgram("/usr/bin/python3")) {
    EXPECT_EQ(zvtest::runPython("import zipfile,sys\n"
                                "z=zipfile.ZipFile(sys.argv[1])\n"
                                "assert z.testzip() is None and len(z.infolist())==1\n"
                                "assert z.read(z.infolist()[0])==b'zip64 end'\n",
                                {dir.file("z64.zip")}, &output),
              0)
        << output;
  }
}

TEST(StoredZip, Failures) {
  zvtest::TempDir dir;
  zvtest::writeFile(dir.file("good"), "good");
  zvtest::writeFile(dir.file("empty"), "");
  struct Case {
    const char* what;
    std::vector<std::wstring> files;
    std::string archive;
    int rc;
  } cases[] = {
      {"an empty file", {wide(dir.file("good")), wide(dir.file("empty"))}, dir.file("a.zip"), -1},
      {"a missing file", {wide(dir.file("missing"))}, dir.file("b.zip"), -1},
      {"a folder", {wide(dir.path())}, dir.file("c.zip"), -1},
      {"an archive that cannot be created", {wide(dir.file("good"))}, dir.file("no/such/d.zip"), -1},
      {"an empty archive path", {wide(dir.file("good"))}, "", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(zip_nocompress(c.files, wide(c.archive).c_str()), c.rc) << c.what;
  EXPECT_EQ(zip_nocompress({wide(dir.file("good"))}, nullptr), -1);

  // No files: an archive with only its end record, which readers take as empty.
  ASSERT_EQ(zip_nocompress({}, wide(dir.file("none.zip")).c_str()), 0);
  EXPECT_EQ(zvtest::readFile(dir.file("none.zip")).size(), 22u);
  std::string output;
  if (zvtest::haveProgram("/usr/bin/python3")) {
    EXPECT_EQ(zvtest::runPython("import zipfile,sys; assert len(zipfile.ZipFile(sys.argv[1]).infolist())==0",
                                {dir.file("none.zip")}, &output),
              0)
        << output;
  }
}
