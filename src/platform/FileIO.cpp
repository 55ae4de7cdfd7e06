/*
 * Opens files only when they prove to be regular, and moves whole byte ranges over descriptors
 * despite short transfers. Both path functions share one open-then-fstat check, made on the
 * descriptor so that the file tested is the file used. The four transfer loops advance by the
 * count the kernel reported, retry EINTR and keep no state between calls.
 */
#include "platform/FileIO.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace zv {
namespace platform {

int openRegularFile(const std::string& path) {
  int fd;
  do {
    // O_NONBLOCK keeps open from waiting for a writer when the path is a FIFO; the type is known
    // only after fstat.
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    // Set after close, which could otherwise replace it.
    errno = EISDIR;
    return -1;
  }
  // Regular files ignore O_NONBLOCK, but the descriptor should read plainly.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

int64_t regularFileSize(const std::string& path) {
  const int fd = openRegularFile(path);
  if (fd < 0) return -1;
  struct stat st;
  const int rc = ::fstat(fd, &st);
  ::close(fd);
  return rc == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

bool writeAll(int fd, const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    // A zero count ends the loop too, which could otherwise spin without progress.
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

long long readFull(int fd, void* data, size_t n) {
  char* p = static_cast<char*>(data);
  size_t got = 0;
  while (got < n) {
    const ssize_t r = ::read(fd, p + got, n - got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    // End of file: the caller sees a count below n, not an error.
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  return static_cast<long long>(got);
}

long long preadFull(int fd, void* data, size_t n, uint64_t offset) {
  char* p = static_cast<char*>(data);
  size_t got = 0;
  while (got < n) {
    const ssize_t r = ::pread(fd, p + got, n - got, static_cast<off_t>(offset + got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  return static_cast<long long>(got);
}

bool pwriteAll(int fd, const void* data, size_t n, uint64_t offset) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    const ssize_t w = ::pwrite(fd, p, n, static_cast<off_t>(offset));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
    // The offset moves with p: after 4 of 10 bytes at offset 100, the next call writes 6 at 104.
    offset += static_cast<uint64_t>(w);
  }
  return true;
}

}  // namespace platform
}  // namespace zv
