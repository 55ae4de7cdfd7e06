#ifndef ZV_SYSTEM_MESSAGE_EVENT_HANDLER_H
#define ZV_SYSTEM_MESSAGE_EVENT_HANDLER_H

#include <ace/Basic_Types.h>
#include <ace/Event_Handler.h>
#include <ace/Time_Value.h>

namespace P2P {
namespace System {

// One pending delayed message on the message manager's timer heap. The manager
// owns it (recycled through its free list); it is never expired by the heap
// itself, so handle_timeout does nothing.
class Message_Event_Handler : public ACE_Event_Handler {
 public:
  Message_Event_Handler();
  int handle_timeout(const ACE_Time_Value& current_time, const void* act = 0) override;

  unsigned int m_handle;
  unsigned int m_type;
  ACE_UINT64 m_key;  // (type, handle), see MessageManagerImpl::combineKey
  long m_timerId;
  void* m_parameter;
  unsigned int m_eventId;
  ACE_Time_Value m_expiry;
};

}  // namespace System
}  // namespace P2P

#endif
