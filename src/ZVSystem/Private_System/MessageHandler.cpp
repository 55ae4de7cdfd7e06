#include "Private_System/MessageHandler.h"

namespace P2P {
namespace System {

MessageHandler::MessageHandler() : m_msgHandle(0), m_waitingDeregister(false), m_runningCount(0) {}

MessageHandler::MessageHandler(const MessageHandler& other)
    : m_msgHandle(other.m_msgHandle),
      m_waitingDeregister(other.m_waitingDeregister.load()),
      m_runningCount(other.m_runningCount.load()) {}

MessageHandler& MessageHandler::operator=(const MessageHandler& other) {
  m_msgHandle = other.m_msgHandle;
  m_waitingDeregister = other.m_waitingDeregister.load();
  m_runningCount = other.m_runningCount.load();
  return *this;
}

}  // namespace System
}  // namespace P2P
