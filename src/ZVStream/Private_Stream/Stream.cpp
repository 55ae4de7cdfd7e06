#include "Private_Stream/Stream.h"

#include <ace/Log_Msg.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace P2P {
namespace P2PStream {

namespace {

const ACE_Time_Value kReadTimeout(180, 0);

template <typename T>
int readValue(Stream& s, T& value) {
  char bytes[sizeof(T)] = {};
  int r = s.read(bytes, sizeof(T), kReadTimeout);
  std::memcpy(&value, bytes, sizeof(T));
  return r;
}

template <typename T>
int writeValue(Stream& s, T value) {
  char bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));
  return s.write(bytes, sizeof(T));
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

bool Stream::eof() { return false; }

void Stream::seek(int n) { skip(n); }

int Stream::skip(int n) {
  if (n < 0) {
    ACE_ERROR((LM_ERROR, "max smaller than 0,value:%d\n", n));
    return -1;
  }
  char scratch[4096];
  while (n > 0) {
    int ask = n < 4096 ? n : 4096;
    if (read(scratch, ask, kReadTimeout) == -1) return -1;
    n -= ask;
  }
  return 0;
}

int Stream::readChar(char& value) { return readValue(*this, value); }
int Stream::readChar(unsigned char& value) { return readValue(*this, value); }
int Stream::readShort(short& value) { return readValue(*this, value); }
int Stream::readShort(unsigned short& value) { return readValue(*this, value); }
int Stream::readLong(int32_t& value) { return readValue(*this, value); }
int Stream::readInt(int& value) { return readValue(*this, value); }
int Stream::readInt32(int32_t& value) { return readValue(*this, value); }
int Stream::readUInt32(uint32_t& value) { return readValue(*this, value); }
int Stream::read64(int64_t& value) { return readValue(*this, value); }
int Stream::readU64(uint64_t& value) { return readValue(*this, value); }

int Stream::writeChar(char value) { return writeValue(*this, value); }
int Stream::writeShort(short value) { return writeValue(*this, value); }
int Stream::writeLong(int32_t value) { return writeValue(*this, value); }
int Stream::writeInt(int value) { return writeValue(*this, value); }
int Stream::writeInt32(int32_t value) { return writeValue(*this, value); }
int Stream::writeUInt32(uint32_t value) { return writeValue(*this, value); }
int Stream::writeUInt64(uint64_t value) { return writeValue(*this, value); }
int Stream::writeInt64(int64_t value) { return writeValue(*this, value); }

int32_t Stream::readTag(int32_t& tag) {
  if (readLong(tag) == -1) return -1;
  unsigned char b[4];
  std::memcpy(b, &tag, 4);
  return static_cast<int32_t>((uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) |
                              uint32_t(b[3]));
}

int Stream::writeTag(int32_t tag) {
  uint32_t v = static_cast<uint32_t>(tag);
  unsigned char b[4] = {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
                        static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
  int32_t asRead;
  std::memcpy(&asRead, b, 4);
  return writeLong(asRead);
}

int Stream::writeTag(char* const tag) { return write(tag, 4); }

int Stream::readString(char* buffer, int max) {
  if (max < 0) {
    ACE_ERROR((LM_ERROR, "max smaller than 0,value:%d\n", max));
    return -1;
  }
  int count = 0;
  while (count < max) {
    char c = 0;
    int r = readChar(c);
    if (r != 1) return r;
    buffer[count++] = c;
    if (c == 0) break;
  }
  return count;
}

// An LF that arrives as the last allowed byte still ends a whole line: the
// line is returned, as for an LF before the limit.
int Stream::readLine(char* buffer, int max) {
  if (max < 2) {
    ACE_ERROR((LM_ERROR, "max smaller than 2,value:%d\n", max));
    return -1;
  }
  int stored = 0;
  for (int readCount = 0; readCount < max - 2; ++readCount) {
    char c = 0;
    if (read(&c, 1, kReadTimeout) == -1) return -1;
    if (c == '\n') break;
    if (c == '\r') continue;
    buffer[stored++] = c;
  }
  buffer[stored] = 0;
  return stored;
}

int Stream::readWord(char* buffer, int max) {
  if (max < 0) {
    ACE_ERROR((LM_ERROR, "max smaller than 0,value:%d\n", max));
    return -1;
  }
  if (max == 0) return -1;  // no room even for the terminator
  int stored = 0;
  while (!eof()) {
    char c = 0;
    if (readChar(c) == -1) return -1;
    if (isBlank(c)) {
      if (stored == 0) continue;
      break;
    }
    if (stored == max - 1) break;  // the word is full: this character is dropped
    buffer[stored++] = c;
  }
  buffer[stored] = 0;
  return stored;
}

int Stream::writeString(const char* text) { return write(text, static_cast<int>(std::strlen(text))); }

int Stream::writeLine(const char* text) {
  if (writeString(text) == -1) return -1;
  return write("\r\n", 2);
}

namespace {

int formatInto(char (&buf)[4096], const char* format, va_list args) {
  int n = std::vsnprintf(buf, sizeof(buf), format, args);
  if (n < 0) return -1;
  return n < static_cast<int>(sizeof(buf)) ? n : static_cast<int>(sizeof(buf)) - 1;
}

}  // namespace

int Stream::writeFmt(const char* format, ...) {
  char buf[4096];
  va_list args;
  va_start(args, format);
  int n = formatInto(buf, format, args);
  va_end(args);
  if (n < 0) return -1;
  return write(buf, n);
}

int Stream::writeLineFmt(const char* format, ...) {
  char buf[4096];
  va_list args;
  va_start(args, format);
  int n = formatInto(buf, format, args);
  va_end(args);
  if (n < 0 || write(buf, n) == -1) return -1;
  return write("\r\n", 2);
}

int Stream::readBits(int n) {
  if (n < 0) {
    ACE_ERROR((LM_ERROR, "max smaller than 0,value:%d\n", n));
    return -1;
  }
  if (n > 32) return -1;
  uint32_t result = 0;
  for (int remaining = n; remaining > 0; --remaining) {
    if (m_bitsPos == 0) {
      unsigned char b = 0;
      if (readChar(b) == -1) return -1;
      m_bitsBuf = b;
    }
    if (m_bitsBuf & (0x80u >> m_bitsPos)) result |= 1u << (remaining - 1);
    m_bitsPos = (m_bitsPos + 1) % 8;
  }
  return static_cast<int>(result);
}

int Stream::setBitsBuf(unsigned char b) {
  m_bitsBuf = b;
  return 0;
}

}  // namespace P2PStream
}  // namespace P2P
