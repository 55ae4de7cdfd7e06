/*
 * Holds one node's value and tracks who frees its memory. Setters put a number in m_number or a
 * pointer in m_value, and getters read that storage back without checking m_type, so the caller
 * picks the getter that fits. m_value, m_delete and m_wideBuffer describe the buffer together:
 * freeBuffer() reads both flags, so each buffer setter calls it before changing them. Assignment
 * keeps the same order: free, reset, copy.
 */
#include "Private_Network/XMLNode.h"

#include <cstring>
#include <cwchar>

#include "platform/Utf.h"

namespace P2P {
namespace Network {

XMLNode::XMLNode() { initValue(); }

XMLNode::XMLNode(const XMLNode& other) {
  initValue();
  copyFrom(other);
}

XMLNode& XMLNode::operator=(const XMLNode& other) {
  // Without this test, self-assignment would free the buffer and then copy from the node it had
  // just emptied.
  if (this != &other) {
    freeBuffer();
    initValue();
    copyFrom(other);
  }
  return *this;
}

XMLNode::~XMLNode() { freeBuffer(); }

void XMLNode::initValue() {
  m_parent = false;
  m_childCount = 0;
  m_type = 0;
  m_noName = false;
  m_number = 0;
  m_valueLen = 0;
  m_value = nullptr;
  m_delete = false;
  std::memset(m_name, 0, sizeof m_name);
  m_wideBuffer = false;
}

// delete[] must see the type the array was allocated with, so m_wideBuffer picks the cast. The
// pointer becomes null even for a borrowed buffer; the flags and m_valueLen keep their old values
// until the caller overwrites them.
void XMLNode::freeBuffer() {
  if (m_delete && m_value != nullptr) {
    if (m_wideBuffer)
      delete[] reinterpret_cast<wchar_t*>(m_value);
    else
      delete[] m_value;
  }
  m_value = nullptr;
}

void XMLNode::copyFrom(const XMLNode& other) {
  m_parent = other.m_parent;
  m_childCount = other.m_childCount;
  m_type = other.m_type;
  m_noName = other.m_noName;
  m_number = other.m_number;
  m_valueLen = other.m_valueLen;
  m_delete = other.m_delete;
  std::memcpy(m_name, other.m_name, sizeof m_name);
  m_wideBuffer = other.m_wideBuffer;
  m_value = other.m_value;
  if (!m_delete || other.m_value == nullptr) return;
  // Two owners of one buffer would free it twice: the copy gets its own bytes.
  if (m_wideBuffer) {
    const wchar_t* src = reinterpret_cast<const wchar_t*>(other.m_value);
    // The size comes from the terminator because m_valueLen counts UTF-16 bytes: "ab" has
    // m_valueLen 6 but fills 12 bytes where wchar_t is 4 bytes wide.
    size_t n = std::wcslen(src) + 1;
    wchar_t* w = new wchar_t[n];
    std::wmemcpy(w, src, n);
    m_value = reinterpret_cast<char*>(w);
  } else if (other.m_valueLen > 0) {
    m_value = new char[other.m_valueLen];
    std::memcpy(m_value, other.m_value, static_cast<size_t>(other.m_valueLen));
  } else {
    // No counted bytes means nothing to copy. Dropping the pointer and the flag together keeps
    // this node from freeing the source's buffer.
    m_value = nullptr;
    m_delete = false;
  }
}

bool XMLNode::isParent() { return m_parent; }
bool XMLNode::isNoName() { return m_noName; }
int XMLNode::getChildren() { return m_childCount; }
int XMLNode::getType() { return m_type; }
// The narrower getters keep the low bits of the shared number: 0x1234 reads as 0x34 here.
uint8_t XMLNode::getUINT8() { return static_cast<uint8_t>(m_number); }
uint16_t XMLNode::getUINT16() { return static_cast<uint16_t>(m_number); }
uint32_t XMLNode::getUINT32() { return static_cast<uint32_t>(m_number); }
uint64_t XMLNode::getUINT64() { return m_number; }
int XMLNode::getValueLen() { return m_valueLen; }
wchar_t* XMLNode::getWCharValue() { return reinterpret_cast<wchar_t*>(m_value); }

std::wstring XMLNode::getWString() {
  if (m_value == nullptr) return std::wstring();
  if (m_wideBuffer) return std::wstring(reinterpret_cast<const wchar_t*>(m_value));
  // Bytes from a peer are not wide characters here: read them as the UTF-16LE
  // units they would be on Windows, never past the value length.
  std::wstring out;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(m_value);
  // Halving drops an odd last byte, so 7 bytes give 3 units and p[2 * i + 1] stays inside the
  // value.
  size_t units = m_valueLen > 0 ? static_cast<size_t>(m_valueLen) / 2 : 0;
  for (size_t i = 0; i < units; ++i) {
    char32_t u = p[2 * i] | (p[2 * i + 1] << 8);
    if (u == 0) break;
    // A high and a low surrogate join into one character: 0xD83D, 0xDE00 gives 0x10000 + 0xF400 +
    // 0x200 = 0x1F600. The extra ++i skips the low half.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
      char32_t lo = p[2 * i + 2] | (p[2 * i + 3] << 8);
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        out += static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
        ++i;
        continue;
      }
    }
    // A surrogate still here has no partner, so the replacement character stands in for it.
    if (u >= 0xD800 && u <= 0xDFFF) u = 0xFFFD;
    out += static_cast<wchar_t>(u);
  }
  return out;
}

