/*
 * Serves a local file through a raw descriptor and keeps its own position, m_pos, beside the
 * kernel's offset. ini has to succeed before any transfer; m_File is -1 while closed, and the
 * methods that use the descriptor test for that first. The length taken by ini bounds read, skip
 * and eof, so a change to any moving method must keep m_pos and the kernel offset in step.
 */
#include "Private_Stream/FileStream.h"

#include "platform/Utf.h"

#include <ace/Log_Msg.h>
#include <ace/Message_Block.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace P2P {
namespace P2PStream {

FileStream::FileStream(const wchar_t* path) : m_fileName(path ? path : L"") {}

FileStream::~FileStream() = default;

int FileStream::ini(int mode) {
  // An open stream keeps its descriptor, position and length, so a change of mode needs fini
  // first.
  if (m_File != -1) return 1;
  m_pos = 0;
  std::string path = zv::platform::toUtf8(m_fileName);
  // The read-only probe comes first, so a missing file ends here even in mode 1, despite O_CREAT
  // below.
  int probe = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (probe == -1) return -1;
  struct stat st;
  int statResult = ::fstat(probe, &st);
  ::close(probe);
  if (statResult != 0 || st.st_size <= 0) return -1;
  m_fileLen = static_cast<uint64_t>(st.st_size);
  int flags = mode == 1 ? (O_RDWR | O_CREAT) : O_RDONLY;
  m_File = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
  return m_File == -1 ? -1 : 1;
}

void FileStream::fini() {
  if (m_File == -1) return;
  ::close(m_File);
  m_File = -1;
}

int FileStream::read(char* buffer, int length, ACE_Time_Value) {
  if (m_File == -1) {
    ACE_ERROR((LM_ERROR, "m_File is NULL\n"));
    return -1;
  }
  if (length <= 0) return 0;
  // With a length of 100, a position of 90 and a request for 20, left is 10: ten bytes are read
  // and the position becomes 100. The next read finds left at 0 and returns 0.
  if (m_pos + static_cast<uint64_t>(length) > m_fileLen) {
    uint64_t left = m_pos < m_fileLen ? m_fileLen - m_pos : 0;
    int64_t r = left ? readFully(m_File, buffer, left) : 0;
    m_pos = m_fileLen;
    return static_cast<int>(r);
  }
  int64_t r = readFully(m_File, buffer, static_cast<uint64_t>(length));
  if (r < 0) return -1;
  m_pos += static_cast<uint64_t>(r);
  return static_cast<int>(r);
}

int FileStream::write(const char* buffer, int length) {
  if (m_File == -1) {
    ACE_ERROR((LM_ERROR, "m_File is NULL\n"));
    return -1;
  }
  if (length <= 0) return 0;
  int done = 0;
  // The kernel may take fewer bytes than asked, so the loop goes on from done; a call broken off
  // by a signal is repeated.
  while (done < length) {
    ssize_t w = ::write(m_File, buffer + done, static_cast<size_t>(length - done));
    if (w < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    done += static_cast<int>(w);
  }
  m_pos += static_cast<uint64_t>(done);
  return done;
}

bool FileStream::eof() { return m_pos >= m_fileLen; }

int FileStream::skip(int n) {
  if (m_File == -1) {
    ACE_ERROR((LM_ERROR, "m_File is NULL\n"));
    return -1;
  }
  int64_t move = n;  // sign-extended: a negative count moves back
  if (static_cast<int64_t>(m_pos) + move <= static_cast<int64_t>(m_fileLen)) {
    // The kernel refuses a move before the start; the position stays.
    if (::lseek(m_File, move, SEEK_CUR) == -1) return -1;
    m_pos = static_cast<uint64_t>(static_cast<int64_t>(m_pos) + move);
  } else {
    ::lseek(m_File, 0, SEEK_END);
    m_pos = m_fileLen;
  }
  return 1;
}

void FileStream::reset() {
  if (m_File == -1) {
    ACE_ERROR((LM_ERROR, "m_File is NULL\n"));
    return;
  }
  ::lseek(m_File, 0, SEEK_SET);
  m_pos = 0;
}

void FileStream::GoEnd() {
  if (m_File == -1) {
    ACE_ERROR((LM_ERROR, "m_File is NULL\n"));
    return;
  }
  ::lseek(m_File, 0, SEEK_END);
  m_pos = m_fileLen;
}

int FileStream::readmetadata(P2P::Network::Source&, std::vector<MetaData>&, bool) { return 1; }

int FileStream::readindex(ACE_Message_Block* block) {
  const int kOffset = 297536280;
  const int kLength = 43740;
  if (m_File == -1) {
    ACE_ERROR((LM_ERROR, "m_File is NULL\n"));
    return -1;
  }
  // Checked before the position is touched, so a refused block leaves the stream where it was.
  if (!block || block->space() < static_cast<size_t>(kLength)) return -1;
  // skip counts from the current position, so only a reset before it makes kOffset absolute. In a
  // file shorter than that, skip stops at the end, read gives 0 and the result is -1.
  reset();
  skip(kOffset);
  int r = read(block->wr_ptr(), kLength, ACE_Time_Value(180, 0));
  reset();
  // A short read would hand on bytes never read.
  if (r != kLength) return -1;
  block->wr_ptr(kLength);
  return kLength;
}

int64_t FileStream::readFully(int fd, char* buffer, uint64_t len) {
  uint64_t done = 0;
  while (done < len) {
    ssize_t r = ::read(fd, buffer + done, len - done);
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (r == 0) break;
    done += static_cast<uint64_t>(r);
  }
  return static_cast<int64_t>(done);
}

}  // namespace P2PStream
}  // namespace P2P
