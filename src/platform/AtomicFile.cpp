#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace zv {
namespace platform {

namespace {

void (*g_writeHook)() = nullptr;

std::string folderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool writeAll(int fd, const char* data, size_t length) {
  while (length > 0) {
    ssize_t n = ::write(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    data += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

// The file system cannot make unnamed files (or the kernel predates them).
bool noUnnamedFiles(int e) { return e == EOPNOTSUPP || e == EISDIR || e == EINVAL; }

// An unnamed file in folder; -1 with errno when there is none.
int openUnnamed(const std::string& folder) {
  return ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
}

// Gives the open file fd the name target; fails with EEXIST when target exists.
int linkOpenFile(int fd, const std::string& target) {
  if (::linkat(fd, "", AT_FDCWD, target.c_str(), AT_EMPTY_PATH) == 0) return 0;
  if (errno == EEXIST) return -1;
  // Without CAP_DAC_READ_SEARCH an empty path is refused; the proc link works for anyone.
  char proc[64];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  return ::linkat(AT_FDCWD, proc, AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW);
}

void syncFolder(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

bool fillAndSync(int fd, const char* data, size_t length, unsigned mode) {
  bool ok = ::fchmod(fd, static_cast<mode_t>(mode)) == 0 && writeAll(fd, data, length) && ::fsync(fd) == 0;
  if (ok && g_writeHook != nullptr) g_writeHook();
  return ok;
}

}  // namespace

std::string temporaryPath(const std::string& path) { return path + ".tmp"; }

int replaceFile(const std::string& path, const std::string& data, unsigned newMode, bool keepMode) {
  const std::string folder = folderOf(path);
  const std::string tmp = temporaryPath(path);
  unsigned mode = newMode;
  struct stat st;
  const bool keepOld = keepMode && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  if (keepOld) mode = st.st_mode & 07777;

  bool named = false;
  int fd = openUnnamed(folder);
  if (fd < 0 && noUnnamedFiles(errno)) {
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    named = true;
  }
  if (fd < 0) return -1;
  bool linked = named;
  // The new inode would belong to us: an operator's file written by a node
  // running as root would turn root's. Given away before the mode is set,
  // since a change of owner clears set-id bits. Without the right to give it
  // away (not root), the file is ours as before.
  if (keepOld && (st.st_uid != ::geteuid() || st.st_gid != ::getegid())) {
    (void)::fchown(fd, st.st_uid, st.st_gid);
  }
  bool ok = fillAndSync(fd, data.data(), data.size(), mode);
  if (ok && !named) {
    ::unlink(tmp.c_str());  // a crash's leftover would make the link fail
    ok = linkOpenFile(fd, tmp) == 0;
    linked = ok;
  }
  if (ok) ok = ::rename(tmp.c_str(), path.c_str()) == 0;
  int e = errno;
  ::close(fd);
  if (!ok) {
    if (linked) ::unlink(tmp.c_str());
    errno = e != 0 ? e : EIO;
    return -1;
  }
  syncFolder(folder);
  return 0;
}

int createFileExclusive(const std::string& path, const char* data, size_t length, unsigned newMode) {
  const std::string folder = folderOf(path);
  const std::string tmp = temporaryPath(path);
  bool named = false;
  int fd = openUnnamed(folder);
  if (fd < 0 && noUnnamedFiles(errno)) {
    named = true;
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) {  // left by a crash
      ::unlink(tmp.c_str());
      fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    }
  }
  if (fd < 0) return -1;
  int result = -1;
  if (fillAndSync(fd, data, length, newMode)) {
    // Linked through the descriptor: a named temporary that another writer
    // removed meanwhile is not linked (it has no links left), never its replacement.
    if (linkOpenFile(fd, path) == 0)
      result = 1;
    else if (errno == EEXIST)
      result = 0;
  }
  int e = errno;
  if (named) ::unlink(tmp.c_str());
  ::close(fd);
  if (result < 0) {
    errno = e != 0 ? e : EIO;
    return -1;
  }
  if (result == 1) syncFolder(folder);
  return result;
}

void removeStaleTemporary(const std::string& path) { ::unlink(temporaryPath(path).c_str()); }

void setWriteHook(void (*hook)()) { g_writeHook = hook; }

}  // namespace platform
}  // namespace zv
