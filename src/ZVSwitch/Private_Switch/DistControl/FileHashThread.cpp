/*
 * Hashes lists of files on one background thread and posts the results to message handlers. addJob
 * queues under lock_ and spawns the thread when none runs; threadMain enters runJobs, which takes
 * jobs in order and hands them to runJob. fini sets stop_, which wakes an idle thread and makes a
 * running hash give up at its next progress question, then joins. Where finiLock_ and lock_ are
 * both taken, finiLock_ comes first.
 */
#include "Private_Switch/DistControl/FileHashThread.h"

#include <ace/Guard_T.h>
#include <ace/Log_Msg.h>
#include <ace/Thread_Manager.h>

#include "Private_Switch/DistControl/DistController.h"
#include "Private_Switch/Ground/ProcessState.h"
#include "Private_System/MessageManager.h"

namespace P2P {
namespace Switch {

const unsigned int FileHashThread::MSG_HASH_RESULT;
const int FileHashThread::READ_SIZE;

// The running job's progress object: asked before each block whether the
// job is still wanted, which fini answers no to.
class FileHashThread::Progress : public ProcessState {
 public:
  explicit Progress(const std::atomic<bool>& stop) : stop_(stop) {}
  int reportPercent(int) override { return 0; }
  int reportStep() override { return 0; }
  int isWanted(bool& wanted) override {
    wanted = !stop_.load(std::memory_order_acquire);
    return 0;
  }
  int reportDone() override { return 0; }

 private:
  const std::atomic<bool>& stop_;
};

FileHashThread::FileHashThread() : wake_(lock_), running_(false), busy_(false), stop_(false), groupId_(-1) {}

FileHashThread::~FileHashThread() { fini(); }

FileHashThread* FileHashThread::instance() { return FileHashThreadSingleton::getInstance(); }

int FileHashThread::addJob(const std::string& uuid, const std::vector<std::wstring>& files, unsigned int handle,
                           const P2P::Network::Source& source) {
  if (files.empty()) {
    ACE_ERROR((LM_ERROR, "[FileHashThread::addJob]no file to hash for %C\n", uuid.c_str()));
    return -1;
  }
  // fini holds finiLock_ through its wait for the thread, so a job added meanwhile waits here and
  // then starts a new thread instead of joining the queue of one that is ending.
  ACE_Guard<ACE_Thread_Mutex> finiGuard(finiLock_);
  ACE_Guard<ACE_Thread_Mutex> guard(lock_);
  if (!running_) {
    stop_ = false;
    groupId_ = ACE_Thread_Manager::instance()->spawn(&FileHashThread::threadMain, this, THR_NEW_LWP | THR_JOINABLE);
    if (groupId_ == -1) {
      ACE_ERROR((LM_ERROR, "[FileHashThread::addJob]cant start the hash thread\n"));
      return -1;
    }
    running_ = true;
  }
  jobs_.push_back(Job{uuid, files, READ_SIZE, handle, source});
  wake_.signal();
  return 0;
}

void FileHashThread::fini() {
  // Must not be called on the hash thread, which would then wait for itself. lock_ is let go
  // before the wait because runJobs needs it once more to clear busy_ and see stop_.
  ACE_Guard<ACE_Thread_Mutex> finiGuard(finiLock_);
  {
    ACE_Guard<ACE_Thread_Mutex> guard(lock_);
    jobs_.clear();
    if (!running_) return;
    // Set under lock_, so the thread cannot test stop_ in runJobs and then miss the broadcast
    // before it waits.
    stop_ = true;
    wake_.broadcast();
  }
  // spawn gave the thread's group id; the group holds only this thread.
  ACE_Thread_Manager::instance()->wait_grp(groupId_);
  ACE_Guard<ACE_Thread_Mutex> guard(lock_);
  running_ = false;
  busy_ = false;
  groupId_ = -1;
}

size_t FileHashThread::pendingJobs() {
  ACE_Guard<ACE_Thread_Mutex> guard(lock_);
  return jobs_.size() + (busy_ ? 1 : 0);
}

ACE_THR_FUNC_RETURN FileHashThread::threadMain(void* arg) {
  static_cast<FileHashThread*>(arg)->runJobs();
  return 0;
}

void FileHashThread::runJobs() {
  for (;;) {
    Job job;
    {
      ACE_Guard<ACE_Thread_Mutex> guard(lock_);
      while (jobs_.empty() && !stop_) wake_.wait();
      if (stop_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
      // Raised under the same lock as the pop, so pendingJobs counts the job without a gap.
      busy_ = true;
    }
    runJob(job);
    ACE_Guard<ACE_Thread_Mutex> guard(lock_);
    busy_ = false;
  }
}

void FileHashThread::runJob(Job& job) {
  Progress progress(stop_);
  std::string digest;
  uint64_t total = 0;
  const int rc = DistController::getFileSha(job.files, job.readSize, digest, total, nullptr, &progress, nullptr);
  // A stopped job posts nothing, even when its hash was already complete.
  if (rc == -100 || stop_) return;
  if (rc < 0) {
    ACE_ERROR((LM_ERROR, "[FileHashThread::runJob]failed to hash the files of %C, error:%d\n", job.uuid.c_str(), rc));
    digest.clear();
  }
  FileHashResult* result = new FileHashResult{job.uuid, digest, fileHashVerdict(job.source, digest), rc};
  P2P::System::MessageManager* mm = P2P::System::MessageManager::instance();
  // A posted result belongs to the receiver; one that could not be posted is still owned here.
  if (mm == nullptr || mm->postMessage(job.handle, MSG_HASH_RESULT, result) < 0) {
    ACE_ERROR((LM_ERROR, "[FileHashThread::runJob]cant post the hash of %C\n", job.uuid.c_str()));
    delete result;
  }
}

}  // namespace Switch
}  // namespace P2P
