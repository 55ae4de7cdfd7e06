#ifndef ZV_SYSTEM_MESSAGEMANAGERIMPL_TOKEN_GUARD_H
#define ZV_SYSTEM_MESSAGEMANAGERIMPL_TOKEN_GUARD_H

#include <ace/Time_Value.h>
#include <ace/Thread_Mutex.h>

namespace P2P {
namespace System {

// Scoped hold of the loop threads' token, as ACE_TP_Reactor's token guard:
// released on destruction when this guard owns it. One thread only.
// The token is a plain mutex rather than an ACE_Token: a queued token hands
// itself to a sleeping waiter on every release, so each message paid a
// thread wake-up in series; a mutex lets a loop thread that comes back from
// delivering take it again at once while the sleepers stay asleep.
class MessageManagerImpl_Token_Guard {
 public:
  explicit MessageManagerImpl_Token_Guard(ACE_Thread_Mutex& token);
  ~MessageManagerImpl_Token_Guard();

  // Acquire; max_wait_time is relative. 0 on time-out, -1 on another error;
  // success sets the owner flag.
  int grab_token(ACE_Time_Value* max_wait_time = 0);
  // Exclusive acquire, same results.
  int acquire_token(ACE_Time_Value* max_wait_time = 0);
  void release_token();
  bool is_owner() const { return m_owner; }

 private:
  ACE_Thread_Mutex& m_token;
  bool m_owner;

  MessageManagerImpl_Token_Guard(const MessageManagerImpl_Token_Guard&) = delete;
  MessageManagerImpl_Token_Guard& operator=(const MessageManagerImpl_Token_Guard&) = delete;
};

}  // namespace System
}  // namespace P2P

#endif
