#include "platform/FileMove.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/FileIO.h"
#include "platform/Utf.h"

namespace zv {
namespace platform {

namespace {

// Keeps errno of the failure that made the caller give up.
void closeKeepingErrno(int fd) {
  const int err = errno;
  ::close(fd);
  errno = err;
}

void syncFolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Copies into a temporary beside to and renames it into place once synced,
// so a failed copy, or a crash during one, never leaves to half written.
int copyOver(const std::string& from, const std::string& to) {
  const int in = openRegularFile(from);
  if (in < 0) return -1;
  struct stat st;
  const mode_t mode = ::fstat(in, &st) == 0 ? (st.st_mode & 07777) : 0644;
  std::string tmp = to + ".XXXXXX";
  const int out = ::mkostemp(&tmp[0], O_CLOEXEC);
  if (out < 0) {
    closeKeepingErrno(in);
    return -1;
  }
  bool ok = ::fchmod(out, mode) == 0;
  char buf[65536];
  while (ok) {
    const long long r = readFull(in, buf, sizeof buf);
    if (r <= 0) {
      ok = r == 0;
      break;
    }
    ok = writeAll(out, buf, static_cast<size_t>(r));
  }
  if (ok && ::fsync(out) != 0) ok = false;
  closeKeepingErrno(in);
  if (::close(out) != 0) ok = false;
  if (ok && ::rename(tmp.c_str(), to.c_str()) == 0) {
    syncFolderOf(to);
    return 0;
  }
  const int err = errno;
  ::unlink(tmp.c_str());
  errno = err;
  return -1;
}

}  // namespace

int moveFileReplace(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) == 0) return 0;
  if (errno != EXDEV) return -1;
  if (copyOver(from, to) != 0) return -1;
  return ::unlink(from.c_str()) == 0 ? 0 : -1;
}

int moveFileReplace(const std::wstring& from, const std::wstring& to) { return moveFileReplace(toUtf8(from), toUtf8(to)); }

}  // namespace platform
}  // namespace zv
