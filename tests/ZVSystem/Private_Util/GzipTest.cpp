/*
 * Tests gzip and gunzip in their two forms, from buffer to block and between a block and a file.
 * Results are checked by round trips, by reading the header and trailer bytes directly, and by
 * exchanging data with python3 and /bin/gzip where these are installed. Damaged members are made
 * by altering or cutting good output, or by putting a handmade header before it. The two forms
 * number their failures differently: the buffer form tells a bad header (-2), bad data (-3) and
 * early end (-4) apart, while the file form answers -2 for damaged content and -1 when the file
 * cannot be opened.
 */
#include "Private_Util/Gzip.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <string>
#include <vector>

#include "ZVSystem/Private_Util/ArchiveTestSupport.h"
#include "common/LogCapture.h"
#include "common/TestUtil.h"

using zvtest::blockText;
using zvtest::randomBytes;
using zvtest::wide;

namespace {

// Returns the unread bytes of the block, which are one whole gzip member. A failing gzip is
// reported here but does not stop the calling test.
std::string gzipBuffer(const std::string& data) {
  ACE_Message_Block out;
  EXPECT_EQ(gzip(data.data(), static_cast<int>(data.size()), out), 0);
  return blockText(out);
}

// data is filled even when gunzip fails, so that a test can look at what a failed call left in the
// block.
int gunzipBuffer(const std::string& member, std::string* data) {
  ACE_Message_Block out;
  const int rc = gunzip(member.data(), static_cast<int>(member.size()), out);
  *data = blockText(out);
  return rc;
}

// Reads four bytes, lowest first; the caller makes sure that at + 4 stays within s. The top byte
// is widened before its shift, since as an int a value of 0x80 or more would run into the sign
// bit.
uint32_t le32(const std::string& s, size_t at) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data()) + at;
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// A member built around our raw deflate of data, with the header given.
std::string withHeader(const std::string& header, const std::string& data) {
  const std::string ours = gzipBuffer(data);
  // Our own header is 10 bytes with no optional fields, so offset 10 is where the deflate data
  // starts. The CRC and length stay attached behind it and still match data.
  return header + ours.substr(10);
}

const char kPython[] = "/usr/bin/python3";

}  // namespace

