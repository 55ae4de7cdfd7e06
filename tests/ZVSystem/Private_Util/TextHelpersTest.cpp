#include <gtest/gtest.h>

#include <ace/Message_Block.h>

#include <cstdlib>
#include <memory>

#include "Private_Util/TextHelpers.h"

namespace {
std::string written(const ACE_Message_Block& mb) { return std::string(mb.rd_ptr(), mb.length()); }
}  // namespace

TEST(TextHelpers, BytesToHex) {
  const unsigned char b[] = {0x0A, 0xFF};
  EXPECT_EQ(bytesToHex(b, 2), "0aff");
  EXPECT_EQ(bytesToHex(b, 0), "");
}

TEST(TextHelpers, HexDigitValues) {
  struct Case {
    char c;
    int v;
  } cases[] = {{'0', 0}, {'9', 9}, {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15}, {'g', 0}, {' ', 0}, {'-', 0}};
  for (const auto& c : cases) EXPECT_EQ(hexDigitValue(&c.c), c.v) << c.c;
}

TEST(TextHelpers, HexToBytesGrowsTheBlock) {
  ACE_Message_Block mb(1);
  hexToBytes("0AfFz1", &mb);  // 'z' counts as digit 0
  EXPECT_EQ(written(mb), std::string("\x0a\xff\x01", 3));
}

TEST(TextHelpers, UuidBytesRoundTrip) {
  ACE_Message_Block mb(64);
  EXPECT_EQ(uuidToBytes("6BA7B810-9DAD-11D1-80B4-00C04FD430C8", &mb), 1);
  ASSERT_EQ(mb.length(), 16u);
  std::string back;
  EXPECT_EQ(bytesToUuid(reinterpret_cast<const unsigned char*>(mb.rd_ptr()), back), 1);
  EXPECT_EQ(back, "6ba7b810-9dad-11d1-80b4-00c04fd430c8");
}

TEST(TextHelpers, UuidToBytesRefusesOtherShapes) {
  const char* refused[] = {
      "6ba7b810-9dad-11d1-80b4-00c04fd430c",    // 35 characters
      "6ba7b810-9dad-11d1-80b4-00c04fd430c88",  // 37
      "6ba7b8109dad11d180b400c04fd430c8abcd",   // 36 without dashes
      "6ba7b810-9dad-11d1-80b4-00c04fd4-0c8",   // a fifth dash
  };
  for (const char* r : refused) {
    ACE_Message_Block mb(64);
    EXPECT_EQ(uuidToBytes(r, &mb), -1) << r;
    EXPECT_EQ(mb.length(), 0u) << r;
  }
}

TEST(TextHelpers, IsUuidText) {
  EXPECT_TRUE(isUuidText("zzzzzzzz-zzzz-zzzz-zzzz-zzzzzzzzzzzz"));
  EXPECT_FALSE(isUuidText(nullptr));
  EXPECT_FALSE(isUuidText("6ba7b8109dad11d180b400c04fd430c8"));
  EXPECT_FALSE(isUuidText("6ba7b810-9dad-11d1-80b4_00c04fd430c8"));
}

TEST(TextHelpers, WideAndUtf8) {
  std::unique_ptr<char[]> empty(wideToUTF8(L""));
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty[0], '\0');
  EXPECT_EQ(wideToUTF8(nullptr), nullptr);
  EXPECT_EQ(utf8ToWide(nullptr), nullptr);
  std::unique_ptr<char[]> u(wideToUTF8(L"\u4e2dA\U0001F600"));
  EXPECT_STREQ(u.get(), "\xe4\xb8\xad" "A\xf0\x9f\x98\x80");
  std::unique_ptr<wchar_t[]> w(utf8ToWide(u.get()));
  EXPECT_EQ(std::wstring(w.get()), L"\u4e2dA\U0001F600");
  EXPECT_EQ(toLowerWide(L"AbC\u00c9"), L"abc\u00c9");  // only A-Z change
}

TEST(TextHelpers, LocalTimeText) {
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(formatLocalTime(86400 * 365 + 3661, false), "1971/01/01 01:01:01");
  EXPECT_EQ(formatLocalTime(3661, true), "01:01:01");
}
