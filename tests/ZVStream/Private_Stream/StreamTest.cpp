// The byte stream's typed reads, tags, text, skipping and bit reader, over a
// scripted stream that hands out given bytes and records each read's size.
#include "Private_Stream/Stream.h"

#include "common/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using P2P::P2PStream::Stream;

namespace {

// Reads from the given bytes (-1 once they are used up); writes append.
class ScriptedStream : public Stream {
 public:
  explicit ScriptedStream(std::string bytes) : bytes_(std::move(bytes)) {}
  int read(char* buffer, int length, ACE_Time_Value timeout) override {
    reads.push_back(length);
    timeouts.push_back(timeout);
    if (pos_ >= bytes_.size()) return -1;
    size_t n = std::min(bytes_.size() - pos_, static_cast<size_t>(length));
    std::memcpy(buffer, bytes_.data() + pos_, n);
    pos_ += n;
    return static_cast<int>(n);
  }
  int write(const char* buffer, int length) override {
    written.append(buffer, length);
    return length;
  }
  bool eof() override { return pos_ >= bytes_.size(); }
  std::string rest() const { return bytes_.substr(pos_); }

  std::vector<int> reads;
  std::vector<ACE_Time_Value> timeouts;
  std::string written;

 private:
  std::string bytes_;
  size_t pos_ = 0;
};

// Answers every read in full with zeros, and counts.
class CountingStream : public Stream {
 public:
  int read(char* buffer, int length, ACE_Time_Value) override {
    reads.push_back(length);
    std::memset(buffer, 0, length);
    return length;
  }
  int write(const char*, int length) override { return length; }
  std::vector<int> reads;
};

TEST(Stream, TypedReadsKeepHostOrderWithOneTimedReadEach) {
  ScriptedStream s(std::string("\x01\x02" "\x01\x02\x03\x04" "\x01\x02\x03\x04\x05\x06\x07\x08", 14));
  short sh = 0;
  int32_t l = 0;
  uint64_t u = 0;
  EXPECT_EQ(2, s.readShort(sh));
  EXPECT_EQ(0x0201, sh);
  EXPECT_EQ(4, s.readLong(l));
  EXPECT_EQ(0x04030201, l);
  EXPECT_EQ(8, s.readU64(u));
  EXPECT_EQ(0x0807060504030201ull, u);
  EXPECT_EQ((std::vector<int>{2, 4, 8}), s.reads);
  for (const ACE_Time_Value& t : s.timeouts) EXPECT_EQ(ACE_Time_Value(180, 0), t);
  char c = 0;
  EXPECT_EQ(-1, s.readChar(c));
}

TEST(Stream, TypedWritesKeepHostOrder) {
  ScriptedStream s("");
  EXPECT_EQ(2, s.writeShort(0x0201));
  EXPECT_EQ(4, s.writeUInt32(0x04030201));
  EXPECT_EQ(8, s.writeInt64(0x0807060504030201ll));
  EXPECT_EQ(std::string("\x01\x02\x01\x02\x03\x04\x01\x02\x03\x04\x05\x06\x07\x08", 14), s.written);
}

TEST(Stream, TagsAreBigEndianNumbers) {
  ScriptedStream s(".RMF");
  int32_t asRead = 0;
  EXPECT_EQ(0x2E524D46, s.readTag(asRead));
  EXPECT_EQ(0, std::memcmp(&asRead, ".RMF", 4));  // the bytes as read
  EXPECT_EQ(4, s.writeTag(int32_t(0x2E524D46)));
  char tag[] = "PROPxx";
  EXPECT_EQ(4, s.writeTag(tag));
  EXPECT_EQ(".RMFPROP", s.written);
  ScriptedStream empty("");
  EXPECT_EQ(-1, empty.readTag(asRead));
}

TEST(Stream, ReadString) {
  struct Case {
    std::string input;
    int max;
    int result;
    std::string stored;
  };
  const Case cases[] = {
      {"abcdef", 4, 4, "abcd"},                           // no terminator added
      {std::string("ab\0cd", 5), 10, 3, std::string("ab\0", 3)},  // zero stored and counted
      {"abc", 0, 0, ""},
      {"ab", 5, -1, "ab"},                                // the read fails at the end
  };
  for (const Case& c : cases) {
    ScriptedStream s(c.input);
    char buf[16];
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(c.result, s.readString(buf, c.max)) << c.input;
    EXPECT_EQ(c.stored, std::string(buf, c.stored.size())) << c.input;
    if (c.result == 4) EXPECT_EQ('x', buf[4]);
  }
  zvtest::LogCapture log;
  ScriptedStream s("a");
  char buf[4];
  EXPECT_EQ(-1, s.readString(buf, -1));
  EXPECT_NE(std::string::npos, log.text().find("max smaller than 0,value:-1"));
}

TEST(Stream, ReadLine) {
  struct Case {
    std::string input;
    int max;
    int result;
    std::string line;
    std::string left;
  };
  const Case cases[] = {
      {"ab\r\n", 1024, 2, "ab", ""},
      {"\r\n", 1024, 0, "", ""},
      {"a\rb\nrest", 1024, 2, "ab", "rest"},  // CR dropped wherever it stands
      {"abcdef\n", 6, 4, "abcd", "ef\n"},     // the limit cuts a longer line
      // The LF arrives as the last allowed byte: the whole line is returned.
      {"abc\nrest", 6, 3, "abc", "rest"},
      {"abcdef", 2, 0, "", "abcdef"},          // room for the terminator only
      {"ab", 1024, -1, "", ""},                // the connection ends mid-line
  };
  for (const Case& c : cases) {
    ScriptedStream s(c.input);
    char buf[1024];
    int r = s.readLine(buf, c.max);
    EXPECT_EQ(c.result, r) << c.input;
    if (r >= 0) EXPECT_EQ(c.line, std::string(buf)) << c.input;
    if (r >= 0) EXPECT_EQ(c.left, s.rest()) << c.input;
  }
  zvtest::LogCapture log;
  ScriptedStream s("a\n");
  char buf[4];
  EXPECT_EQ(-1, s.readLine(buf, 1));
  EXPECT_NE(std::string::npos, log.text().find("max smaller than 2,value:1"));
}

TEST(Stream, ReadWord) {
  struct Case {
    std::string input;
    int max;
    int result;
    std::string word;
    std::string left;
  };
  const Case cases[] = {
      {"  GET /x HTTP/1.0", 16, 3, "GET", "/x HTTP/1.0"},
      {"\t\r\nGET\n", 16, 3, "GET", ""},
      {"ABCDEF GH", 4, 3, "ABC", "EF GH"},  // full: the next character is dropped
      {"AB", 16, 2, "AB", ""},              // the end of the stream ends the word
      {"", 16, 0, "", ""},
  };
  for (const Case& c : cases) {
    ScriptedStream s(c.input);
    char buf[16];
    EXPECT_EQ(c.result, s.readWord(buf, c.max)) << c.input;
    EXPECT_EQ(c.word, std::string(buf)) << c.input;
    EXPECT_EQ(c.left, s.rest()) << c.input;
  }
  ScriptedStream s("GET");
  char buf[4];
  EXPECT_EQ(-1, s.readWord(buf, -2));
}

TEST(Stream, WriteTextForms) {
  ScriptedStream s("");
  EXPECT_EQ(3, s.writeString("abc"));
  EXPECT_EQ(2, s.writeLine("GET"));
  EXPECT_EQ(10, s.writeFmt("%s %d", "Range", 1234));
  EXPECT_EQ(2, s.writeLineFmt("%02X", 10));
  EXPECT_EQ("abcGET\r\nRange 12340A\r\n", s.written);
  std::string big(5000, 'z');
  ScriptedStream t("");
  EXPECT_EQ(4095, t.writeFmt("%s", big.c_str()));
}

TEST(Stream, ReadBitsMostSignificantFirstAcrossCalls) {
  ScriptedStream s(std::string("\xA5\x3C\xF0", 3));
  EXPECT_EQ(5, s.readBits(3));  // 101
  EXPECT_EQ(5, s.readBits(5));  // 00101
  EXPECT_EQ(0x3C, s.readBits(8));  // starts on the next byte
  EXPECT_EQ(3, s.readBits(2));
  EXPECT_EQ(3u, s.reads.size());  // one byte fetched for each new byte only
  EXPECT_EQ(0xC, s.readBits(4));
  EXPECT_EQ(-1, s.readBits(4));  // 2 more bits are there, then the read fails
  ScriptedStream t(std::string("\x00", 1));
  t.setBitsBuf(0xFF);  // the position is 0: the next step fetches a fresh byte
  EXPECT_EQ(0, t.readBits(8));
  ScriptedStream u(std::string("\x80\x00\x00\x01", 4));
  EXPECT_EQ(static_cast<int>(0x80000001u), u.readBits(32));
  EXPECT_EQ(-1, u.readBits(-1));
}

TEST(Stream, SkipReadsInSteps) {
  CountingStream s;
  EXPECT_EQ(0, s.skip(10000));
  EXPECT_EQ((std::vector<int>{4096, 4096, 1808}), s.reads);
  s.reads.clear();
  s.seek(5);
  EXPECT_EQ((std::vector<int>{5}), s.reads);
  EXPECT_EQ(-1, s.skip(-1));
  // A short read counts as the whole step; the next read fails.
  ScriptedStream t("abc");
  EXPECT_EQ(-1, t.skip(5000));
  EXPECT_EQ((std::vector<int>{4096, 904}), t.reads);
}

}  // namespace
