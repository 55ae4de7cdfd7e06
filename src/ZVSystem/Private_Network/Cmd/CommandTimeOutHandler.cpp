#include "Private_Network/Cmd/CommandTimeOutHandler.h"

#include "Private_Network/Cmd/CommandManager.h"
#include "Private_System/ThreadRole.h"

namespace P2P {
namespace Network {

CommandTimeOutHandler::CommandTimeOutHandler(CommandManager* manager, uint32_t requestID, const Command* owner,
                                             long timerID)
    : m_manager(manager), m_requestID(requestID), m_owner(owner), m_timerID(timerID) {
  reference_counting_policy().value(ACE_Event_Handler::Reference_Counting_Policy::ENABLED);
}

CommandTimeOutHandler::~CommandTimeOutHandler() {}

int CommandTimeOutHandler::handle_timeout(const ACE_Time_Value& current_time, const void*) {
  // Only the command timer thread runs these.
  P2P::System::ThreadRole::mark(P2P::System::ThreadRole::ROLE_COMMAND_TIMER);
  return m_manager->timeOutCheck(*this, current_time);
}

int CommandTimeOutHandler::handle_close(ACE_HANDLE, ACE_Reactor_Mask) { return 0; }

}  // namespace Network
}  // namespace P2P
