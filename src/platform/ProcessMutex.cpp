/*
 * Builds a cross-process mutex from a thread lock and kernel locks on two bytes of one file.
 * Acquiring takes the thread lock first, then byte 0 at the outermost level only. The constructor
 * borrows byte 0 while it finds out, from the shared locks on byte 1, whether others already have
 * the file open.
 */
#include "platform/ProcessMutex.h"

#include <ace/OS_NS_Thread.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "platform/UserDirs.h"

namespace zv {
namespace platform {

namespace {

int setByteLock(int fd, off_t byte, short type, bool wait) {
  struct flock fl = {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = byte;
  fl.l_len = 1;
  // Open-file-description locks require l_pid to be 0; fcntl fails with EINVAL otherwise.
  fl.l_pid = 0;
  int rc;
  do {
    rc = ::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl);
  } while (rc == -1 && errno == EINTR);
  return rc;
}

}  // namespace

bool lockFileByte(int fd, off_t byte, bool exclusive, bool wait) {
  return setByteLock(fd, byte, exclusive ? F_WRLCK : F_RDLCK, wait) == 0;
}

void unlockFileByte(int fd, off_t byte) { setByteLock(fd, byte, F_UNLCK, false); }

ProcessMutex::ProcessMutex(const std::string& name)
    : fd_(-1), existed_(false), nesting_(0), owner_(ACE_OS::NULL_thread) {
  std::string dir = userRuntimeDir();
  if (dir.empty() || name.empty()) return;
  std::string file = name;
  for (char& c : file)
    if (c == '/' || c == '\\') c = '_';
  path_ = dir + "/" + file + ".lock";
  fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ < 0) return;
  // Serialise openers on the mutex byte so the test-and-mark below is atomic.
  if (!lockFileByte(fd_, 0, true, true)) {
    ::close(fd_);
    fd_ = -1;
    return;
  }
  // The exclusive try fails while another opener holds its shared mark. The next call turns a won
  // lock into this object's own mark, kept until the descriptor closes.
  existed_ = !lockFileByte(fd_, 1, true, false);
  lockFileByte(fd_, 1, false, true);
  unlockFileByte(fd_, 0);
}

ProcessMutex::~ProcessMutex() {
  if (fd_ >= 0) ::close(fd_);
}

int ProcessMutex::lockOuter(bool wait) {
  if (lockFileByte(fd_, 0, true, wait)) return 0;
  return -1;
}

int ProcessMutex::lock(bool wait) {
  if (fd_ < 0) {
    errno = EBADF;
    return -1;
  }
  if ((wait ? threadLock_.acquire() : threadLock_.tryacquire()) != 0) return -1;
  // Two nested acquires take the file lock once, and the second release drops it.
  if (++nesting_ == 1 && lockOuter(wait) != 0) {
    int err = errno;
    --nesting_;
    threadLock_.release();
    errno = err;
    return -1;
  }
  owner_.store(ACE_OS::thr_self());
  return 0;
}

int ProcessMutex::acquire() { return lock(true); }

int ProcessMutex::tryacquire() { return lock(false); }

int ProcessMutex::release() {
  // The owner test comes before nesting_, so a thread that is not the owner never reads that
  // counter, which threadLock_ guards.
  if (fd_ < 0 || !ACE_OS::thr_equal(owner_.load(), ACE_OS::thr_self()) || nesting_ <= 0) {
    errno = EPERM;
    return -1;
  }
  if (--nesting_ == 0) {
    owner_.store(ACE_OS::NULL_thread);
    unlockFileByte(fd_, 0);
  }
  return threadLock_.release();
}

}  // namespace platform
}  // namespace zv
