/*
 * Tells the log callback that a thread has ended, then clears the pointer so a repeated apply does
 * nothing.
 */
#include "Private_Util/LogThreadExit.h"

#include "Private_Util/LogCallback.h"

namespace P2P {
namespace Util {

LogThreadExit::LogThreadExit(LogCallback* callback) : m_callback(callback) {}

LogThreadExit::~LogThreadExit() {}

void LogThreadExit::apply() {
  if (m_callback != nullptr) LogCallback::threadEnded(m_callback);
  m_callback = nullptr;
}

}  // namespace Util
}  // namespace P2P
