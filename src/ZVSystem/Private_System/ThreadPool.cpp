#include "Private_System/ThreadPool.h"

#include <ace/Guard_T.h>
#include <ace/OS_NS_unistd.h>
#include <ace/Time_Value.h>

#include <vector>

#include "Private_System/ZVIdentity.h"

namespace P2P {
namespace System {

namespace {
void pause15() { ACE_OS::sleep(ACE_Time_Value(0, ThreadPool::PASS_PAUSE_MS * 1000)); }
}  // namespace

ThreadTask::ThreadTask() : m_pool(nullptr), m_taskId(0), m_stop(0) {
  ZVIdentity* ids = ZVIdentity::instance();
  if (ids != nullptr) m_taskId = ids->next();
}

ThreadTask::ThreadTask(const ThreadTask& other)
    : m_pool(other.m_pool), m_taskId(other.m_taskId), m_stop(other.m_stop.load()) {}

ThreadTask& ThreadTask::operator=(const ThreadTask& other) {
  m_pool = other.m_pool;
  m_taskId = other.m_taskId;
  m_stop = other.m_stop.load();
  return *this;
}

ThreadTask::~ThreadTask() {}

ThreadPool::ThreadPool()
    : m_threadManager(0, 1, 1, 25000), m_running(false), m_stopping(false), m_threadCount(0) {}

ThreadPool::~ThreadPool() {
  // Callers call fini first; a pool destroyed running still must not leave workers behind.
  if (m_running && !m_stopping) fini();
}

int ThreadPool::init(unsigned int count) {
  if (count == 0) return -1;
  std::vector<ACE_hthread_t> handles(count);
  int spawned = m_threadManager.spawn_n(count, event_loop, this, THR_NEW_LWP | THR_JOINABLE,
                                        ACE_DEFAULT_THREAD_PRIORITY, -1, nullptr, handles.data());
  if (spawned == -1) {
    m_stopping = true;
    m_threadManager.wait();
    return -1;
  }
  ACE_Guard<ACE_Thread_Mutex> g(m_lock);
  m_threadCount = count;
  m_threads.insert(handles.begin(), handles.end());
  m_running = true;
  return 0;
}

int ThreadPool::startTask(ThreadTask* task) {
  if (task == nullptr || !m_running || m_stopping) return -1;
  ACE_Guard<ACE_Thread_Mutex> g(m_lock);
  if (m_stopping) return -1;
  if (m_tasks.count(task->m_taskId) != 0) return 1;
  m_runQueue.push_back(task);
  m_tasks[task->m_taskId] = Entry{QUEUED, task};
  task->m_pool = this;
  task->m_stop = 0;
  return 0;
}

int ThreadPool::stopTask(ThreadTask* task) {
  if (task == nullptr || !m_running) return -1;
  task->m_stop = 1;
  m_lock.acquire();
  while (!m_stopping) {
    auto it = m_tasks.find(task->m_taskId);
    if (it == m_tasks.end()) break;
    if (it->second.state == QUEUED || it->second.state == HANDED_BACK) {
      m_runQueue.remove(task);
      m_tasks.erase(it);
      task->m_pool = nullptr;
      m_lock.release();
      return 0;
    }
    it->second.state = STOP_REQUESTED;
    m_lock.release();
    pause15();
    m_lock.acquire();
  }
  m_lock.release();
  task->m_pool = nullptr;
  return -1;
}

bool ThreadPool::checkTaskExist(ThreadTask* task) {
  if (task == nullptr) return false;
  ACE_Guard<ACE_Thread_Mutex> g(m_lock);
  return m_tasks.count(task->m_taskId) != 0;
}

void ThreadPool::fini() {
  if (!m_running) return;
  m_stopping = true;
  m_threadManager.wait();
  ACE_Guard<ACE_Thread_Mutex> g(m_lock);
  m_runQueue.clear();
  m_tasks.clear();
  m_threads.clear();
}

ThreadTask* ThreadPool::fetchTaskToRun() {
  ACE_Guard<ACE_Thread_Mutex> g(m_lock);
  if (m_stopping || m_runQueue.empty()) return nullptr;
  ThreadTask* task = m_runQueue.front();
  m_runQueue.pop_front();
  auto it = m_tasks.find(task->m_taskId);
  if (it != m_tasks.end()) it->second.state = FETCHED;
  return task;
}

void ThreadPool::givebackFetchedTask(ThreadTask* task, bool remove) {
  ACE_Guard<ACE_Thread_Mutex> g(m_lock);
  if (m_stopping) return;
  auto it = m_tasks.find(task->m_taskId);
  if (it == m_tasks.end()) return;
  if (it->second.state == FETCHED) {
    if (remove) {
      m_tasks.erase(it);
    } else {
      it->second.state = QUEUED;
      m_runQueue.push_back(task);
    }
  } else if (it->second.state == STOP_REQUESTED) {
    it->second.state = HANDED_BACK;
  }
}

unsigned int ThreadPool::getLoopTaskNum() {
  ACE_Guard<ACE_Thread_Mutex> g(m_lock);
  unsigned int tasks = static_cast<unsigned int>(m_tasks.size());
  unsigned int workers = m_threadCount;
  // Workers can start before init records the count: fall back to one pass of everything.
  if (workers == 0) workers = 1;
  if (tasks == 0) return 0;
  return (tasks + workers - 1) / workers;
}

ACE_THR_FUNC_RETURN ThreadPool::event_loop(void* arg) {
  ThreadPool* pool = static_cast<ThreadPool*>(arg);
  std::vector<ThreadTask*> stepped;
  while (!pool->m_stopping) {
    unsigned int passSize = pool->getLoopTaskNum();
    stepped.clear();
    for (unsigned int i = 0; i < passSize; ++i) {
      if (pool->m_stopping) return 0;
      ThreadTask* task = pool->fetchTaskToRun();
      if (task == nullptr) break;
      int rc = task->run();
      if (rc < 0 || task->m_stop) {
        pool->givebackFetchedTask(task, true);
      } else {
        stepped.push_back(task);
      }
    }
    pause15();
    for (ThreadTask* t : stepped) pool->givebackFetchedTask(t, false);
  }
  return 0;
}

}  // namespace System
}  // namespace P2P
