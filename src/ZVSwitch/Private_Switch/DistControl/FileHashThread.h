#ifndef ZV_SWITCH_FILEHASHTHREAD_H
#define ZV_SWITCH_FILEHASHTHREAD_H

#include <ace/Condition_Thread_Mutex.h>
#include <ace/Recursive_Thread_Mutex.h>
#include <ace/Thread_Mutex.h>

#include <atomic>
#include <deque>
#include <string>
#include <vector>

#include "Private_Network/Source.h"
#include "Private_Switch/DistControl/FileHashVerdict.h"
#include "Private_System/P2P_Singleton.h"

namespace P2P {
namespace Switch {

// The file-hash thread: one core thread working through a queue of jobs,
// each the SHA-1 of a list of files read as one data set. A finished job
// posts MSG_HASH_RESULT to the job's handler. Created on first use (the
// switch's start); the thread starts with the first job. Jobs are queued
// from any thread; fini from the host's stop thread.
class FileHashThread {
 public:
  static const unsigned int MSG_HASH_RESULT = 10;
  // Bytes read per step of a job.
  static const int READ_SIZE = 1 << 20;

  FileHashThread();
  // Stops the thread (fini).
  virtual ~FileHashThread();
  static FileHashThread* instance();

  // Queues the hash of files for uuid; the result goes to the message
  // handler handle with source's verdict. 0 queued; -1 for an empty list or
  // when the thread cannot be started.
  int addJob(const std::string& uuid, const std::vector<std::wstring>& files, unsigned int handle,
             const P2P::Network::Source& source);
  // Drops the queued jobs, stops the running one (its result is not
  // posted) and waits for the thread. A later job starts a new thread.
  void fini();

  // Jobs queued or running; for tests.
  size_t pendingJobs();

 private:
  FileHashThread(const FileHashThread&) = delete;
  FileHashThread& operator=(const FileHashThread&) = delete;

  struct Job {
    std::string uuid;
    std::vector<std::wstring> files;
    int readSize;
    unsigned int handle;
    P2P::Network::Source source;
  };
  class Progress;

  static ACE_THR_FUNC_RETURN threadMain(void* arg);
  void runJobs();
  void runJob(Job& job);

  ACE_Thread_Mutex lock_;
  ACE_Condition_Thread_Mutex wake_;
  std::deque<Job> jobs_;
  bool running_;     // a thread has been spawned and not joined
  bool busy_;        // a job is being hashed
  std::atomic<bool> stop_;
  int groupId_;
  // Serialises fini with addJob's spawn.
  ACE_Thread_Mutex finiLock_;
};

typedef P2P::System::P2P_Singleton<FileHashThread, ACE_Recursive_Thread_Mutex> FileHashThreadSingleton;

}  // namespace Switch
}  // namespace P2P

#endif
