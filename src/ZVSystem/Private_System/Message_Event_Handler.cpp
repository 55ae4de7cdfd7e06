/*
 * Starts a delayed message's record blank, with timer id -1, which no scheduled ACE timer has.
 */
#include "Private_System/Message_Event_Handler.h"

namespace P2P {
namespace System {

Message_Event_Handler::Message_Event_Handler()
    : m_handle(0), m_type(0), m_key(0), m_timerId(-1), m_parameter(nullptr), m_eventId(0) {}

int Message_Event_Handler::handle_timeout(const ACE_Time_Value&, const void*) { return 0; }

}  // namespace System
}  // namespace P2P
