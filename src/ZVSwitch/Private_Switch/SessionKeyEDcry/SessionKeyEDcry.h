#ifndef ZV_SWITCH_SESSIONKEYEDCRY_H
#define ZV_SWITCH_SESSIONKEYEDCRY_H

#include <ace/Recursive_Thread_Mutex.h>

#include "Private_System/P2P_Singleton.h"

namespace P2P {
namespace Switch {

// The session-key store of encrypted sources. For now start and stop only;
// the switch controller's thread.
class SessionKeyEDcry {
 public:
  SessionKeyEDcry() {}
  virtual ~SessionKeyEDcry() {}
  static SessionKeyEDcry* instance();

  // 0.
  int init();
  void fini();

 private:
  SessionKeyEDcry(const SessionKeyEDcry&) = delete;
  SessionKeyEDcry& operator=(const SessionKeyEDcry&) = delete;
};

typedef P2P::System::P2P_Singleton<SessionKeyEDcry, ACE_Recursive_Thread_Mutex> SessionKeyEDcrySingleton;

}  // namespace Switch
}  // namespace P2P

#endif
