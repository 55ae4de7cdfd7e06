#ifndef ZV_SYSTEM_THREADPOOL_H
#define ZV_SYSTEM_THREADPOOL_H

#include <ace/Thread_Manager.h>
#include <ace/Thread_Mutex.h>

#include <atomic>
#include <list>
#include <map>
#include <set>
#include <string>

namespace P2P {
namespace System {

class ThreadPool;

// One periodic activity: run() performs one step and is called again and again
// by a pool's workers. A negative result removes the task from its pool.
// The task must have left its pool before it is destroyed.
class ThreadTask {
 public:
  ThreadTask();
  ThreadTask(const ThreadTask& other);
  ThreadTask& operator=(const ThreadTask& other);
  virtual int run() = 0;
  virtual std::wstring getTaskName() = 0;
  virtual ~ThreadTask();

  unsigned int getTaskID() const { return m_taskId; }

 private:
  friend class ThreadPool;
  ThreadPool* m_pool;
  unsigned int m_taskId;
  std::atomic<int> m_stop;
};

// A fixed set of worker threads stepping every started task once per pass, with
// a 15 ms pause after each pass. startTask, stopTask and checkTaskExist may be
// called from any thread but the pool's own workers; stopTask and fini wait for
// the workers and must never be called from inside run().
class ThreadPool {
 public:
  ThreadPool();
  ~ThreadPool();

  // Spawns count workers; -1 for 0 or when spawning fails.
  int init(unsigned int count);
  // 0 started, 1 already in the pool, -1 when not running or stopping.
  int startTask(ThreadTask* task);
  // 0 when this call removed it (after any running step and its pause), else -1.
  int stopTask(ThreadTask* task);
  bool checkTaskExist(ThreadTask* task);
  // Stops every worker (after its current step) and forgets every task.
  void fini();

  // Pause between passes, in milliseconds.
  static const int PASS_PAUSE_MS = 15;

 private:
  enum State { QUEUED = 0, FETCHED = 1, STOP_REQUESTED = 2, HANDED_BACK = 3 };
  struct Entry {
    int state;
    ThreadTask* task;
  };

  ThreadTask* fetchTaskToRun();
  void givebackFetchedTask(ThreadTask* task, bool remove);
  unsigned int getLoopTaskNum();
  static ACE_THR_FUNC_RETURN event_loop(void* arg);

  std::list<ThreadTask*> m_runQueue;
  std::map<unsigned int, Entry> m_tasks;
  ACE_Thread_Manager m_threadManager;
  ACE_Thread_Mutex m_lock;
  std::atomic<bool> m_running;
  std::atomic<bool> m_stopping;
  unsigned int m_threadCount;
  std::set<ACE_hthread_t> m_threads;

  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;
};

}  // namespace System
}  // namespace P2P

#endif
