/*
 * Holds the token for one scope: acquiring sets an owner flag, and release_token, also run by the
 * destructor, unlocks only while that flag is set, so a repeated or unearned release does nothing.
 */
#include "Private_System/MessageManagerImpl_Token_Guard.h"

#include <ace/OS_NS_sys_time.h>

#include <cerrno>


namespace P2P {
namespace System {

MessageManagerImpl_Token_Guard::MessageManagerImpl_Token_Guard(ACE_Thread_Mutex& token) : m_token(token), m_owner(false) {}

MessageManagerImpl_Token_Guard::~MessageManagerImpl_Token_Guard() { release_token(); }

int MessageManagerImpl_Token_Guard::grab_token(ACE_Time_Value* max_wait_time) {
  // Loop threads only ever take turns, so the shared acquire is the plain one.
  return acquire_token(max_wait_time);
}

int MessageManagerImpl_Token_Guard::acquire_token(ACE_Time_Value* max_wait_time) {
  int result;
  if (max_wait_time != nullptr) {
    ACE_Time_Value until = ACE_OS::gettimeofday() + *max_wait_time;
    result = m_token.acquire(until);
  } else {
    result = m_token.acquire();
  }
  // Success and time-out both return 0, so a caller tells them apart with is_owner().
  if (result == -1) return errno == ETIME ? 0 : -1;
  m_owner = true;
  return result;
}

void MessageManagerImpl_Token_Guard::release_token() {
  if (m_owner) {
    m_token.release();
    m_owner = false;
  }
}

}  // namespace System
}  // namespace P2P
