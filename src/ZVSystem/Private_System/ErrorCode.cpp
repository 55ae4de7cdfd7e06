#include "Private_System/ErrorCode.h"

namespace P2P {
namespace System {

namespace {
// Lives as long as its thread; a thread's first read sees {0, 0}.
thread_local ErrorCode t_lastError;
}  // namespace

ErrorCode ErrorCode::getLastErrorCode() { return t_lastError; }

void ErrorCode::setLastErrorCode(ErrorCode& code) { t_lastError = code; }

void ErrorCode::setLastErrorCode(int type, int code) {
  ErrorCode e(type, code);
  t_lastError = e;
}

}  // namespace System
}  // namespace P2P
