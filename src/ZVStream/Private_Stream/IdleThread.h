#ifndef ZV_STREAM_IDLETHREAD_H
#define ZV_STREAM_IDLETHREAD_H

#include <ace/Condition_Thread_Mutex.h>
#include <ace/Task.h>
#include <ace/Thread_Mutex.h>

namespace P2P {
namespace P2PStream {

// One thread (through ACE's thread manager) that waits until it is stopped
// and does nothing else: the worker of a media-layer singleton whose passes
// are not built yet. start and stop are called by one owner thread at a time.
class IdleThread : public ACE_Task_Base {
 public:
  IdleThread();
  // Stops and joins the thread when it still runs.
  ~IdleThread() override;

  // 0 when the thread runs (started now or before); -1 when it cannot start.
  int start();
  // Wakes the thread and waits for its end; harmless when none runs.
  void stop();

 private:
  int svc() override;

  IdleThread(const IdleThread&) = delete;
  IdleThread& operator=(const IdleThread&) = delete;

  ACE_Thread_Mutex lock_;
  ACE_Condition_Thread_Mutex wake_;  // bound to lock_
  bool stopping_;                    // guarded by lock_
};

}  // namespace P2PStream
}  // namespace P2P

#endif
