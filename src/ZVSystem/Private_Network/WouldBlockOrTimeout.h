#ifndef ZV_NETWORK_WOULDBLOCKORTIMEOUT_H
#define ZV_NETWORK_WOULDBLOCKORTIMEOUT_H

// A socket call that stopped because the socket had no room or no data yet
// (10035) or because its wait ran out (121): the transport tries again
// later; anything else is a failure. Plain functions; any thread.

#include "Private_System/ErrorCode.h"
#include "platform/SysError.h"

namespace P2P {
namespace Network {

// error: a Windows error number as the platform layer maps it.
inline bool isWouldBlockOrTimeout(int error) {
  return error == zv::platform::WSAEWOULDBLOCK_CODE || error == zv::platform::ERROR_SEM_TIMEOUT_CODE;
}

// Only an operating-system error (TYPE_ACE) is one.
inline bool isWouldBlockOrTimeout(const P2P::System::ErrorCode& e) {
  return e.getType() == P2P::System::ErrorCode::TYPE_ACE && isWouldBlockOrTimeout(e.getErrorCode());
}

}  // namespace Network
}  // namespace P2P

#endif
