/*
 * Runs timers on one heap, served by a thread that sleeps until the earliest deadline and then
 * dispatches what is due. Callers schedule and cancel under the adapter's mutex, and the thread is
 * signalled when a new timer is due before the time it waits for. Deadlines follow the platform
 * wall clock, so a clock waker makes the thread work out its wait again when that clock advances.
 * Handlers given to releaseLater during a dispatch round are kept until the round ends, because an
 * upcall may still be using them.
 */
#include "Private_System/SystemTimer.h"

#include <ace/Guard_T.h>
#include <ace/OS_NS_sys_time.h>
#include <ace/Reverse_Lock_T.h>

#include "platform/Clock.h"

namespace P2P {
namespace System {

namespace {

const size_t kHeapEntries = 500;

SystemTimer::TimerHeap* makeHeap() {
  // The second argument makes ACE allocate the timer nodes up front.
  SystemTimer::TimerHeap* heap = new SystemTimer::TimerHeap(kHeapEntries, true);
  heap->gettimeofday(&SystemTimer::gettimeofday);
  return heap;
}

}  // namespace

SystemTimer::TimerQueueAdapter::TimerQueueAdapter(ACE_Thread_Manager* manager, TimerHeap* heap)
    : Base(manager, heap),
      m_wake(Base::mutex()),
      m_active(false),
      m_waitingUntil(ACE_Time_Value::zero),
      m_expiring(false) {}

long SystemTimer::TimerQueueAdapter::schedule(ACE_Event_Handler* handler, const void* act,
                                              const ACE_Time_Value& future_time,
                                              const ACE_Time_Value& interval) {
  ACE_GUARD_RETURN(ACE_Recursive_Thread_Mutex, guard, Base::mutex(), -1);
  long id = Base::schedule(handler, act, future_time, interval);
  // m_waitingUntil is zero while the thread is not waiting, so no signal is sent then. If it waits
  // until second 100, a timer for 90 signals and one for 120 does not. An empty heap waits until
  // max_time, so any earlier timer wakes it.
  if (id != -1 && future_time < m_waitingUntil) m_wake.signal();
  return id;
}

int SystemTimer::TimerQueueAdapter::cancel(long timer_id, const void** act) {
  ACE_GUARD_RETURN(ACE_Recursive_Thread_Mutex, guard, Base::mutex(), -1);
  return Base::cancel(timer_id, act);
}

int SystemTimer::TimerQueueAdapter::activate(long flags, int n_threads, int force_active, long priority,
                                             int grp_id, ACE_Task_Base* task, ACE_hthread_t thread_handles[],
                                             void* stack[], size_t stack_size[], ACE_thread_t thread_ids[],
                                             const char* thr_name[]) {
  {
    ACE_GUARD_RETURN(ACE_Recursive_Thread_Mutex, guard, Base::mutex(), -1);
    // Set before the thread starts, since svc would otherwise find the flag false and return at
    // once. A failed start takes it back.
    m_active = true;
  }
  int rc = Base::activate(flags, n_threads, force_active, priority, grp_id, task, thread_handles, stack,
                          stack_size, thread_ids, thr_name);
  if (rc == -1) {
    ACE_GUARD_RETURN(ACE_Recursive_Thread_Mutex, guard, Base::mutex(), -1);
    m_active = false;
  }
  return rc;
}

void SystemTimer::TimerQueueAdapter::deactivate() {
  ACE_GUARD(ACE_Recursive_Thread_Mutex, guard, Base::mutex());
  m_active = false;
  Base::deactivate();
  // svc sleeps on m_wake, so without this signal it could stay asleep until its next deadline.
  m_wake.signal();
}

void SystemTimer::TimerQueueAdapter::wake() {
  ACE_GUARD(ACE_Recursive_Thread_Mutex, guard, Base::mutex());
  m_wake.signal();
}

// Each pass waits, dispatches and then releases deferred handlers. An early or spurious wake-up is
// harmless: expire runs only timers that are due, and the next pass computes the wait anew.
int SystemTimer::TimerQueueAdapter::svc() {
  ACE_GUARD_RETURN(ACE_Recursive_Thread_Mutex, guard, Base::mutex(), -1);
  TimerHeap* heap = timer_queue();
  while (m_active && heap != nullptr) {
    if (heap->is_empty()) {
      m_waitingUntil = ACE_Time_Value::max_time;
      m_wake.wait();
    } else {
      ACE_Time_Value now = heap->gettimeofday();
      ACE_Time_Value earliest = heap->earliest_time();
      if (earliest > now) {
        m_waitingUntil = earliest;
        // The condition waits by the system clock; the heap's clock may be ahead of it.
        ACE_Time_Value until = ACE_OS::gettimeofday() + (earliest - now);
        m_wake.wait(&until);
      }
    }
    m_waitingUntil = ACE_Time_Value::zero;
    if (!m_active) break;
    m_expiring = true;
    {
      // The heap has its own lock; dispatch without ours so upcalls may schedule and cancel.
      ACE_Reverse_Lock<ACE_Recursive_Thread_Mutex> reverse(Base::mutex());
      // The recursive mutex is held exactly once here, so the reverse guard really frees it and
      // takes it back at the end of the scope.
      ACE_GUARD_RETURN(ACE_Reverse_Lock<ACE_Recursive_Thread_Mutex>, unlocked, reverse, -1);
      heap->expire();
    }
    m_expiring = false;
    // No upcall is under way now: handlers cancelled during the round may go.
    {
      ACE_Reverse_Lock<ACE_Recursive_Thread_Mutex> reverse(Base::mutex());
      ACE_GUARD_RETURN(ACE_Reverse_Lock<ACE_Recursive_Thread_Mutex>, unlocked, reverse, -1);
      // Dropping a reference may destroy a handler, so this too runs without the queue mutex.
      releaseDeferred();
    }
  }
  return 0;
}

// Takes over one reference to the handler. Call it after the timer is cancelled, or the heap could
// still dispatch a destroyed handler.
void SystemTimer::TimerQueueAdapter::releaseLater(ACE_Event_Handler* handler) {
  if (handler == nullptr) return;
  bool now = thr_count() == 0;
  if (!now) {
    // Without a round under way no upcall can hold the handler: the heap
    // gave the timer up already, and a round starts only under this mutex.
    ACE_GUARD(ACE_Recursive_Thread_Mutex, guard, Base::mutex());
    now = !m_expiring;
    if (!now) {
      std::lock_guard<std::mutex> g(m_deferredLock);
      m_deferred.push_back(handler);
    }
  }
  if (now) handler->remove_reference();
}

void SystemTimer::TimerQueueAdapter::releaseDeferred() {
  std::vector<ACE_Event_Handler*> handlers;
  {
    std::lock_guard<std::mutex> g(m_deferredLock);
    // Swapping empties the shared list under its lock, so handlers are released without that lock
    // and may call releaseLater themselves.
    handlers.swap(m_deferred);
  }
  for (ACE_Event_Handler* handler : handlers) handler->remove_reference();
}

SystemTimer::SystemTimer() : m_startTime(ACE_Time_Value::zero), m_tq(ACE_Thread_Manager::instance(), makeHeap()) {
  m_heap = m_tq.timer_queue();
  zv::platform::addClockWaker(&SystemTimer::wakeOnClockAdvance, this);
}

SystemTimer::~SystemTimer() {
  // The waker goes first, so that a clock advance does not call into an adapter being torn down.
  zv::platform::removeClockWaker(&SystemTimer::wakeOnClockAdvance, this);
  // The application object stops the thread first; a timer destroyed running must not leave it behind.
  if (m_tq.thr_count() > 0) {
    m_tq.deactivate();
    m_tq.wait();
  }
  // The heap is detached before it is deleted, because m_tq is destroyed after this body and must
  // not keep a dangling pointer.
  m_tq.timer_queue(nullptr);
  delete m_heap;
  m_heap = nullptr;
}

SystemTimer* SystemTimer::instance() { return SystemTimerSingleton::getInstance(); }

ACE_Time_Value SystemTimer::gettimeofday() { return zv::platform::wallClock(); }

void SystemTimer::gettimeofday(ACE_Time_Value (*fn)()) {
  // A null function leaves the current clock in place.
  if (m_heap != nullptr && fn != nullptr) m_heap->gettimeofday(fn);
}

long SystemTimer::schedule(ACE_Event_Handler* handler, const void* arg, const ACE_Time_Value& first_expiry,
                           const ACE_Time_Value& interval) {
  if (handler == nullptr) return -1;
  return m_tq.schedule(handler, arg, first_expiry, interval);
}

int SystemTimer::cancel(long timer_id, const void** arg) { return m_tq.cancel(timer_id, arg); }

void SystemTimer::wakeOnClockAdvance(void* self) { static_cast<SystemTimer*>(self)->m_tq.wake(); }

}  // namespace System
}  // namespace P2P
