/*
 * Checks LogFrame::encode and LogFrame::parse against each other and against frames built by hand.
 * frameOf goes through encode and so yields the host's byte order, while bigEndianFrame writes the
 * bytes itself, which gives the tests swapped and malformed input. The tests hand the bytes to
 * parse, which answers FRAME, NEED_MORE or BAD and on FRAME fills the record and the count of
 * bytes used.
 */
#include <ace/Log_Record.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "Private_Util/LogFrame.h"

using P2P::Util::LogFrame;

namespace {

std::string frameOf(ACE_UINT32 priority, const std::string& text, time_t sec, long usec) {
  ACE_Log_Record r;
  r.type(priority);
  r.time_stamp(ACE_Time_Value(sec, usec));
  r.msg_data(text.c_str());
  std::string out;
  LogFrame::encode(r, out);
  return out;
}

void put32(std::string& s, uint32_t v, bool big) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>(big ? (v >> (24 - 8 * i)) & 0xFF : (v >> (8 * i)) & 0xFF);
}

// A frame built byte by byte, as a sender of the other byte order would.
std::string bigEndianFrame(uint32_t priority, uint32_t usec, int64_t sec, const std::string& text) {
  std::string body;
  put32(body, priority, true);
  put32(body, usec, true);
  put32(body, static_cast<uint32_t>(static_cast<uint64_t>(sec) >> 32), true);
  put32(body, static_cast<uint32_t>(sec), true);
  put32(body, static_cast<uint32_t>(text.size()), true);
  body += text;
  // The first byte stays 0 for big-endian, where a little-endian host writes 1. The explicit
  // length 4 is needed because a plain C string would end at the first zero.
  std::string frame("\0\0\0\0", 4);
  // The fields take 20 bytes, so a text of "abc" announces 23.
  put32(frame, static_cast<uint32_t>(body.size()), true);
  return frame + body;
}

}  // namespace

TEST(LogFrame, RoundTripAndFramesArriveInPieces) {
  std::string frame = frameOf(LM_WARNING, "[X::y]text ü\n", 1600000000, 123456);
  ASSERT_GE(frame.size(), LogFrame::HEADER_SIZE);
  EXPECT_EQ(frame[0], 1);  // this host is little-endian
  std::string two = frame + frameOf(LM_ERROR, "second", 7, 0);
  ACE_Log_Record r;
  size_t used = 0;
  // The cut stops one byte short of the whole frame, so every shorter prefix, the empty one
  // included, must ask for more.
  for (size_t cut = 0; cut < frame.size(); ++cut)
    EXPECT_EQ(LogFrame::parse(two.data(), cut, &used, r), LogFrame::NEED_MORE) << cut;
  ASSERT_EQ(LogFrame::parse(two.data(), two.size(), &used, r), LogFrame::FRAME);
  EXPECT_EQ(used, frame.size());
  EXPECT_EQ(r.type(), static_cast<ACE_UINT32>(LM_WARNING));
  EXPECT_EQ(r.time_stamp().sec(), 1600000000);
  EXPECT_EQ(r.time_stamp().usec(), 123456);
  EXPECT_STREQ(r.msg_data(), "[X::y]text ü\n");
  ASSERT_EQ(LogFrame::parse(two.data() + used, two.size() - used, &used, r), LogFrame::FRAME);
  EXPECT_STREQ(r.msg_data(), "second");
}

TEST(LogFrame, BigEndianSenderIsSwapped) {
  std::string frame = bigEndianFrame(LM_ERROR, 5000, 1234567890123LL, "from a big-endian host");
  ACE_Log_Record r;
  size_t used = 0;
  ASSERT_EQ(LogFrame::parse(frame.data(), frame.size(), &used, r), LogFrame::FRAME);
  EXPECT_EQ(r.type(), static_cast<ACE_UINT32>(LM_ERROR));
  // 1234567890123 does not fit in 32 bits: it travels as high word 287 and low word 1912276171, so
  // a lost or exchanged half shows here.
  EXPECT_EQ(r.time_stamp().sec(), 1234567890123LL);
  EXPECT_EQ(r.time_stamp().usec(), 5000);
  EXPECT_STREQ(r.msg_data(), "from a big-endian host");
}

TEST(LogFrame, LongTextIsCutToTheCapOnACharacterBoundary) {
  std::string text;
  while (text.size() < LogFrame::MAX_BODY + 100) text += "\xE6\x97\xA5";  // 日
  std::string frame = frameOf(LM_ERROR, text, 1, 0);
  EXPECT_LE(frame.size(), LogFrame::HEADER_SIZE + LogFrame::MAX_BODY);
  ACE_Log_Record r;
  size_t used = 0;
  ASSERT_EQ(LogFrame::parse(frame.data(), frame.size(), &used, r), LogFrame::FRAME);
  std::string got = r.msg_data();
  EXPECT_EQ(got.size() % 3, 0u);
  // The replacement character takes three bytes as well, so a split character could still pass the
  // size check; the comparison with the original text catches it.
  EXPECT_EQ(got, text.substr(0, got.size()));
}

// In the text length case the first 24 bytes, header and fields up to the seconds, are kept and
// the length 3 becomes 9, while the header still announces 23 body bytes.
TEST(LogFrame, BadFramesAreRefused) {
  std::string good = bigEndianFrame(LM_ERROR, 0, 1, "abc");
  struct Case {
    const char* what;
    std::string bytes;
    LogFrame::ParseResult expected;
  } cases[] = {
      {"empty body", std::string("\1\0\0\0\0\0\0\0", 8), LogFrame::BAD},
      {"body shorter than its fields", std::string("\1\0\0\0\4\0\0\0abcd", 12), LogFrame::BAD},
      // Refused on the header alone: nothing is held for the announced size.
      {"body over the cap", std::string("\1\0\0\0\0\0\0\x40", 8), LogFrame::BAD},
      {"announced 4 GiB", std::string("\1\0\0\0\xff\xff\xff\xff", 8), LogFrame::BAD},
      {"text length beyond body", good.substr(0, 8 + 16) + std::string("\0\0\0\x09", 4) + "abc", LogFrame::BAD},
      {"microseconds out of range", bigEndianFrame(LM_ERROR, 1000000, 1, "x"), LogFrame::BAD},
      {"header only", good.substr(0, 8), LogFrame::NEED_MORE},
      {"short header", good.substr(0, 5), LogFrame::NEED_MORE},
  };
  for (const Case& c : cases) {
    ACE_Log_Record r;
    size_t used = 0;
    EXPECT_EQ(LogFrame::parse(c.bytes.data(), c.bytes.size(), &used, r), c.expected) << c.what;
  }
}

TEST(LogFrame, InvalidUtf8BecomesReplacementCharacters) {
  // C3 opens a two-byte sequence that the space does not continue, and FF never occurs in UTF-8.
  // Each becomes one replacement character, and the space after C3 survives.
  std::string frame = bigEndianFrame(LM_ERROR, 0, 1, std::string("ok \xC3 \xFF end", 10));
  ACE_Log_Record r;
  size_t used = 0;
  ASSERT_EQ(LogFrame::parse(frame.data(), frame.size(), &used, r), LogFrame::FRAME);
  EXPECT_STREQ(r.msg_data(), "ok \xEF\xBF\xBD \xEF\xBF\xBD end");
}
