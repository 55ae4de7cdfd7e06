#ifndef ZV_SYSTEM_SYSTEMTIMER_H
#define ZV_SYSTEM_SYSTEMTIMER_H

#include <ace/Condition_Recursive_Thread_Mutex.h>
#include <ace/Event_Handler.h>
#include <ace/Timer_Heap.h>
#include <ace/Timer_Queue_Adapters.h>

#include <mutex>
#include <vector>

#include "Private_System/P2P_Singleton.h"

namespace P2P {
namespace System {

// The core's clock and its one shared timer thread. Every handle_timeout of
// every user runs on that thread, one after another: keep upcalls short or
// post the work to the message manager. schedule and cancel may be called from
// any thread, also from inside an upcall (the heap lock is re-entrant).
class SystemTimer {
 public:
  typedef ACE_Timer_Heap TimerHeap;

  // ACE's thread timer-queue adapter whose thread waits by the core's clock:
  // the heap's time may run ahead of the system clock in tests (advanceClock),
  // so the wait is computed as a span, and every clock advance wakes the thread.
  class TimerQueueAdapter : public ACE_Thread_Timer_Queue_Adapter<ACE_Timer_Heap> {
   public:
    typedef ACE_Thread_Timer_Queue_Adapter<ACE_Timer_Heap> Base;

    // Does not own heap (see SystemTimer's destructor).
    TimerQueueAdapter(ACE_Thread_Manager* manager, TimerHeap* heap);

    // As the adapter's; the timer thread is woken only when the new timer is
    // due before the time it waits for, so a steady stream of requests with
    // long time-outs costs it no wake-ups.
    long schedule(ACE_Event_Handler* handler, const void* act, const ACE_Time_Value& future_time,
                  const ACE_Time_Value& interval = ACE_Time_Value::zero);
    // As the adapter's, without waking the thread: it wakes at the cancelled
    // timer's time, finds nothing due and waits on.
    int cancel(long timer_id, const void** act = 0);

    // Starts the one timer thread (always exactly one, whatever n_threads says).
    int activate(long flags = THR_NEW_LWP | THR_JOINABLE, int n_threads = 1, int force_active = 0,
                 long priority = ACE_DEFAULT_THREAD_PRIORITY, int grp_id = -1, ACE_Task_Base* task = 0,
                 ACE_hthread_t thread_handles[] = 0, void* stack[] = 0, size_t stack_size[] = 0,
                 ACE_thread_t thread_ids[] = 0, const char* thr_name[] = 0) override;
    // Tells the thread to end; wait() then joins it. No timer runs after the thread has ended.
    void deactivate() override;
    int svc() override;

    // Makes the waiting thread recompute its deadline. Any thread.
    void wake();

    // Drops one reference of handler once no upcall can be under way: on the
    // timer thread after its current expiry round, or at once when no round
    // is under way (or no thread runs). A cancel from another thread can fall between the heap handing a
    // timer out and the upcall taking its reference, so a reference-counted
    // handler cancelled there must outlive that round. Any thread.
    void releaseLater(ACE_Event_Handler* handler);
    // Releases what releaseLater holds; the owner calls it after wait().
    void releaseDeferred();

   private:
    ACE_Condition_Recursive_Thread_Mutex m_wake;
    bool m_active;
    // Under the adapter's mutex: the heap time the thread waits until (the
    // largest value while it waits for any timer, zero while it is not
    // waiting), and whether an expiry round is under way.
    ACE_Time_Value m_waitingUntil;
    bool m_expiring;
    std::mutex m_deferredLock;
    std::vector<ACE_Event_Handler*> m_deferred;
  };

  SystemTimer();
  ~SystemTimer();

  // The singleton; null when it cannot be created.
  static SystemTimer* instance();

  // The core's wall clock (the process clock seam). Takes no lock; any thread.
  static ACE_Time_Value gettimeofday();
  // Makes fn the time source of the timer heap.
  void gettimeofday(ACE_Time_Value (*fn)());

  // first_expiry is absolute in the heap's clock (gettimeofday() + delay); interval
  // zero for one shot. The timer id, or -1. handler must stay alive until cancelled,
  // removed by its own -1, or the timer is destroyed (which calls handle_close).
  long schedule(ACE_Event_Handler* handler, const void* arg, const ACE_Time_Value& first_expiry,
                const ACE_Time_Value& interval);
  // 1 when the timer was found and cancelled, 0 otherwise.
  int cancel(long timer_id, const void** arg = 0);
  TimerQueueAdapter& getTQ() { return m_tq; }

  // Set by the application object right before it starts the thread.
  const ACE_Time_Value& getStartTime() const { return m_startTime; }
  void setStartTime(const ACE_Time_Value& t) { m_startTime = t; }

 private:
  static void wakeOnClockAdvance(void* self);

  ACE_Time_Value m_startTime;
  TimerQueueAdapter m_tq;
  TimerHeap* m_heap;

  SystemTimer(const SystemTimer&) = delete;
  SystemTimer& operator=(const SystemTimer&) = delete;
};

typedef P2P_Singleton<SystemTimer, ACE_Recursive_Thread_Mutex> SystemTimerSingleton;

}  // namespace System
}  // namespace P2P

#endif
