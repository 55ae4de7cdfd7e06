#ifndef ZV_SECURITYCONTROLLER_SCCLIENT_H
#define ZV_SECURITYCONTROLLER_SCCLIENT_H

#include <ace/Message_Block.h>
#include <ace/Recursive_Thread_Mutex.h>
#include <ace/Time_Value.h>

#include <map>
#include <string>
#include <vector>

#include "Private_Network/Proto_Addr.h"
#include "Private_SecurityAPI_fwd.h"
#include "Private_System/P2P_Singleton.h"
#include "ZVSwitchExport.h"

namespace P2P {
namespace SecurityController {

// Every node's security client: the root servers' public keys and the
// tokens they issued. ini and fini on the start-up thread; the others on
// reactor and switch threads, under the recursive lock (never held while
// getPKI sleeps).
class SCClient {
 public:
  SCClient();
  ~SCClient();
  ZVSWITCH_EXPORT static SCClient* instance();

  // 1 when started; -1 on failure.
  ZVSWITCH_EXPORT int ini();
  ZVSWITCH_EXPORT int fini();
  // Keeps the token bytes for the RS list under its first RS. 1.
  int addToken(ACE_Message_Block* token, std::vector<P2P::Network::Proto_Addr>& rs,
               const P2P::Network::Proto_Addr& firstRS);
  // The token bytes kept under firstRS; empty when none.
  std::string getToken(const P2P::Network::Proto_Addr& firstRS);
  // True when no key is held for server; otherwise true only when the token
  // decodes and verifies against that key.
  bool verifyToken(ACE_Message_Block* token, std::vector<P2P::Network::Proto_Addr>& rs,
                   const P2P::Network::Proto_Addr& server, const P2P::Network::Proto_Addr& requester,
                   bool addressDiffers);
  // Creates server's key record when missing and starts fetching its key
  // when the record holds none. 1.
  int requestPKI(std::vector<P2P::Network::Proto_Addr>& addresses, const P2P::Network::Proto_Addr& server);
  // 0 and the key (owned by this client) when it has arrived; -1 without a
  // record (after one more look 1000 ms later when wait is not 0); the
  // record's state negated while it still waits.
  int getPKI(const P2P::Network::Proto_Addr& server, P2P::SecurityAPI::PKIKey*& key, int wait);

  // Key record states.
  enum { PKI_NONE = 0, PKI_ASKED = 1, PKI_HELD = 2 };

 private:
  struct Record {
    Record() : state(PKI_NONE), key(nullptr) {}
    int state;
    P2P::SecurityAPI::PKIKey* key;
    ACE_Time_Value stateTime;
    std::string token;
  };
  // REQUIRES: lock_ held.
  void fetchKey(const P2P::Network::Proto_Addr& server, Record& record);

  SCClient(const SCClient&) = delete;
  SCClient& operator=(const SCClient&) = delete;

  ACE_Recursive_Thread_Mutex lock_;
  // By the server's address text.
  std::map<std::string, Record> records_;
  bool inService_;
};

typedef P2P::System::P2P_Singleton<SCClient, ACE_Recursive_Thread_Mutex> SCClientSingleton;

}  // namespace SecurityController
}  // namespace P2P

#endif
