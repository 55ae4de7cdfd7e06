// The file stream: the length taken at open, short reads at the end,
// skipping with the clamp, and a closed stream.
#include "Private_Stream/FileStream.h"

#include "common/LogCapture.h"
#include "platform/Utf.h"

#include <ace/Message_Block.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

using P2P::P2PStream::FileStream;

namespace {

// Each test writes real files into a temporary directory that SetUp makes and TearDown deletes
// with all it holds. A stream is built from a wide path, opened by ini with 0 to read or 1 to
// write in place, then moved and used through one shared position, and closed by fini. Contents
// made by counting hold the value i at offset i, so a byte read back tells which position it came
// from.
class FileStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X characters in place, so the template has to be a writable array
    // and not a pointer to a literal.
    char dir[] = "/tmp/zvfilestreamXXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    dir_ = dir;
  }
  void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }
  std::wstring file(const std::string& name, const std::string& bytes) {
    // The temporary ofstream dies at the end of this statement, which flushes and closes the file
    // before a FileStream opens it.
    std::ofstream(dir_ + "/" + name, std::ios::binary) << bytes;
    return zv::platform::fromUtf8(dir_ + "/" + name);
  }
  std::string dir_;
};

std::string counting(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>(i));
  return s;
}

TEST_F(FileStreamTest, EmptyOrMissingFileIsRefused) {
  std::wstring empty = file("empty", "");
  FileStream s(empty.c_str());
  EXPECT_EQ(-1, s.ini(0));
  EXPECT_EQ(-1, s.ini(1));
  zvtest::LogCapture log;
  char b[4];
  EXPECT_EQ(-1, s.read(b, 4, ACE_Time_Value(1)));  // still closed
  EXPECT_EQ(-1, s.write(b, 4));
  EXPECT_EQ(-1, s.skip(1));
  s.reset();
  s.GoEnd();
  EXPECT_NE(std::string::npos, log.text().find("m_File is NULL"));
  std::wstring missing = zv::platform::fromUtf8(dir_ + "/none");
  FileStream m(missing.c_str());
  EXPECT_EQ(-1, m.ini(1));
  EXPECT_NE(0, access((dir_ + "/none").c_str(), F_OK));  // mode 1 creates nothing
}

TEST_F(FileStreamTest, ReadIsShortAtTheEnd) {
  std::wstring path = file("f", counting(200));
  FileStream s(path.c_str());
  ASSERT_EQ(1, s.ini(0));
  EXPECT_EQ(1, s.ini(0));  // already open
  EXPECT_EQ(200u, s.GetFileLen());
  EXPECT_EQ(1, s.skip(170));
  char buf[100];
  // With 170 of 200 bytes skipped, a request for 100 returns the 30 that are left instead of
  // failing.
  EXPECT_EQ(30, s.read(buf, 100, ACE_Time_Value(1)));
  EXPECT_EQ(char(170), buf[0]);
  EXPECT_TRUE(s.eof());
  EXPECT_EQ(200u, s.getPos());
  EXPECT_EQ(0, s.read(buf, 100, ACE_Time_Value(1)));
  EXPECT_EQ(0, s.read(buf, 0, ACE_Time_Value(1)));
  s.reset();
  EXPECT_EQ(0u, s.getPos());
  EXPECT_EQ(10, s.read(buf, 10, ACE_Time_Value(1)));
  EXPECT_EQ(char(9), buf[9]);
  s.fini();
}

TEST_F(FileStreamTest, SkipClampsAtTheEndAndMovesBack) {
  std::wstring path = file("f", counting(100));
  FileStream s(path.c_str());
  ASSERT_EQ(1, s.ini(0));
  EXPECT_EQ(1, s.skip(500));
  EXPECT_EQ(100u, s.getPos());
  EXPECT_TRUE(s.eof());
  EXPECT_EQ(1, s.skip(-10));  // sign-extended: back by ten
  char c = 0;
  EXPECT_EQ(1, s.readChar(c));
  // Ten back from 100 is 90; reading that byte moves the position to 91, which the refused skip
  // below must leave alone.
  EXPECT_EQ(char(90), c);
  EXPECT_EQ(-1, s.skip(-1000));  // before the start
  EXPECT_EQ(91u, s.getPos());
  s.GoEnd();
  EXPECT_EQ(100u, s.getPos());
  s.fini();
}

TEST_F(FileStreamTest, WriteInPlaceKeepsTheLength) {
  std::wstring path = file("f", "abcdef");
  FileStream s(path.c_str());
  ASSERT_EQ(1, s.ini(1));
  EXPECT_EQ(1, s.skip(2));
  EXPECT_EQ(2, s.write("XY", 2));
  EXPECT_EQ(4u, s.getPos());
  s.GoEnd();
  EXPECT_EQ(3, s.write("END", 3));
  // The file now holds nine bytes, yet the length stays the six that ini found.
  EXPECT_EQ(6u, s.GetFileLen());
  s.fini();
  std::ifstream in(dir_ + "/f");
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ("abXYefEND", all);
  FileStream r(path.c_str());
  ASSERT_EQ(1, r.ini(0));
  EXPECT_EQ(-1, r.write("Q", 1));  // read-only
  r.fini();
}

TEST_F(FileStreamTest, ReadIndexRefusesWhatItCannotRead) {
  std::wstring path = file("f", counting(1000));
  FileStream s(path.c_str());
  ASSERT_EQ(1, s.ini(0));
  ACE_Message_Block small(100);
  EXPECT_EQ(-1, s.readindex(&small));  // no room for the index
  ACE_Message_Block block(43740);
  EXPECT_EQ(-1, s.readindex(&block));  // the file holds no bytes there
  // A refused readindex may change neither the block's length nor the stream's position.
  EXPECT_EQ(0u, block.length());
  EXPECT_EQ(0u, s.getPos());
  s.fini();
}

}  // namespace
