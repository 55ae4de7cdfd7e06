/*
 * Converts between wide text, UTF-8 and UTF-16, and measures encoded lengths without building the
 * result. Wide elements pass through sanitize before they are encoded or measured, so encoders and
 * length functions agree on invalid input: it counts as U+FFFD and is no error. fromUtf8 applies
 * the same limits to the code points it assembles. A wide element is taken as a whole code point,
 * as with the 32-bit wchar_t of Linux.
 */
#include "platform/Utf.h"

#include <cwchar>

namespace zv {
namespace platform {

namespace {

const char32_t kReplacement = 0xFFFD;

char32_t sanitize(wchar_t c) {
  // A negative wchar_t turns into a huge value here and fails the range test.
  char32_t v = static_cast<char32_t>(c);
  if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return kReplacement;
  return v;
}

void appendUtf8(std::string& out, char32_t v) {
  if (v < 0x80) {
    out += static_cast<char>(v);
  } else if (v < 0x800) {
    out += static_cast<char>(0xC0 | (v >> 6));
    out += static_cast<char>(0x80 | (v & 0x3F));
  } else if (v < 0x10000) {
    // U+20AC takes this branch and becomes E2 82 AC.
    out += static_cast<char>(0xE0 | (v >> 12));
    out += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (v & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (v >> 18));
    out += static_cast<char>(0x80 | ((v >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (v & 0x3F));
  }
}

// The thresholds must match those of appendUtf8, or utf8Length would disagree with what toUtf8
// writes.
size_t utf8Size(char32_t v) {
  if (v < 0x80) return 1;
  if (v < 0x800) return 2;
  if (v < 0x10000) return 3;
  return 4;
}

}  // namespace

std::string toUtf8(const wchar_t* text, size_t len) {
  std::string out;
  if (text == nullptr) return out;
  out.reserve(len);
  for (size_t i = 0; i < len; ++i) appendUtf8(out, sanitize(text[i]));
  return out;
}

std::string toUtf8(const std::wstring& text) { return toUtf8(text.data(), text.size()); }

std::wstring fromUtf8(const char* data, size_t len) {
  std::wstring out;
  if (data == nullptr) return out;
  out.reserve(len);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(data);
  size_t i = 0;
  while (i < len) {
    unsigned char b = p[i];
    if (b < 0x80) {
      out += static_cast<wchar_t>(b);
      ++i;
      continue;
    }
    size_t need;
    char32_t v;
    char32_t min;
    if ((b & 0xE0) == 0xC0) {
      // need counts the continuation bytes; min is the smallest code point that requires this
      // length.
      need = 1; v = b & 0x1F; min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      need = 2; v = b & 0x0F; min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      need = 3; v = b & 0x07; min = 0x10000;
    } else {
      out += static_cast<wchar_t>(kReplacement);
      ++i;
      continue;
    }
    size_t j = 1;
    for (; j <= need; ++j) {
      if (i + j >= len || (p[i + j] & 0xC0) != 0x80) break;
      v = (v << 6) | (p[i + j] & 0x3F);
    }
    if (j <= need) {
      // Truncated sequence: replace what was consumed, resume at the bad byte.
      out += static_cast<wchar_t>(kReplacement);
      // For E2 82 41, j stops at 2: one replacement is written and 41 is decoded next.
      i += j;
      continue;
    }
    i += need + 1;
    // Below min means an overlong form: C0 80 assembles to 0 and yields one replacement.
    if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) v = kReplacement;
    out += static_cast<wchar_t>(v);
  }
  return out;
}

std::wstring fromUtf8(const std::string& text) { return fromUtf8(text.data(), text.size()); }

std::u16string toUtf16(const std::wstring& text) {
  std::u16string out;
  out.reserve(text.size());
  for (wchar_t c : text) {
    char32_t v = sanitize(c);
    if (v >= 0x10000) {
      // U+1F600 leaves F600, whose upper and lower ten bits give D83D DE00.
      v -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (v >> 10));
      out += static_cast<char16_t>(0xDC00 + (v & 0x3FF));
    } else {
      out += static_cast<char16_t>(v);
    }
  }
  return out;
}

size_t utf16Length(const wchar_t* text, size_t len) {
  size_t n = 0;
  for (size_t i = 0; i < len; ++i) n += sanitize(text[i]) >= 0x10000 ? 2 : 1;
  return n;
}

size_t utf16Length(const std::wstring& text) { return utf16Length(text.data(), text.size()); }

size_t utf8Length(const wchar_t* text, size_t len) {
  size_t n = 0;
  for (size_t i = 0; i < len; ++i) n += utf8Size(sanitize(text[i]));
  return n;
}

std::wstring truncateUtf16(const std::wstring& text, size_t maxUnits) {
  size_t units = 0;
  size_t i = 0;
  for (; i < text.size(); ++i) {
    size_t w = sanitize(text[i]) >= 0x10000 ? 2 : 1;
    // A pair is never split: "a" followed by U+1F600 with maxUnits 2 returns just "a".
    if (units + w > maxUnits) break;
    units += w;
  }
  return text.substr(0, i);
}

}  // namespace platform
}  // namespace zv
