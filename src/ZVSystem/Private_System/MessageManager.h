#ifndef ZV_SYSTEM_MESSAGEMANAGER_H
#define ZV_SYSTEM_MESSAGEMANAGER_H

#include <ace/Thread_Manager.h>

#include "Private_System/Message.h"
#include "Private_System/MessageHandler.h"
#include "Private_System/P2P_Singleton.h"

namespace P2P {
namespace System {

class MessageManagerImpl;

// The core's message service: objects post small typed messages to a numbered
// handler, a pool of loop threads delivers them; delayed posts serve as the
// clocks of links and other state machines (there is no repeating timer: a
// handler posts its next delayed message from its onMessage). Messages leave
// the queue in posting order; with more than one loop thread they may be
// inside onMessage at the same time and finish in any order.
class MessageManager {
 public:
  // Event-handler pool limit of the implementation built here.
  static const size_t EVENT_POOL_LIMIT = 512;

  MessageManager();
  // Ends loop threads still running, then frees everything still queued.
  virtual ~MessageManager();

  // The singleton; null when it cannot be created.
  static MessageManager* instance();

  // Spawns count loop threads (0 counts as 1) through ACE's thread manager, in
  // one thread group. 1 on success, -1 when a spawn fails (errno tells why); the
  // threads started before it keep running until fini.
  int ini(unsigned int count);
  // Test seam: the next ini of any manager starts `started` threads, then fails as a failed spawn does.
  static void failNextSpawnAfter(int started);
  // Makes every later post fail, wakes every loop thread and waits until they
  // have all ended. Answers 1. From one of its own loop threads it waits for the
  // others; that thread ends when its onMessage returns.
  int fini();

  // See MessageManagerImpl: the same contracts.
  int registerHandler(MessageHandler* handler);
  int deRegisterHandler(unsigned int handle);
  bool afterOwnMessage(MessageHandler* handler, void (*fn)(MessageHandler*));
  MessageHandler* findHandler(unsigned int handle);
  int postMessage(unsigned int handle, unsigned int type, void* parameter);
  int postDelay(unsigned int handle, unsigned int delay, unsigned int type, void* parameter, bool unique);

  // Runs delivery turns until one answers -1: 0 when that came from the
  // shutdown, -1 otherwise; 1 at once when already shut down.
  int run_event_loop();
  // Loop thread function; arg is the manager.
  static ACE_THR_FUNC_RETURN event_loop(void* arg);

 private:
  MessageManagerImpl* m_impl;
  int m_groupId;
  unsigned int m_threadCount;

  MessageManager(const MessageManager&) = delete;
  MessageManager& operator=(const MessageManager&) = delete;
};

typedef P2P_Singleton<MessageManager, ACE_Recursive_Thread_Mutex> MessageManagerSingleton;

}  // namespace System
}  // namespace P2P

#endif
