/*
 * Turns the table text into map entries in one pass. parseIPRangeText cuts out a line, splitFields
 * cuts the line into fields, and parseDotted, parseDecimal and cutMtnBy turn those into values.
 * The fields point into the caller's buffer, which must therefore stay unchanged during the call.
 */
#include "Private_NetServer/IPRangeText.h"

#include <cstdio>
#include <cstring>

namespace P2P {
namespace NetServer {

namespace {

// A view of n bytes without a terminating null, so C string functions must not be used on p.
struct Field {
  const char* p;
  size_t n;
};

// Strict dotted decimal: what an operator's table holds. Windows' inet_addr
// would read "010" as octal, so leading zeros are refused rather than guessed.
bool parseDotted(const Field& f, uint32_t& out) {
  uint32_t value = 0;
  size_t i = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (i >= f.n || f.p[i] != '.') return false;
      ++i;
    }
    size_t start = i;
    uint32_t octet = 0;
    while (i < f.n && f.p[i] >= '0' && f.p[i] <= '9' && i - start < 3) octet = octet * 10 + (f.p[i++] - '0');
    size_t digits = i - start;
    // The loop above stops after three digits, so octet is at most 999 and cannot overflow; in
    // "1234" the fourth digit then fails as a missing dot or as trailing text.
    if (digits == 0 || octet > 255 || (digits > 1 && f.p[start] == '0')) return false;
    value = (value << 8) | octet;
  }
  if (i != f.n) return false;
  out = value;
  return true;
}

bool parseDecimal(const Field& f, uint32_t& out) {
  if (f.n == 0) return false;
  uint64_t value = 0;
  for (size_t i = 0; i < f.n; ++i) {
    if (f.p[i] < '0' || f.p[i] > '9') return false;
    value = value * 10 + static_cast<uint64_t>(f.p[i] - '0');
    // Testing after each digit keeps value far from 64-bit overflow, however long the field is.
    // 4294967295 passes, 4294967296 does not.
    if (value > 0xFFFFFFFFull) return false;
  }
  out = static_cast<uint32_t>(value);
  return true;
}

// The first IP_MTNBY_BYTES bytes, backed off to a UTF-8 sequence boundary so
// a cut never leaves half a character.
std::string cutMtnBy(const Field& f) {
  size_t n = f.n;
  if (n > IP_MTNBY_BYTES) {
    // p[n] is the first byte cut off. For "ab" and a two-byte character, p[3] is a continuation
    // byte, so n drops to 2 and "ab" is left.
    n = IP_MTNBY_BYTES;
    while (n > 0 && (static_cast<unsigned char>(f.p[n]) & 0xC0) == 0x80) --n;
  }
  return std::string(f.p, n);
}

// Fields of one line; only the first five are kept.
size_t splitFields(const char* p, size_t n, Field* fields, size_t maxFields) {
  size_t count = 0;
  size_t i = 0;
  while (i < n && count < maxFields) {
    while (i < n && p[i] == ' ') ++i;
    if (i >= n) break;
    size_t start = i;
    while (i < n && p[i] != ' ') ++i;
    fields[count++] = Field{p + start, i - start};
  }
  return count;
}

}  // namespace

int parseIPRangeText(const char* data, size_t size, IPRangeMap& out, size_t* badLines) {
  size_t bad = 0;
  size_t pos = 0;
  int result = 0;
  while (pos < size) {
    const char* line = data + pos;
    const void* nl = std::memchr(line, '\n', size - pos);
    size_t len = nl != nullptr ? static_cast<const char*>(nl) - line : size - pos;
    pos += len + (nl != nullptr ? 1 : 0);
    // Dropped before the length test, so a "\r" does not count towards the limit.
    if (len > 0 && line[len - 1] == '\r') --len;
    if (len > IP_RANGE_MAX_LINE) {
      result = -1;
      break;
    }
    Field f[5];
    size_t count = splitFields(line, len, f, 5);
    // Blank lines and lines with a single field are skipped without counting as bad.
    if (count < 2) continue;
    IPRangeEntry e;
    if (!parseDotted(f[0], e.first) || !parseDotted(f[1], e.last) || (count >= 3 && !parseDecimal(f[2], e.region))) {
      ++bad;
      continue;
    }
    if (count >= 5) e.mtnBy = cutMtnBy(f[4]);
    const uint32_t key = e.first;
    out.emplace(key, std::move(e));
  }
  if (badLines != nullptr) *badLines = bad;
  return result;
}

std::string dottedIP(uint32_t ip) {
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", ip >> 24, (ip >> 16) & 0xFF, (ip >> 8) & 0xFF, ip & 0xFF);
  return text;
}

}  // namespace NetServer
}  // namespace P2P
