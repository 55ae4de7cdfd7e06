#include "Private_System/MessageManagerImpl.h"

#include <ace/Guard_T.h>
#include <ace/Log_Msg.h>
#include <ace/OS_NS_sys_time.h>
#include <ace/Timer_Queue_T.h>

#include <new>

#include "Private_System/MessageManagerImpl_Token_Guard.h"
#include "Private_System/SystemTimer.h"
#include "platform/Clock.h"

namespace P2P {
namespace System {

namespace {

// The handler the calling loop thread is delivering to, and what runs once it is left.
struct DeliveryFrame {
  MessageHandler* handler;
  void (*after)(MessageHandler*);
  DeliveryFrame* outer;
};
thread_local DeliveryFrame* t_delivery = nullptr;

// How many of the calling thread's deliveries are inside handler.
int ownDeliveries(MessageHandler* handler) {
  int n = 0;
  for (DeliveryFrame* f = t_delivery; f != nullptr; f = f->outer)
    if (f->handler == handler) ++n;
  return n;
}
const size_t kEventTableBuckets = 1024;
}

MessageManagerImpl::MessageManagerImpl(size_t eventPoolLimit)
    : m_deactivated(0),
      // The queue counts each record at its size here; keep the design's record count.
      m_queue(QUEUE_RECORDS_HIGH * sizeof(Message), QUEUE_RECORDS_LOW * sizeof(Message)),
      m_registry(),
      m_eventTable(kEventTableBuckets),
      m_uniqueTable(),
      m_uniquePending(false),
      m_freeListLimit(eventPoolLimit),
      m_handleCounter(1),
      m_eventIdCounter(1),
      m_timerCount(0),
      m_token(),
      m_timerHeap(new ACE_Timer_Heap(TIMER_HEAP_ENTRIES, true)),
      m_wakeUp(new Message{0, nullptr, 0}),
      m_registryLock(),
      m_registryCond(m_registryLock),
      m_deregisterWaiters(0) {
  m_timerHeap->timer_skew(ACE_Time_Value::zero);
  // Delayed messages run on the core's clock, so tests can move them forward.
  m_timerHeap->gettimeofday(&SystemTimer::gettimeofday);
  zv::platform::addClockWaker(&MessageManagerImpl::wakeOnClockAdvance, this);
}

MessageManagerImpl::~MessageManagerImpl() {
  zv::platform::removeClockWaker(&MessageManagerImpl::wakeOnClockAdvance, this);
  destroy();
}

void MessageManagerImpl::no_op_sleep_hook(void*) {}

void MessageManagerImpl::wakeOnClockAdvance(void* self) { static_cast<MessageManagerImpl*>(self)->wakeUpWaiter(); }

void MessageManagerImpl::wakeUpWaiter() {
  if (m_deactivated.load() != 0 || !m_queue.is_empty()) return;
  ACE_Time_Value now = ACE_OS::gettimeofday();
  // A failure means the queue is not empty after all: a turn comes anyway.
  m_queue.enqueue_tail(m_wakeUp, &now);
}

int MessageManagerImpl::registerHandler(MessageHandler* handler) {
  if (handler == nullptr) return -1;
  ACE_GUARD_RETURN(ACE_Thread_Mutex, guard, m_registryLock, -1);
  if (handler->m_msgHandle == 0) handler->setMsgHandle(m_handleCounter.fetch_add(1));
  int rc = m_registry.bind(handler->m_msgHandle, handler);
  return rc == -1 ? -1 : 0;
}

int MessageManagerImpl::deRegisterHandler(unsigned int handle) {
  ACE_GUARD_RETURN(ACE_Thread_Mutex, guard, m_registryLock, -1);
  MessageHandler* handler = nullptr;
  if (m_registry.find(handle, handler) != 0 || handler == nullptr) return -1;
  int rc = m_registry.unbind(handle);
  // The waiter count goes up before the handler's count is read, and a leaving
  // thread lowers the handler's count before it reads the waiter count, so one
  // of the two sees the other. The count is the manager's, not the handler's:
  // once its count is 0 the handler may be gone before the leaving thread looks.
  // Called from the handler's own onMessage, the calling thread is one of those inside: it waits
  // only for the others, or it would wait for itself forever.
  int own = ownDeliveries(handler);
  m_deregisterWaiters.fetch_add(1);
  while (handler->m_runningCount.load() > own) {
    handler->m_waitingDeregister.store(true);
    m_registryCond.wait();
  }
  handler->m_waitingDeregister.store(false);
  m_deregisterWaiters.fetch_sub(1);
  return rc;
}

MessageHandler* MessageManagerImpl::findHandler(unsigned int handle) {
  // Locked: an unbind running beside an unlocked lookup could free the entry under it.
  ACE_GUARD_RETURN(ACE_Thread_Mutex, guard, m_registryLock, nullptr);
  MessageHandler* handler = nullptr;
  if (m_registry.find(handle, handler) != 0) return nullptr;
  return handler;
}

MessageHandler* MessageManagerImpl::getRunningHandler(unsigned int handle) {
  ACE_GUARD_RETURN(ACE_Thread_Mutex, guard, m_registryLock, nullptr);
  MessageHandler* handler = nullptr;
  if (m_registry.find(handle, handler) != 0 || handler == nullptr) return nullptr;
  ++handler->m_runningCount;
  return handler;
}

void MessageManagerImpl::releaseRunningHandler(MessageHandler* handler) {
  // Nothing of the handler is read after this decrement (see deRegisterHandler).
  if (handler->m_runningCount.fetch_sub(1) != 1 || m_deregisterWaiters.load() == 0) return;
  // Taking the lock orders the signal after the deregistration's wait has begun.
  ACE_GUARD(ACE_Thread_Mutex, guard, m_registryLock);
  // The condition is shared by every handler: wake all waiters, each re-checks its own count.
  m_registryCond.broadcast();
}

int MessageManagerImpl::postMessage(unsigned int handle, unsigned int type, void* parameter) {
  if (m_deactivated.load() != 0) {
    ACE_ERROR((LM_ERROR,
               "[MessageManagerImpl::postMessage]When Posing Message,msg type %u , handle %u , in shuting down "
               "states\n",
               type, handle));
    return -1;
  }
  Message* msg = new (std::nothrow) Message{type, parameter, handle};
  if (msg == nullptr) return -1;
  // An absolute time-out already past: a full queue fails at once instead of
  // blocking the poster (and no clock read per post).
  ACE_Time_Value past = ACE_Time_Value::zero;
  if (m_queue.enqueue_tail(msg, &past) == -1) {
    ACE_ERROR((LM_ERROR, "[MessageManagerImpl::postMessage]When Posing Message,msg type %u , handle %u , queue busy\n",
               type, handle));
    delete msg;
    return -1;
  }
  return 1;
}

int MessageManagerImpl::postDelay(unsigned int handle, unsigned int delay, unsigned int type, void* parameter,
                                  bool unique) {
  if (m_deactivated.load() != 0) return -1;
  if (delay == 0 && !unique) return postMessage(handle, type, parameter);

  Message_Event_Handler* event = createNewMsgEventHandler();
  if (event == nullptr) return -1;
  event->m_handle = handle;
  event->m_type = type;
  event->m_parameter = parameter;
  event->m_key = combineKey(type, handle);
  event->m_eventId = m_eventIdCounter.fetch_add(1);
  event->m_timerId = -1;
  event->m_expiry = m_timerHeap->gettimeofday() +
                    ACE_Time_Value(static_cast<time_t>(delay / 1000), static_cast<suseconds_t>((delay % 1000) * 1000));

  if (unique) {
    {
      ACE_GUARD_RETURN(ACE_Thread_Mutex, guard, m_poolLock, -1);
      m_pendingUnique.push_back(event);
      m_uniquePending.store(true);
    }
    wakeUpWaiter();
    return 1;
  }

  if (m_eventTable.bind(event->m_eventId, event) != 0) {
    releaseMsgEventHandler(event);
    return -1;
  }
  {
    // Held across schedule and the id store: the token holder may expire and recycle
    // the event as soon as it is on the heap, and reads it only under this lock.
    ACE_GUARD_RETURN(ACE_Recursive_Thread_Mutex, heapGuard, m_timerHeap->mutex(), -1);
    long id = m_timerHeap->schedule(event, nullptr, event->m_expiry, ACE_Time_Value::zero);
    if (id == -1) {
      m_eventTable.unbind(event->m_eventId);
      releaseMsgEventHandler(event);
      return -1;
    }
    m_timerCount.fetch_add(1);
    event->m_timerId = id;
  }
  wakeUpWaiter();
  return 1;
}

void MessageManagerImpl::checkUniqueEventHandler() {
  // A post that set the flag after this read also queued a wake-up: the next turn takes it.
  if (!m_uniquePending.load()) return;
  std::vector<Message_Event_Handler*> batch;
  {
    ACE_GUARD(ACE_Thread_Mutex, guard, m_poolLock);
    m_uniquePending.store(false);
    if (m_pendingUnique.empty()) return;
    batch.swap(m_pendingUnique);
  }
  size_t i = 0;
  for (; i < batch.size(); ++i) {
    Message_Event_Handler* event = batch[i];
    ACE_GUARD(ACE_Recursive_Thread_Mutex, heapGuard, m_timerHeap->mutex());
    Message_Event_Handler* older = nullptr;
    if (m_uniqueTable.find(event->m_key, older) == 0 && older != nullptr) {
      // The newer post replaces the older one, whose time has not come.
      m_timerCount.fetch_sub(m_timerHeap->cancel(older->m_timerId, nullptr, 1) > 0 ? 1 : 0);
      m_eventTable.unbind(older->m_eventId);
      m_uniqueTable.unbind(event->m_key);
      releaseMsgEventHandler(older);
    }
    if (m_eventTable.bind(event->m_eventId, event) != 0) {
      ACE_ERROR((LM_ERROR,
                 "[MessageManagerImpl::checkUniqueEventHandler]When Posing Message,msg type %u , handle %u , failed\n",
                 event->m_type, event->m_handle));
      break;
    }
    if (m_uniqueTable.bind(event->m_key, event) != 0) {
      ACE_ERROR((LM_ERROR,
                 "[MessageManagerImpl::checkUniqueEventHandler]When Posing Message,msg type %u , handle %u , failed\n",
                 event->m_type, event->m_handle));
      m_eventTable.unbind(event->m_eventId);
      break;
    }
    long id = m_timerHeap->schedule(event, nullptr, event->m_expiry, ACE_Time_Value::zero);
    if (id == -1) {
      ACE_ERROR((LM_ERROR,
                 "[MessageManagerImpl::checkUniqueEventHandler]When Posing Message,msg type %u , handle %u , timer "
                 "failed\n",
                 event->m_type, event->m_handle));
      m_eventTable.unbind(event->m_eventId);
      m_uniqueTable.unbind(event->m_key);
      break;
    }
    m_timerCount.fetch_add(1);
    event->m_timerId = id;
  }
  // After a failure the rest of the batch is dropped; its objects go back to the pool.
  for (; i < batch.size(); ++i) releaseMsgEventHandler(batch[i]);
}

Message_Event_Handler* MessageManagerImpl::createNewMsgEventHandler() {
  {
    ACE_GUARD_RETURN(ACE_Thread_Mutex, guard, m_poolLock, nullptr);
    if (!m_freeList.empty()) {
      Message_Event_Handler* event = m_freeList.back();
      m_freeList.pop_back();
      return event;
    }
  }
  return new (std::nothrow) Message_Event_Handler();
}

void MessageManagerImpl::releaseMsgEventHandler(Message_Event_Handler* event) {
  if (event == nullptr) return;
  {
    ACE_GUARD(ACE_Thread_Mutex, guard, m_poolLock);
    if (m_freeList.size() < m_freeListLimit) {
      event->m_timerId = -1;
      m_freeList.push_back(event);
      return;
    }
  }
  delete event;
}

int MessageManagerImpl::handle_timer_events(MessageManagerImpl_Token_Guard& guard) {
  // Counted under the heap lock; read without it, a timer scheduled meanwhile is
  // seen by the next turn, which its wake-up brings.
  if (m_timerCount.load() == 0) return 0;
  Message_Event_Handler* event = nullptr;
  {
    ACE_GUARD_RETURN(ACE_Recursive_Thread_Mutex, heapGuard, m_timerHeap->mutex(), 0);
    if (m_timerHeap->is_empty()) return 0;
    ACE_Timer_Node_T<ACE_Event_Handler*>* first = m_timerHeap->get_first();
    if (first == nullptr || first->get_timer_value() > m_timerHeap->gettimeofday()) return 0;
    event = static_cast<Message_Event_Handler*>(first->get_type());
    m_timerCount.fetch_sub(m_timerHeap->cancel(first->get_timer_id(), nullptr, 1) > 0 ? 1 : 0);
    m_eventTable.unbind(event->m_eventId);
    // Only this event's own entry: a plain delayed post of the same (handle, type)
    // must not drop a pending unique one.
    Message_Event_Handler* unique = nullptr;
    if (m_uniqueTable.find(event->m_key, unique) == 0 && unique == event) m_uniqueTable.unbind(event->m_key);
  }
  MessageHandler* handler = getRunningHandler(event->m_handle);
  Message msg = {event->m_type, event->m_parameter, event->m_handle};
  releaseMsgEventHandler(event);
  guard.release_token();
  if (handler != nullptr) deliver(handler, &msg);
  return 1;
}

void MessageManagerImpl::dispatch_i(Message* msg) {
  MessageHandler* handler = getRunningHandler(msg->handle);
  if (handler != nullptr) deliver(handler, msg);
  delete msg;
}

void MessageManagerImpl::deliver(MessageHandler* handler, Message* msg) {
  DeliveryFrame frame = {handler, nullptr, t_delivery};
  t_delivery = &frame;
  handler->onMessage(msg);
  t_delivery = frame.outer;
  releaseRunningHandler(handler);
  if (frame.after != nullptr) frame.after(handler);
}

bool MessageManagerImpl::afterOwnMessage(MessageHandler* handler, void (*fn)(MessageHandler*)) {
  DeliveryFrame* frame = t_delivery;
  if (frame == nullptr || frame->handler != handler || frame->after != nullptr || fn == nullptr) return false;
  frame->after = fn;
  return true;
}

int MessageManagerImpl::handle_events(ACE_Time_Value* max_wait_time) {
  MessageManagerImpl_Token_Guard guard(m_token);
  int result = guard.grab_token(max_wait_time);
  if (!guard.is_owner()) return result;
  if (m_deactivated.load() != 0) return -1;

  checkUniqueEventHandler();

  bool heapEmpty = true;
  ACE_Time_Value wait(1);
  if (m_timerCount.load() != 0) {
    ACE_GUARD_RETURN(ACE_Recursive_Thread_Mutex, heapGuard, m_timerHeap->mutex(), -1);
    heapEmpty = m_timerHeap->is_empty();
    if (!heapEmpty) {
      ACE_Time_Value now = m_timerHeap->gettimeofday();
      ACE_Time_Value earliest = m_timerHeap->earliest_time();
      wait = earliest > now ? earliest - now : ACE_Time_Value::zero;
    }
  }
  // A waiting record is taken without reading the clock; only an empty queue
  // is waited on. The queue waits by the system clock, the heap by the core's:
  // hand over a span.
  Message* msg = nullptr;
  ACE_Time_Value past = ACE_Time_Value::zero;
  if (m_queue.dequeue_head(msg, &past) == -1) {
    msg = nullptr;
    ACE_Time_Value deadline = ACE_OS::gettimeofday() + wait;
    if (m_queue.dequeue_head(msg, &deadline) == -1) {
      msg = nullptr;
      if (heapEmpty) return 0;
    }
  }

  // After fini nothing is delivered; the next turn answers -1.
  if (m_deactivated.load() != 0) {
    if (msg != nullptr && msg != m_wakeUp) delete msg;
    return 0;
  }
  handle_timer_events(guard);

  if (msg == nullptr) return 0;
  if (msg->type == 0) {
    // Type 0 is never delivered; a poster's own type-0 record is still freed.
    if (msg != m_wakeUp) delete msg;
    return 0;
  }
  guard.release_token();
  dispatch_i(msg);
  return 1;
}

int MessageManagerImpl::deactivate(int flag) {
  m_deactivated.store(flag);
  if (flag != 0) m_queue.deactivate();
  return 0;
}

int MessageManagerImpl::deactivate() { return m_deactivated.load(); }

void MessageManagerImpl::destroyMessageQueue() {
  m_queue.activate();
  Message* msg = nullptr;
  ACE_Time_Value now = ACE_OS::gettimeofday();
  while (!m_queue.is_empty()) {
    if (m_queue.dequeue_head(msg, &now) == -1) break;
    // The wake-up record may sit in the queue several times; it is freed once, below.
    if (msg != m_wakeUp) delete msg;
  }
}

void MessageManagerImpl::destroy() {
  destroyMessageQueue();
  {
    ACE_GUARD(ACE_Thread_Mutex, guard, m_registryLock);
    m_registry.unbind_all();
  }
  {
    ACE_GUARD(ACE_Recursive_Thread_Mutex, heapGuard, m_timerHeap->mutex());
    for (EventMap::ITERATOR it = m_eventTable.begin(); it != m_eventTable.end(); ++it) {
      Message_Event_Handler* event = (*it).int_id_;
      m_timerHeap->cancel(event->m_timerId, nullptr, 1);
      delete event;
    }
    m_eventTable.unbind_all();
    m_uniqueTable.unbind_all();
  }
  {
    ACE_GUARD(ACE_Thread_Mutex, guard, m_poolLock);
    for (Message_Event_Handler* event : m_pendingUnique) delete event;
    m_pendingUnique.clear();
    for (Message_Event_Handler* event : m_freeList) delete event;
    m_freeList.clear();
  }
  delete m_timerHeap;
  m_timerHeap = nullptr;
  delete m_wakeUp;
  m_wakeUp = nullptr;
}

}  // namespace System
}  // namespace P2P
