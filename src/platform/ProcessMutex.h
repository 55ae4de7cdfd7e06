#ifndef ZV_PLATFORM_PROCESSMUTEX_H
#define ZV_PLATFORM_PROCESSMUTEX_H

// A named mutex shared between the processes of one user, standing in for a
// Windows named mutex: a lock file "<name>.lock" in the per-user runtime folder.
// Byte 0 of the file is the mutex; byte 1 carries a shared "open" mark of every
// holder, so a new opener can tell whether the mutex already existed. The kernel
// drops both with the process, so a crashed holder never blocks the others.
// Re-entrant for the owning thread, like the Windows mutex.

#include <ace/OS_NS_Thread.h>
#include <ace/Recursive_Thread_Mutex.h>

#include <sys/types.h>

#include <atomic>
#include <string>

namespace zv {
namespace platform {

class ProcessMutex {
 public:
  // Opens or creates the lock file. '/' and '\\' in the name become '_'.
  explicit ProcessMutex(const std::string& name);
  ~ProcessMutex();

  // False when the runtime folder or the lock file could not be had; acquire then fails.
  bool valid() const { return fd_ >= 0; }
  // True when another open ProcessMutex of that name (in any process) existed at construction.
  bool existed() const { return existed_; }
  const std::string& path() const { return path_; }

  // 0 on success, -1 on failure (errno set). Any thread may call; release only by the owner.
  int acquire();
  int tryacquire();
  int release();

 private:
  int lockOuter(bool wait);
  // acquire (wait) or tryacquire (no wait) of both the thread lock and the file lock.
  int lock(bool wait);

  std::string path_;
  int fd_;
  bool existed_;
  ACE_Recursive_Thread_Mutex threadLock_;
  int nesting_;
  std::atomic<ACE_thread_t> owner_;

  ProcessMutex(const ProcessMutex&) = delete;
  ProcessMutex& operator=(const ProcessMutex&) = delete;
};

// Open-file-description locks on one byte of an open file: they belong to the
// descriptor, not the process, and vanish when it is closed. exclusive picks a
// write lock over a read lock; wait blocks instead of failing with EAGAIN.
bool lockFileByte(int fd, off_t byte, bool exclusive, bool wait);
void unlockFileByte(int fd, off_t byte);

}  // namespace platform
}  // namespace zv

#endif
