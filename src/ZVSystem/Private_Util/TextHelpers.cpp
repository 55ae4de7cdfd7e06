#include "Private_Util/TextHelpers.h"

#include <ace/Message_Block.h>

#include <cstdio>
#include <cstring>

#include "platform/Utf.h"

std::string bytesToHex(const unsigned char* data, unsigned len) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  if (data == nullptr) return out;
  out.reserve(len * 2u);
  for (unsigned i = 0; i < len; ++i) {
    out += digits[data[i] >> 4];
    out += digits[data[i] & 0x0F];
  }
  return out;
}

int hexDigitValue(const char* c) {
  if (c == nullptr) return 0;
  char ch = *c;
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return 0;
}

void hexToBytes(const char* text, ACE_Message_Block* block) {
  if (text == nullptr || block == nullptr) return;
  size_t len = std::strlen(text);
  size_t bytes = len / 2;
  if (block->space() < bytes) {
    if (block->size(block->size() + bytes) != 0) return;
  }
  for (size_t i = 0; i + 1 < len; i += 2) {
    char b = static_cast<char>(hexDigitValue(text + i) * 16 + hexDigitValue(text + i + 1));
    *block->wr_ptr() = b;
    block->wr_ptr(1);
  }
}

int uuidToBytes(const char* uuid, ACE_Message_Block* block) {
  if (uuid == nullptr || std::strlen(uuid) != 36 || !isUuidText(uuid)) return -1;
  char digits[33];
  size_t n = 0;
  for (size_t i = 0; i < 36; ++i)
    if (uuid[i] != '-') digits[n++] = uuid[i];
  if (n != 32) return -1;
  digits[n] = '\0';
  hexToBytes(digits, block);
  return 1;
}

int bytesToUuid(const unsigned char* data, std::string& out) {
  std::string hex = bytesToHex(data, 16);
  if (hex.size() != 32) return -1;
  out = hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) +
        "-" + hex.substr(20, 12);
  return 1;
}

bool isUuidText(const char* text) {
  if (text == nullptr || std::strlen(text) != 36) return false;
  return text[8] == '-' && text[13] == '-' && text[18] == '-' && text[23] == '-';
}

std::wstring toLowerWide(const wchar_t* text) {
  std::wstring out;
  if (text == nullptr) return out;
  out = text;
  for (wchar_t& c : out)
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  return out;
}

char* wideToUTF8(const wchar_t* text) {
  if (text == nullptr) return nullptr;
  std::string s = zv::platform::toUtf8(text, std::wcslen(text));
  char* out = new char[s.size() + 1];
  std::memcpy(out, s.c_str(), s.size() + 1);
  return out;
}

wchar_t* utf8ToWide(const char* text) {
  if (text == nullptr) return nullptr;
  std::wstring w = zv::platform::fromUtf8(text, std::strlen(text));
  wchar_t* out = new wchar_t[w.size() + 1];
  std::wmemcpy(out, w.c_str(), w.size() + 1);
  return out;
}

std::string formatLocalTime(time_t t, bool timeOnly) {
  struct tm lt;
  std::memset(&lt, 0, sizeof lt);
  localtime_r(&t, &lt);
  char buf[64];
  if (timeOnly)
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", lt.tm_hour, lt.tm_min, lt.tm_sec);
  else
    std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d", lt.tm_year + 1900, lt.tm_mon + 1,
                  lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec);
  return buf;
}
