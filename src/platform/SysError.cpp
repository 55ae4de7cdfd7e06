/*
 * Translates errno values through a single switch; lastSystemError applies it to the current
 * errno, so call it before anything else can change errno.
 */
#include "platform/SysError.h"

#include <cerrno>

namespace zv {
namespace platform {

int toWindowsError(int err) {
  switch (err) {
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    // Compiled only when the values differ, since duplicate case labels are an error.
    case EWOULDBLOCK:
#endif
      return WSAEWOULDBLOCK_CODE;
    case ECONNABORTED:
      return WSAECONNABORTED_CODE;
    case ECONNRESET:
    case EPIPE:
      return WSAECONNRESET_CODE;
    case EBADF:
    case ENOTSOCK:
      return WSAENOTSOCK_CODE;
    case ETIMEDOUT:
      return WSAETIMEDOUT_CODE;
    case ECONNREFUSED:
      return WSAECONNREFUSED_CODE;
    case ETIME:
      return ERROR_SEM_TIMEOUT_CODE;
    default:
      return err;
  }
}

int lastSystemError() { return toWindowsError(errno); }

}  // namespace platform
}  // namespace zv
