/*
 * Copies bytes to and from a fixed buffer at m_pos. read and write check the whole length against
 * m_size first, so they transfer everything or leave the position alone.
 */
#include "Private_Stream/MemStream.h"

#include <ace/Log_Msg.h>

#include <cstring>
#include <new>

namespace P2P {
namespace P2PStream {

MemStream::MemStream(char* buffer, int length) : m_buf(buffer), m_size(length < 0 ? 0 : length) {}

MemStream::MemStream(int length)
    : m_buf(static_cast<char*>(::operator new(length < 0 ? 0 : static_cast<size_t>(length)))),
      m_size(length < 0 ? 0 : length) {}

int MemStream::read(char* buffer, int length, ACE_Time_Value) {
  if (length < 0) {
    ACE_ERROR((LM_ERROR, "max smaller than 0,value:%d\n", length));
    return -1;
  }
  // Added in 64 bits, because position plus length could overflow an int.
  if (static_cast<int64_t>(m_pos) + length > m_size) {
    std::memset(buffer, 0, static_cast<size_t>(length));
    return 1;
  }
  if (length > 0) std::memcpy(buffer, m_buf + m_pos, static_cast<size_t>(length));
  m_pos += length;
  return length;
}

int MemStream::write(const char* buffer, int length) {
  if (length < 0) {
    ACE_ERROR((LM_ERROR, "max smaller than 0,value:%d\n", length));
    return -1;
  }
  if (static_cast<int64_t>(m_pos) + length > m_size) return -1;
  if (length > 0) std::memcpy(m_buf + m_pos, buffer, static_cast<size_t>(length));
  m_pos += length;
  return length;
}

bool MemStream::eof() { return m_pos >= m_size; }

// Reading through moves by each 4096-byte step that still fits and leaves the
// position where it is for one that does not; this gives the same position.
int MemStream::skip(int n) {
  if (n < 0) {
    ACE_ERROR((LM_ERROR, "max smaller than 0,value:%d\n", n));
    return -1;
  }
  int left = m_size - m_pos;
  int whole = n / 4096;
  int fitting = left / 4096;
  // With 5000 bytes left and n = 9000, whole is 2 and fitting is 1, so one step moves 4096. The
  // rest of 808 fits in the remaining 904, and the position ends 4904 further on.
  int steps = whole < fitting ? whole : fitting;
  m_pos += steps * 4096;
  int rest = n % 4096;
  if (rest <= m_size - m_pos) m_pos += rest;
  return 0;
}

void MemStream::reset() { m_pos = 0; }

int MemStream::getPos() { return m_pos; }

// Copies share the buffer, so none of them may read or write after this. The null makes a second
// release on this object do nothing.
void MemStream::release() {
  ::operator delete(m_buf);
  m_buf = nullptr;
}

}  // namespace P2PStream
}  // namespace P2P
