/*
 * Checks conversion between UTF-8 and wide text, and the lengths and cuts counted in UTF-16 units.
 * The wide strings hold one wchar_t per code point, so a supplementary character is one element
 * here but counts as two units.
 */
#include <gtest/gtest.h>

#include "platform/Utf.h"

using zv::platform::fromUtf8;
using zv::platform::toUtf8;
using zv::platform::truncateUtf16;
using zv::platform::utf16Length;
using zv::platform::utf8Length;

TEST(Utf, RoundTripsAsciiBmpAndSupplementary) {
  const std::wstring text = L"a\u00e9\u4e2d\U0001F600z";
  const std::string utf8 = toUtf8(text);
  EXPECT_EQ(utf8, "a\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80z");
  EXPECT_EQ(fromUtf8(utf8), text);
  // The computed length must match what toUtf8 writes: 1 + 2 + 3 + 4 + 1 = 11 bytes.
  EXPECT_EQ(utf8Length(text.data(), text.size()), utf8.size());
}

TEST(Utf, CountsAsUtf16Would) {
  struct Case {
    std::wstring text;
    size_t units;
  } cases[] = {
      {L"", 0}, {L"abc", 3}, {L"\u4e2d\u6587", 2}, {L"\U0001F600", 2}, {L"a\U00010000b", 4},
  };
  for (const auto& c : cases) EXPECT_EQ(utf16Length(c.text), c.units);
}

TEST(Utf, TruncatesWithoutSplittingAPair) {
  // "ab" uses two units and the emoji needs two more; a limit of 3 would split it, so it is
  // dropped whole.
  EXPECT_EQ(truncateUtf16(L"ab\U0001F600c", 3), L"ab");
  EXPECT_EQ(truncateUtf16(L"ab\U0001F600c", 4), L"ab\U0001F600");
  EXPECT_EQ(truncateUtf16(L"abc", 10), L"abc");
}

TEST(Utf, MalformedInputBecomesReplacement) {
  struct Case {
    // A malformed sequence yields one replacement, not one per byte: the four bytes above U+10FFFF
    // give a single U+FFFD. The literals before "a" are split because a hex escape would otherwise
    // take the letter as a digit.
    std::string bytes;
    std::wstring expect;
  } cases[] = {
      {"\x80", L"\uFFFD"},                           // lone continuation
      {"\xc3", L"\uFFFD"},                           // truncated at end
      {"\xe4\xb8", L"\uFFFD"},                       // truncated 3-byte
      {"\xc0\xaf", L"\uFFFD"},                       // overlong '/'
      {"\xed\xa0\x80", L"\uFFFD"},                   // encoded surrogate
      {"\xf4\x90\x80\x80", L"\uFFFD"},               // above U+10FFFF
      {"\xff" "a", L"\uFFFD" L"a"},                  // invalid lead then ASCII
      {"\xe4" "a", L"\uFFFD" L"a"},                  // broken sequence resumes at 'a'
  };
  for (const auto& c : cases) EXPECT_EQ(fromUtf8(c.bytes), c.expect) << "input size " << c.bytes.size();
}

TEST(Utf, LoneSurrogatesInWideTextBecomeReplacement) {
  std::wstring w;
  w += static_cast<wchar_t>(0xD800);
  w += L'x';
  EXPECT_EQ(toUtf8(w), "\xef\xbf\xbdx");
}