std::string XMLNode::getString() {
  if (m_value == nullptr) return std::string();
  size_t limit = m_valueLen > 0 ? static_cast<size_t>(m_valueLen) : 0;
  return std::string(m_value, strnlen(m_value, limit));
}

char* XMLNode::getCharValue() { return m_value; }
const char* XMLNode::getName() { return m_name; }
void XMLNode::parent(bool isParent) { m_parent = isParent; }

void XMLNode::setName(const char* name) {
  if (name == nullptr) {
    m_noName = true;
    return;
  }
  // Zero-padded, so that the 5 bytes on the wire never carry an older name's tail.
  std::memset(m_name, 0, sizeof m_name);
  // Longer names are cut: "abcdefg" is kept as "abcde". strncpy adds no NUL then, and the zeroed
  // sixth byte ends the string.
  std::strncpy(m_name, name, 5);
}

void XMLNode::setChildNumber(int count) { m_childCount = count; }
void XMLNode::setValueType(int type) { m_type = type; }

void XMLNode::setValue_Byte(char* p, int len, bool del) {
  freeBuffer();
  m_value = p;
  m_valueLen = len;
  m_delete = del;
  m_wideBuffer = false;
}

// The number setters leave any buffer alone and record the integer's width in bytes as the value
// length.
void XMLNode::setValue_8(uint8_t v) {
  m_number = v;
  m_valueLen = 1;
}

void XMLNode::setValue_16(uint16_t v) {
  m_number = v;
  m_valueLen = 2;
}

void XMLNode::setValue_32(uint32_t v) {
  m_number = v;
  m_valueLen = 4;
}

void XMLNode::setValue_64(uint64_t v) {
  m_number = v;
  m_valueLen = 8;
}

void XMLNode::setValue(char* s, bool del) {
  freeBuffer();
  // Must follow freeBuffer(), which still needs the old flag to choose the matching delete[].
  m_wideBuffer = false;
  if (s == nullptr) {
    m_valueLen = 0;
    return;
  }
  m_value = s;
  m_valueLen = static_cast<int32_t>(std::strlen(s) + 1);
  m_delete = del;
}

void XMLNode::setValue(wchar_t* s, bool del) {
  freeBuffer();
  m_wideBuffer = false;
  if (s == nullptr) {
    m_valueLen = 0;
    return;
  }
  m_value = reinterpret_cast<char*>(s);
  // Counts UTF-16 units, not wchar_t elements: "ab" gives 2 * 2 + 2 = 6, and one character beyond
  // U+FFFF also gives 6.
  m_valueLen = static_cast<int32_t>(2 * zv::platform::utf16Length(s, std::wcslen(s)) + 2);
  m_delete = del;
  m_wideBuffer = true;
}

void XMLNode::setValue(std::string s) {
  if (s.empty()) {
    // The cast selects the char* overload. Its null branch returns before it stores the delete
    // flag, so the true has no effect.
    setValue(static_cast<char*>(nullptr), true);
    return;
  }
  char* buf = new char[s.size() + 1];
  std::memcpy(buf, s.c_str(), s.size() + 1);
  // The pointer overload measures with strlen, so text with an inner NUL is copied whole but
  // counted only up to that NUL.
  setValue(buf, true);
}

void XMLNode::setValue(std::wstring s) {
  if (s.empty()) {
    setValue(static_cast<wchar_t*>(nullptr), true);
    return;
  }
  wchar_t* buf = new wchar_t[s.size() + 1];
  std::wmemcpy(buf, s.c_str(), s.size() + 1);
  setValue(buf, true);
}

void XMLNode::setNoName(bool noName) { m_noName = noName; }

}  // namespace Network
}  // namespace P2P
