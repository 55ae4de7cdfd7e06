#ifndef ZV_SYSTEM_MESSAGEMANAGERIMPL_H
#define ZV_SYSTEM_MESSAGEMANAGERIMPL_H

#include <ace/Basic_Types.h>
#include <ace/Condition_Thread_Mutex.h>
#include <ace/Functor.h>
#include <ace/Hash_Map_Manager_T.h>
#include <ace/Message_Queue_T.h>
#include <ace/Null_Mutex.h>
#include <ace/Synch_Traits.h>
#include <ace/Thread_Mutex.h>
#include <ace/Timer_Heap.h>

#include <atomic>
#include <cstddef>
#include <vector>

#include "Private_System/Message.h"
#include "Private_System/MessageHandler.h"
#include "Private_System/Message_Event_Handler.h"

namespace P2P {
namespace System {

class MessageManagerImpl_Token_Guard;

// The message manager's engine: one FIFO queue, a timer heap of delayed
// messages, the handler registry and a token so that exactly one loop thread
// at a time waits for the next message or timer while the others deliver.
// Every public member may be called from any thread, posts also from inside
// onMessage; no lock and not the token is held while onMessage runs.
class MessageManagerImpl {
 public:
  // Records a message counts as on the 32-bit design (12 bytes each, high mark
  // 1,048,576 bytes): the queue refuses from this many waiting records on.
  static const size_t QUEUE_RECORDS_HIGH = 87382;
  static const size_t QUEUE_RECORDS_LOW = 21846;
  static const size_t TIMER_HEAP_ENTRIES = 3000;

  // eventPoolLimit: how many delayed-event objects the free list keeps.
  explicit MessageManagerImpl(size_t eventPoolLimit = 100);
  // Frees every waiting record (parameters untouched) and every pending delayed
  // event. No loop thread may still be running.
  ~MessageManagerImpl();

  // Gives a handler whose handle is 0 the next handle and binds it. 0 on success
  // and when the handle is bound already, -1 for null or a failed bind.
  int registerHandler(MessageHandler* handler);
  // Unbinds, then waits until no loop thread is inside the handler's onMessage.
  // -1 when not registered. From the handler's own onMessage it waits only for
  // the other threads inside it; the caller's own call is still running.
  int deRegisterHandler(unsigned int handle);
  // From inside handler's onMessage on the calling thread: fn(handler) runs
  // once that call has returned and the thread has left the handler; true.
  // False (nothing kept) on any other thread or when one is kept already.
  bool afterOwnMessage(MessageHandler* handler, void (*fn)(MessageHandler*));
  MessageHandler* findHandler(unsigned int handle);

  // Queues at the tail without blocking: 1, or -1 when shutting down or full.
  int postMessage(unsigned int handle, unsigned int type, void* parameter);
  // Posts once after delay ms. unique: a later unique post for the same (handle,
  // type) replaces a pending one. 1 when accepted, -1 on failure or shutdown.
  int postDelay(unsigned int handle, unsigned int delay, unsigned int type, void* parameter, bool unique);

  // One delivery turn (loop threads pass no time-out): 1 delivered a message,
  // 0 nothing to deliver, -1 shut down or the token failed.
  int handle_events(ACE_Time_Value* max_wait_time = 0);

  // Sets the deactivated flag and wakes every waiting loop thread.
  int deactivate(int flag);
  // The deactivated flag.
  int deactivate();

  static void no_op_sleep_hook(void*);

  // a in the high 32 bits, b in the low.
  static ACE_UINT64 combineKey(unsigned int a, unsigned int b) {
    return (static_cast<ACE_UINT64>(a) << 32) | static_cast<ACE_UINT64>(b);
  }

 private:
  typedef ACE_Message_Queue_Ex<Message, ACE_MT_SYNCH> MessageQueue;
  typedef ACE_Hash_Map_Manager_Ex<unsigned int, MessageHandler*, ACE_Hash<unsigned int>,
                                  ACE_Equal_To<unsigned int>, ACE_Null_Mutex>
      HandlerMap;
  typedef ACE_Hash_Map_Manager_Ex<unsigned int, Message_Event_Handler*, ACE_Hash<unsigned int>,
                                  ACE_Equal_To<unsigned int>, ACE_Thread_Mutex>
      EventMap;
  typedef ACE_Hash_Map_Manager_Ex<ACE_UINT64, Message_Event_Handler*, ACE_Hash<ACE_UINT64>,
                                  ACE_Equal_To<ACE_UINT64>, ACE_Thread_Mutex>
      UniqueMap;

  // Delivers a dequeued record to its handler and frees it.
  void dispatch_i(Message* msg);
  // Dispatches at most one expired timer; releases the token before delivering.
  int handle_timer_events(MessageManagerImpl_Token_Guard& guard);
  // Schedules the unique posts gathered since the last turn. Token holder only.
  void checkUniqueEventHandler();
  Message_Event_Handler* createNewMsgEventHandler();
  void releaseMsgEventHandler(Message_Event_Handler* event);
  // Looks a handler up and counts one more thread inside it; null when missing.
  MessageHandler* getRunningHandler(unsigned int handle);
  void releaseRunningHandler(MessageHandler* handler);
  // onMessage of a handler taken by getRunningHandler, then its release and
  // what afterOwnMessage kept.
  void deliver(MessageHandler* handler, Message* msg);
  void destroy();
  void destroyMessageQueue();
  // Enqueues the wake-up record when the queue is empty, so the waiting thread recomputes its deadline.
  void wakeUpWaiter();
  static void wakeOnClockAdvance(void* self);

  std::atomic<int> m_deactivated;
  MessageQueue m_queue;
  HandlerMap m_registry;
  EventMap m_eventTable;
  UniqueMap m_uniqueTable;
  std::vector<Message_Event_Handler*> m_pendingUnique;
  // Whether m_pendingUnique may hold events: lets a turn skip the pool lock.
  std::atomic<bool> m_uniquePending;
  std::vector<Message_Event_Handler*> m_freeList;
  size_t m_freeListLimit;
  ACE_Thread_Mutex m_poolLock;
  std::atomic<unsigned int> m_handleCounter;
  std::atomic<unsigned int> m_eventIdCounter;
  // Timers on the heap, changed under its lock: a turn without timers skips the lock.
  std::atomic<int> m_timerCount;
  ACE_Thread_Mutex m_token;
  ACE_Timer_Heap* m_timerHeap;
  Message* m_wakeUp;
  ACE_Thread_Mutex m_registryLock;
  ACE_Condition_Thread_Mutex m_registryCond;
  // Deregistrations waiting for a handler's loop threads to leave.
  std::atomic<int> m_deregisterWaiters;

  MessageManagerImpl(const MessageManagerImpl&) = delete;
  MessageManagerImpl& operator=(const MessageManagerImpl&) = delete;
};

}  // namespace System
}  // namespace P2P

#endif
