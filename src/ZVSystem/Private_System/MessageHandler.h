#ifndef ZV_SYSTEM_MESSAGEHANDLER_H
#define ZV_SYSTEM_MESSAGEHANDLER_H

#include <atomic>

#include "Private_System/Message.h"

namespace P2P {
namespace System {

class MessageManagerImpl;

// Base of every receiver of messages. onMessage runs on a message-loop thread;
// with several loop threads, several calls (also for one handler) may run at
// once, so a handler guards its own state. A registered handler must stay alive
// until MessageManager::deRegisterHandler has returned.
class MessageHandler {
 public:
  MessageHandler();
  MessageHandler(const MessageHandler& other);
  MessageHandler& operator=(const MessageHandler& other);

  // msg is the manager's record, valid only during the call.
  virtual void onMessage(Message* msg) = 0;

  // 0 until first registered; kept for life, also across re-registration.
  unsigned int getMsgHandle() const { return m_msgHandle; }

 protected:
  void setMsgHandle(unsigned int handle) { m_msgHandle = handle; }
  // Never deleted through this base.
  ~MessageHandler() {}

 private:
  friend class MessageManagerImpl;

  unsigned int m_msgHandle;
  // A deregistration waits until the loop threads have left this handler.
  // Atomic so a loop thread leaving the handler takes the registry lock only
  // when a deregistration waits.
  std::atomic<bool> m_waitingDeregister;
  std::atomic<int> m_runningCount;
};

}  // namespace System
}  // namespace P2P

#endif