TEST(GzipBuffer, RoundTripsWithTheFixedHeaderAndTrailer) {
  const std::vector<std::string> inputs = {
      "", "hello", std::string(100000, 'z'), randomBytes(2 * 1024 * 1024, 1), randomBytes(3000, 2)};
  for (const std::string& data : inputs) {
    const std::string member = gzipBuffer(data);
    // The 10 header bytes and the 8 trailer bytes are there even for empty input.
    ASSERT_GE(member.size(), 18u);
    EXPECT_EQ(member.substr(0, 10), std::string("\x1F\x8B\x08\0\0\0\0\0\0\x0B", 10));
    // The trailer is the CRC of the uncompressed data followed by its length, both little-endian.
    // That puts the CRC 8 bytes before the end and the length 4 bytes before it.
    EXPECT_EQ(le32(member, member.size() - 8),
              crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
    EXPECT_EQ(le32(member, member.size() - 4), data.size());
    std::string back;
    EXPECT_EQ(gunzipBuffer(member, &back), 0) << data.size();
    EXPECT_EQ(back, data) << data.size();
  }
}

TEST(GzipBuffer, ReplacesEarlierContentAndRefusesBadArguments) {
  ACE_Message_Block out(64);
  out.copy("old", 3);
  ASSERT_EQ(gzip("abc", 3, out), 0);
  EXPECT_EQ(blockText(out).substr(0, 2), "\x1F\x8B");
  EXPECT_EQ(gzip("abc", -1, out), -4);
  // A null pointer is refused only when a length comes with it. With length 0 it counts as empty
  // input and gives a valid member, as the next call shows.
  EXPECT_EQ(gzip(nullptr, 5, out), -4);
  ASSERT_EQ(gzip(nullptr, 0, out), 0);
  std::string back;
  EXPECT_EQ(gunzipBuffer(blockText(out), &back), 0);
  EXPECT_EQ(back, "");
}

TEST(GzipBuffer, OutsideProgramsReadWhatWeWrite) {
  if (!zvtest::haveProgram(kPython) || !zvtest::haveProgram("/bin/gzip")) GTEST_SKIP() << "python3 or gzip missing";
  zvtest::TempDir dir;
  // Random bytes hardly compress and the run of one letter compresses very well, so both kinds of
  // deflate output reach the outside programs.
  const std::string data = randomBytes(2 * 1024 * 1024, 3) + std::string(500000, 'a');
  zvtest::writeFile(dir.file("ours.gz"), gzipBuffer(data));
  std::string output;
  EXPECT_EQ(zvtest::runProgram("/bin/gzip", {"-t", dir.file("ours.gz")}, &output), 0) << output;
  EXPECT_EQ(zvtest::runPython("import gzip,sys; open(sys.argv[2],'wb').write(gzip.decompress(open(sys.argv[1],'rb').read()))",
                              {dir.file("ours.gz"), dir.file("python.out")}, &output),
            0)
      << output;
  EXPECT_EQ(zvtest::readFile(dir.file("python.out")), data);
}

TEST(GzipBuffer, ReadsWhatPythonWrites) {
  if (!zvtest::haveProgram(kPython)) GTEST_SKIP() << "python3 missing";
  zvtest::TempDir dir;
  const std::string data = randomBytes(70000, 4) + std::string(70000, 'q');
  zvtest::writeFile(dir.file("in"), data);
  std::string output;
  // Plain gzip.compress, and a member with a file name in its header.
  ASSERT_EQ(zvtest::runPython("import gzip,sys\n"
                              "d=open(sys.argv[1],'rb').read()\n"
                              "open(sys.argv[2],'wb').write(gzip.compress(d, mtime=12345))\n"
                              "with gzip.GzipFile(filename='name.txt',mode='wb',fileobj=open(sys.argv[3],'wb')) as f: f.write(d)\n",
                              {dir.file("in"), dir.file("plain.gz"), dir.file("named.gz")}, &output),
            0)
      << output;
  for (const char* name : {"plain.gz", "named.gz"}) {
    std::string back;
    EXPECT_EQ(gunzipBuffer(zvtest::readFile(dir.file(name)), &back), 0) << name;
    EXPECT_EQ(back, data) << name;
  }
}

TEST(GzipBuffer, HeaderRules) {
  const std::string data = "header rules";
  const std::string base("\x1F\x8B\x08", 3);
  // The flag byte goes between base and rest: 3 + 1 + 6 makes the fixed 10 bytes, and optional
  // fields follow after them.
  const std::string rest("\0\0\0\0\0\x03", 6);  // time, extra flags, system
  // The flag bits are 0x02 for a header CRC, 0x04 for extra data, 0x08 for a name and 0x10 for a
  // comment. 0x1E sets all four, and the fields then come in the order extra, name, comment, CRC.
  // Extra data starts with a two-byte length, so 03 00 announces the three bytes abc. The CRC
  // bytes are arbitrary here: gunzip steps over them without comparing.
  struct Case {
    const char* what;
    std::string header;
    int rc;
  } cases[] = {
      {"plain", base + '\0' + rest, 0},
      {"extra", base + '\x04' + rest + std::string("\x03\0abc", 5), 0},
      {"name", base + '\x08' + rest + std::string("file.txt\0", 9), 0},
      {"comment", base + '\x10' + rest + std::string("a comment\0", 10), 0},
      {"header crc", base + '\x02' + rest + "\x12\x34", 0},
      {"all four", base + '\x1E' + rest + std::string("\x01\0x", 3) + std::string("n\0c\0", 4) + "\x01\x02", 0},
      {"bad magic", std::string("\x1F\x8C\x08\0", 4) + rest, -2},
      {"method 7", std::string("\x1F\x8B\x07\0", 4) + rest, -2},
      {"reserved flag", base + '\x20' + rest, -2},
  };
  for (const Case& c : cases) {
    std::string back;
    EXPECT_EQ(gunzipBuffer(withHeader(c.header, data), &back), c.rc) << c.what;
    if (c.rc == 0) {
      EXPECT_EQ(back, data) << c.what;
    }
  }
  // Headers that end early, and a header with nothing after it.
  struct Short {
    const char* what;
    std::string bytes;
    int rc;
  } shorts[] = {
      {"empty", "", -2},
      {"nine bytes", base + '\0' + std::string("\0\0\0\0\0", 5), -2},
      {"extra length cut", base + '\x04' + rest + "\x05", -2},
      {"extra data cut", base + '\x04' + rest + std::string("\x05\0ab", 4), -2},
      {"name unterminated", base + '\x08' + rest + "file", -2},
      {"comment unterminated", base + '\x10' + rest + "text", -2},
      {"header crc cut", base + '\x02' + rest + "\x12", -2},
      {"header only", base + '\0' + rest, -4},
      {"name then nothing", base + '\x08' + rest + std::string("n\0", 2), -4},
  };
  // A header cut short is a bad header, -2. Once the header is complete and only the deflate data
  // is absent, the answer is -4, as for any input that ends early.
  for (const Short& c : shorts) {
    std::string back;
    EXPECT_EQ(gunzipBuffer(c.bytes, &back), c.rc) << c.what;
  }
  ACE_Message_Block out;
  EXPECT_EQ(gunzip(nullptr, 10, out), -2);
}

TEST(GzipBuffer, BrokenMembers) {
  const std::string data = randomBytes(50000, 5) + std::string(50000, 'x');
  const std::string member = gzipBuffer(data);

  // A wrong CRC is found after the data is already in the block.
  std::string badCrc = member;
  // Eight bytes before the end is the first byte of the stored CRC; flipping one bit of it is
  // enough for a mismatch.
  badCrc[badCrc.size() - 8] ^= 0x01;
  std::string back;
  EXPECT_EQ(gunzipBuffer(badCrc, &back), -3);
  EXPECT_EQ(back, data);

  // The length field is not checked.
  std::string badLength = member;
  badLength[badLength.size() - 1] ^= 0x40;
  EXPECT_EQ(gunzipBuffer(badLength, &back), 0);

  // Input that stops before the CRC is complete gives -4, wherever the cut lies. The byte 0x07 is
  // 111 in binary: the final-block bit, then block type 3, which deflate reserves, so the data
  // itself is invalid and gives -3. Bytes behind a complete member are ignored.
  struct Case {
    const char* what;
    std::string bytes;
    int rc;
  } cases[] = {
      {"no trailer", member.substr(0, member.size() - 8), -4},
      {"half a crc", member.substr(0, member.size() - 6), -4},
      {"deflate cut", member.substr(0, member.size() / 2), -4},
      {"invalid block type", std::string("\x1F\x8B\x08\0\0\0\0\0\0\x0B", 10) + "\x07\x00\x00\x00", -3},
      {"bytes after the member", member + "trailing garbage", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(gunzipBuffer(c.bytes, &back), c.rc) << c.what;
}

// Unlike gzip, which replaces the content of its output block, gunzip writes behind it. The 8-byte
// block also has to grow without losing "keep".
TEST(GzipBuffer, AppendsToWhatTheBlockHolds) {
  ACE_Message_Block out(8);
  out.copy("keep", 4);
  const std::string data = randomBytes(40000, 6);  // several 16 KiB steps
  const std::string member = gzipBuffer(data);
  ASSERT_EQ(gunzip(member.data(), static_cast<int>(member.size()), out), 0);
  EXPECT_EQ(blockText(out), "keep" + data);
}

TEST(GzipBuffer, LargeOutputsTakeLinearTime) {
  // 48 MiB from about 48 KiB: growing the block 16 KiB at a time copied it
  // thousands of times over and took minutes.
  const std::string data(48 << 20, 'z');
  const std::string member = gzipBuffer(data);
  const auto start = std::chrono::steady_clock::now();
  std::string back;
  ASSERT_EQ(gunzipBuffer(member, &back), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  // A plain comparison, since EXPECT_EQ would print both 48 MiB strings on a mismatch.
  EXPECT_TRUE(back == data);
}

TEST(GzipFile, RoundTripAndOutsideReaders) {
  zvtest::TempDir dir;
  const std::string data = randomBytes(3 * 1024 * 1024, 7) + std::string(200000, 'r');  // grows the block twice
  ACE_Message_Block in(data.size());
  in.copy(data.data(), data.size());
  in.rd_ptr(5);  // only rd_ptr to wr_ptr is written
  ASSERT_EQ(gzip(&in, wide(dir.file("f.gz")).c_str()), 0);

  ACE_Message_Block out;
  ASSERT_EQ(gunzip(wide(dir.file("f.gz")).c_str(), out), 0);
  EXPECT_EQ(blockText(out), data.substr(5));

  // Without python3 only this last part is left out; the round trip above has already been
  // checked.
  if (zvtest::haveProgram(kPython)) {
    std::string output;
    EXPECT_EQ(zvtest::runPython("import gzip,sys; open(sys.argv[2],'wb').write(gzip.open(sys.argv[1]).read())",
                                {dir.file("f.gz"), dir.file("py.out")}, &output),
              0)
        << output;
    EXPECT_EQ(zvtest::readFile(dir.file("py.out")), data.substr(5));
  }
}

TEST(GzipFile, NonGzipFilesAreReadAsTheyAre) {
  zvtest::TempDir dir;
  // The single byte 0x1F is half of the gzip magic, so it has to be handed over as plain content
  // and not taken for a cut header.
  for (const std::string& data : {std::string("plain text, not gzip"), std::string(), std::string("\x1F", 1)}) {
    zvtest::writeFile(dir.file("plain"), data);
    ACE_Message_Block out;
    EXPECT_EQ(gunzip(wide(dir.file("plain")).c_str(), out), 0);
    EXPECT_EQ(blockText(out), data);
  }
}

TEST(GzipFile, Failures) {
  zvtest::TempDir dir;
  {
    zvtest::LogCapture log;
    ACE_Message_Block out;
    EXPECT_EQ(gunzip(wide(dir.file("missing.gz")).c_str(), out), -1);
    EXPECT_NE(log.text().find("failed to open gzip file:" + dir.file("missing.gz")), std::string::npos) << log.text();
    // A folder gives the same answer as a missing file.
    EXPECT_EQ(gunzip(wide(dir.path()).c_str(), out), -1);  // a folder
  }

  const std::string data = randomBytes(100000, 8);
  ACE_Message_Block in(data.size());
  in.copy(data.data(), data.size());
  ASSERT_EQ(gzip(&in, wide(dir.file("good.gz")).c_str()), 0);
  const std::string good = zvtest::readFile(dir.file("good.gz"));

  std::string badCrc = good;
  badCrc[badCrc.size() - 8] ^= 0x01;
  // Cut inside the data and inside the trailer: zlib alone would end quietly.
  const std::vector<std::pair<const char*, std::string>> broken = {
      {"bad crc", badCrc}, {"cut in the data", good.substr(0, good.size() / 2)}, {"cut in the trailer", good.substr(0, good.size() - 3)}};
  // The three kinds of damage share the result -2, where the buffer form would answer -3 for the
  // CRC and -4 for the cuts. The log has to name the file concerned.
  for (const auto& b : broken) {
    zvtest::writeFile(dir.file("bad.gz"), b.second);
    zvtest::LogCapture log;
    ACE_Message_Block out;
    EXPECT_EQ(gunzip(wide(dir.file("bad.gz")).c_str(), out), -2) << b.first;
    EXPECT_NE(log.text().find("failed to read gzip file:" + dir.file("bad.gz")), std::string::npos) << b.first;
  }

  // A target that cannot be created gives -1, as when reading; null arguments give -4 in both
  // directions.
  EXPECT_EQ(gzip(&in, wide(dir.file("no/such/folder/x.gz")).c_str()), -1);
  EXPECT_EQ(gzip(nullptr, wide(dir.file("x.gz")).c_str()), -4);
  EXPECT_EQ(gzip(&in, nullptr), -4);
  ACE_Message_Block out;
  EXPECT_EQ(gunzip(static_cast<const wchar_t*>(nullptr), out), -4);
}
