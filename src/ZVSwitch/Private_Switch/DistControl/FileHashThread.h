#ifndef ZV_SWITCH_FILEHASHTHREAD_H
#define ZV_SWITCH_FILEHASHTHREAD_H

#include <ace/Recursive_Thread_Mutex.h>

#include "Private_System/P2P_Singleton.h"

namespace P2P {
namespace Switch {

// The file-hash thread, created when the switch starts. For now it runs
// no thread; fini stops nothing. Host thread.
class FileHashThread {
 public:
  FileHashThread() {}
  virtual ~FileHashThread() {}
  static FileHashThread* instance();

  void fini();

 private:
  FileHashThread(const FileHashThread&) = delete;
  FileHashThread& operator=(const FileHashThread&) = delete;
};

typedef P2P::System::P2P_Singleton<FileHashThread, ACE_Recursive_Thread_Mutex> FileHashThreadSingleton;

}  // namespace Switch
}  // namespace P2P

#endif
