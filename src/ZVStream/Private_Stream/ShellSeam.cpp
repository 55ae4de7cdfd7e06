#include "Private_Stream/ShellSeam.h"

#include <ace/Guard_T.h>
#include <ace/Thread_Mutex.h>

namespace P2P {
namespace P2PStream {
namespace testing {

namespace {

struct Planned {
  bool armed = false;
  int skip = 0;
  P2P::System::ErrorCode error;
};

ACE_Thread_Mutex& seamLock() {
  static ACE_Thread_Mutex lock;
  return lock;
}

Planned* plans() {
  static Planned table[SHELL_CALL_COUNT];
  return table;
}

}  // namespace

void failShellCall(ShellCall call, const P2P::System::ErrorCode& error, int skip) {
  ACE_Guard<ACE_Thread_Mutex> guard(seamLock());
  Planned& plan = plans()[call];
  plan.armed = true;
  plan.skip = skip;
  plan.error = error;
}

void clearShellFailures() {
  ACE_Guard<ACE_Thread_Mutex> guard(seamLock());
  for (int i = 0; i < SHELL_CALL_COUNT; ++i) plans()[i] = Planned();
}

bool shellCallFails(ShellCall call) {
  P2P::System::ErrorCode error;
  {
    ACE_Guard<ACE_Thread_Mutex> guard(seamLock());
    Planned& plan = plans()[call];
    if (!plan.armed) return false;
    if (plan.skip > 0) {
      --plan.skip;
      return false;
    }
    plan.armed = false;
    error = plan.error;
  }
  P2P::System::ErrorCode::setLastErrorCode(error);
  return true;
}

}  // namespace testing
}  // namespace P2PStream
}  // namespace P2P
