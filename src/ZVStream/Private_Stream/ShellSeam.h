#ifndef ZV_STREAM_SHELLSEAM_H
#define ZV_STREAM_SHELLSEAM_H

#include "Private_System/ErrorCode.h"

namespace P2P {
namespace P2PStream {
namespace testing {

// The start and stop calls of the media layer's singletons, so a test can
// make one of them fail.
enum ShellCall {
  MEDIA_SERVICE_INI,
  MEDIA_SERVICE_FINI,
  PORTAL_STARTOR_INIT,
  PORTAL_STARTOR_FINI,
  CHANNEL_SWITCH_INIT,
  CHANNEL_SWITCH_FINI,
  DISPATCHOR_STOPER_INIT,
  DISPATCHOR_STOPER_FINI,
  SHELL_CALL_COUNT
};

// After `skip` more calls of call, the next one fails once with -1 and
// error as the calling thread's last error. Any thread.
void failShellCall(ShellCall call, const P2P::System::ErrorCode& error, int skip = 0);
void clearShellFailures();
// Asked by the call itself first: true when this call is to fail (the last
// error is then set).
bool shellCallFails(ShellCall call);

}  // namespace testing
}  // namespace P2PStream
}  // namespace P2P

#endif
