#ifndef ZV_SECURITYCONTROLLER_SCSERVER_H
#define ZV_SECURITYCONTROLLER_SCSERVER_H

#include <ace/Recursive_Thread_Mutex.h>

#include "Private_SecurityAPI_fwd.h"
#include "Private_System/P2P_Singleton.h"
#include "ZVSwitchExport.h"

namespace P2P {
namespace SecurityController {

// The root server's security server: holds the RS's key pair. ini and fini
// run on the start-up thread; getPKIKey from any thread.
class SCServer {
 public:
  SCServer();
  ~SCServer();
  ZVSWITCH_EXPORT static SCServer* instance();

  // 1 when started; -1 with the details logged.
  ZVSWITCH_EXPORT int ini(const wchar_t* text);
  ZVSWITCH_EXPORT int fini();
  // The key pair, owned by this object until fini; null when not started.
  P2P::SecurityAPI::PKIKey* getPKIKey();

 private:
  SCServer(const SCServer&) = delete;
  SCServer& operator=(const SCServer&) = delete;

  ACE_Recursive_Thread_Mutex lock_;
  P2P::SecurityAPI::PKIKey* key_;
};

typedef P2P::System::P2P_Singleton<SCServer, ACE_Recursive_Thread_Mutex> SCServerSingleton;

}  // namespace SecurityController
}  // namespace P2P

#endif
