#ifndef ZV_SYSTEM_MESSAGEMANAGERIMPL_TOKEN_GUARD_H
#define ZV_SYSTEM_MESSAGEMANAGERIMPL_TOKEN_GUARD_H

#include <ace/Time_Value.h>
#include <ace/Token.h>

namespace P2P {
namespace System {

// Scoped hold of the loop threads' token, as ACE_TP_Reactor's token guard:
// released on destruction when this guard owns it. One thread only.
class MessageManagerImpl_Token_Guard {
 public:
  explicit MessageManagerImpl_Token_Guard(ACE_Token& token);
  ~MessageManagerImpl_Token_Guard();

  // Low-priority (queued) acquire; max_wait_time is relative. 0 on time-out,
  // -1 on another error; success sets the owner flag.
  int grab_token(ACE_Time_Value* max_wait_time = 0);
  // Exclusive acquire, same results.
  int acquire_token(ACE_Time_Value* max_wait_time = 0);
  void release_token();
  bool is_owner() const { return m_owner; }

 private:
  ACE_Token& m_token;
  bool m_owner;

  MessageManagerImpl_Token_Guard(const MessageManagerImpl_Token_Guard&) = delete;
  MessageManagerImpl_Token_Guard& operator=(const MessageManagerImpl_Token_Guard&) = delete;
};

}  // namespace System
}  // namespace P2P

#endif
