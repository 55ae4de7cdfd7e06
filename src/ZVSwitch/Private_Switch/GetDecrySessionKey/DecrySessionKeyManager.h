#ifndef ZV_SWITCH_DECRYSESSIONKEYMANAGER_H
#define ZV_SWITCH_DECRYSESSIONKEYMANAGER_H

// A host's waiting request for a source's session key: the wrapped key goes
// to the root servers with the public half of a key pair the manager makes
// for the request, the answered key is opened with that pair and stored in
// the session-key store under the uuid.
//
// Ownership: the wrapped-key block stays the caller's and must live while
// RequestRSDecrySessionKey runs. Copies share that block and copy the rest.
//
// Threads: one caller at a time per object; RequestRSDecrySessionKey blocks
// its thread for up to WAIT_MS, so never call it on a reactor, message-loop
// or timer thread.

#include <string>
#include <vector>

#include "Private_Network/Proto_Addr.h"
#include "Private_Security/SessionKey.h"
#include "ZVSwitchExport.h"

class ACE_Message_Block;

namespace P2P {
namespace Switch {

class ZVSWITCH_EXPORT DecrySessionKeyManager {
 public:
  typedef P2P::SecurityAPI::SessionKey::SESSIONKEYTYPE SESSIONKEYTYPE;
  typedef P2P::SecurityAPI::SessionKey::SESSIONKEYMODE SESSIONKEYMODE;

  // Longest wait for an answer, and the poll step, in ms of the core's clock.
  static const int WAIT_MS = 15000;
  static const int POLL_MS = 5;

  // queued: the request may go through the switch's queue of commands sent
  // over TCP, and then nothing is waited for.
  DecrySessionKeyManager();
  explicit DecrySessionKeyManager(bool queued);
  DecrySessionKeyManager(const DecrySessionKeyManager& other);
  DecrySessionKeyManager& operator=(const DecrySessionKeyManager& other);
  ~DecrySessionKeyManager();

  void setUUID(const std::string& uuid);
  void SetSessionType(SESSIONKEYTYPE type);
  void SetSessionMode(SESSIONKEYMODE mode);
  // The session key wrapped for the root servers' key (not owned).
  void SetSessionEncryByClientKey(ACE_Message_Block* key);
  ACE_Message_Block* GetSessionEncryByServerKey();

  // Asks the root servers of list (null: every known one), one after the
  // other until one takes the request, and waits for the answer. 0 when the
  // key was obtained and stored; 1 when no usable answer came (nothing
  // waited for, every request ended otherwise, or WAIT_MS passed); -1 on a
  // failure before or while sending.
  int RequestRSDecrySessionKey(std::vector<P2P::Network::Proto_Addr>* list = nullptr);

 private:
  SESSIONKEYMODE m_mode;
  SESSIONKEYTYPE m_type;
  bool m_queued;
  ACE_Message_Block* m_sessionKeyByClient;
  // The exported public half of the request's key pair, while a request runs.
  std::vector<char> m_pkiContent;
  int m_pkiLength;
  std::string m_uuid;
};

}  // namespace Switch
}  // namespace P2P

#endif
