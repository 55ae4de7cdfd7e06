#ifndef ZV_SWITCH_SESSIONKEYEDCRY_H
#define ZV_SWITCH_SESSIONKEYEDCRY_H

// The session-key store of encrypted sources: the symmetric key of every
// encrypted source by source uuid, a temporary RSA key pair of this node to
// which the root servers re-wrap keys, the root server's public key (from the
// security client) for RSA work, and encryption and decryption of data in the
// unit format:
//
//   per unit of U bytes: CRC-32 of the plain chunk (4 bytes little-endian),
//   then the chunk of at most U - h bytes, the 4 + n bytes encrypted as one
//   final message; h = 4 for RC4, 5 otherwise.
//
// Ownership: keys handed out are shared (SessionKeyPtr). The store keeps one
// hold per stored key; a deferred release or fini drops that hold, and a key
// dies when its last holder lets go, so a thread still decrypting with a key
// is never left with a destroyed one. Keys are destroyed through the
// security manager.
//
// Threads: any. The store's mutex (not recursive) guards the key tables, the
// pending-release set and the temporary key's export; RSA work with the RS
// key, the root-server requests and all data encryption run outside it.

#include <ace/Recursive_Thread_Mutex.h>
#include <ace/Thread_Mutex.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Private_Network/Proto_Addr.h"
#include "Private_Security/PKIKey.h"
#include "Private_Security/SessionKey.h"
#include "Private_Security/Signature.h"
#include "Private_System/P2P_Singleton.h"
#include "ZVSwitchExport.h"

class ACE_Message_Block;

namespace P2P {
namespace Switch {

// A session key shared by its users; the last one destroys it through the
// security manager. Null for "no key".
typedef std::shared_ptr<P2P::SecurityAPI::SessionKey> SessionKeyPtr;

// Length arithmetic of the unit format (unit: the source's piece step).
// The encrypted length of len plaintext bytes. 0 when unit leaves no room
// for data (unit <= h).
ZVSWITCH_EXPORT uint64_t convertOriginalLenToEncryLen_(uint64_t len, P2P::SecurityAPI::SessionKey::SESSIONKEYTYPE type,
                                                       unsigned int unit);
// The plaintext length carried by len encrypted bytes: 0 when the rest after
// whole units is 1 to 4 bytes; for Triple DES a short last unit's padding is
// counted, so the result is an upper bound (up to 7 bytes over). 0 for unit 0
// or unit <= h.
ZVSWITCH_EXPORT uint64_t convertEncryLenToOriginalLen_(uint64_t len, P2P::SecurityAPI::SessionKey::SESSIONKEYTYPE type,
                                                       unsigned int unit);
// The same bodies under the names the media layer and the seed files use.
ZVSWITCH_EXPORT uint64_t convertOriginalLenToEncryLen(uint64_t len, P2P::SecurityAPI::SessionKey::SESSIONKEYTYPE type,
                                                      unsigned int unit);
ZVSWITCH_EXPORT uint64_t convertEncryLenToOriginalLen(uint64_t len, P2P::SecurityAPI::SessionKey::SESSIONKEYTYPE type,
                                                      unsigned int unit);

class SessionKeyEDcry {
 public:
  typedef P2P::SecurityAPI::SessionKey::SESSIONKEYTYPE SESSIONKEYTYPE;
  typedef P2P::SecurityAPI::SessionKey::SESSIONKEYMODE SESSIONKEYMODE;
  typedef std::vector<P2P::Network::Proto_Addr> RSList;

  // Entries in the key tables at which a release destroys the pending keys.
  static const size_t RELEASE_THRESHOLD = 1024;
  // Bits of the temporary key pair.
  static const int TMP_KEY_BITS = 1024;

  SessionKeyEDcry();
  virtual ~SessionKeyEDcry();
  static SessionKeyEDcry* instance();

  // ---- lifetime (the switch controller's start-up and shut-down thread) ----

  // Starts the security client's RS-key requests (one getPKI round) and makes
  // the temporary key. 0; a missing temporary key is logged and leaves every
  // operation that needs it failing.
  int init();
  // Drops the store's hold on every stored key (both tables) and the
  // temporary key. The pending-release set stays.
  void fini();

  // ---- making and importing keys (nothing here is stored) ----

  // A new random key, RC4 when rc4, else Triple DES; mode CBC. Null after
  // "create session key failed \n".
  SessionKeyPtr createSessionKey(bool rc4);
  // A key wrapped for the temporary key, imported; null on failure.
  SessionKeyPtr createSessionKey(const char* blob, int length, SESSIONKEYTYPE type, SESSIONKEYMODE mode);
  // The stored key of uuid (a stored null too); without an entry a new
  // random RC4 key, not stored.
  SessionKeyPtr getSessionKeyIfNotCreate(const std::string& uuid);

  // ---- the uuid table ----

  // The stored key or null.
  SessionKeyPtr getDecrySessionFromLocal(const std::string& uuid);
  // Stores key under uuid unless uuid has an entry already, which stays (the
  // caller keeps its key). 1.
  int setuuidmap(std::string uuid, SessionKeyPtr key);
  // The entry's key when uuid has one; otherwise imports blob (wrapped for the
  // temporary key) and stores the result under uuid, also a null one. The
  // answer handler of the key request calls it (a network thread). *length
  // is the blob's length and is left as it is.
  SessionKeyPtr DecrySessionUsingPKI(const std::string& uuid, const char* blob, int* length, SESSIONKEYTYPE type,
                                     SESSIONKEYMODE mode);
  // Deferred release: uuid joins the pending set; once the tables hold
  // RELEASE_THRESHOLD entries or more, every pending uuid's entries go (both
  // tables) and the set empties.
  void releaseSessionKey(const std::string& uuid);

  // ---- RS key and temporary key ----

  // The RS key (owned by the security client) of the first server of list
  // (null: every known root server) that has it, asking the security client
  // to fetch it for each; no waiting. Null when none holds one.
  P2P::SecurityAPI::PKIKey* getPKI(RSList* list = nullptr);
  // Bits of the RS key (with waiting), -1 without one.
  int getRSPkiKeySize();
  // Exports the temporary key's public half into out (sized first). uuid is
  // not used. 0, or -1 ("cant get pki length,pkilen:%d" for a failed size query).
  int createTmpPKIandGetContent(const std::string& uuid, ACE_Message_Block& out);
  // key wrapped for rsa when not null, else for the RS key (with waiting)
  // when useRS, else for the temporary key. *length: room at out in, blob
  // length out. 0, or -1 after "dont have pki key" or "encry session error".
  int encrySessionKeyUsingPKI(P2P::SecurityAPI::SessionKey* key, char* out, int* length,
                              P2P::SecurityAPI::PKIKey* rsa, bool useRS);
  // RSA encryption (decryption) of in with the RS key (with waiting) when
  // useRS, else with the temporary key. *outLength: room in, produced length
  // out. Decryption first sets it to the key size in bytes: REQUIRES out has
  // room for the key size in bytes. The key's result, or -1 after "dont have
  // pki key".
  int encryDataUsingPKI(const char* in, int inLength, char* out, int* outLength, bool useRS);
  int decryptDataUsingPKI(const char* in, int inLength, char* out, int* outLength, bool useRS);
  // A SHA-1 signature checker bound to the RS key (with waiting), destroyed by
  // the caller through the security manager; null after "dont have pki key".
  P2P::SecurityAPI::Signature* CreateSignature();

  // ---- keys from the root servers ----

  // Sends one key request per root server of list (null: every known one),
  // carrying the wrapped key and the temporary public key, and returns what
  // the uuid table holds when the sends are done (usually null: the answer
  // arrives later and is stored by the answer handler). With queued and a
  // UDP firewall toward the list the requests go through the switch's queue
  // of commands sent over TCP. mode is not sent. Blocks for the sends only.
  SessionKeyPtr RequestRSDecrySessionKey(const std::string& uuid, const char* key, int length, SESSIONKEYTYPE type,
                                         SESSIONKEYMODE mode, RSList* list, bool queued);
  // The stored key of uuid (a stored null too); without an entry the
  // result of RequestRSDecrySessionKey with queued true.
  SessionKeyPtr getDecrySession(const std::string& uuid, const char* key, int length, SESSIONKEYTYPE type,
                                SESSIONKEYMODE mode, RSList* list = nullptr);
  // A key whose raw bytes are content, of type and mode CBC, kept per (uuid,
  // digest of content) apart from the uuid table: the same pair gives the
  // stored key, another content a key of its own. Null on failure (stored
  // too). The content itself is never kept.
  SessionKeyPtr setSessionKeyWithPasswordContent(const std::string& uuid, const char* content, int length,
                                                 SESSIONKEYTYPE type);

  // ---- data ----

  // One final encryption (decryption) of [in, in+inLength) into out; *outLength
  // is the room at out in and the produced length out. The cipher's result
  // (1), or -1 (also for a null key or too little room).
  int encryptdata(const char* in, int inLength, char* out, int* outLength, P2P::SecurityAPI::SessionKey* key);
  int decryptdata(const char* in, int inLength, char* out, int* outLength, P2P::SecurityAPI::SessionKey* key);
  // The same on in's readable bytes, written at out's write position with its
  // free space as room; on success out's write position advances.
  int encryptdata(ACE_Message_Block* in, ACE_Message_Block* out, P2P::SecurityAPI::SessionKey* key);
  int decryptdata(ACE_Message_Block* in, ACE_Message_Block* out, P2P::SecurityAPI::SessionKey* key);
  // Decrypts [in, in+inLength) in the unit format with units of unit bytes
  // and appends the plaintext to out (grown as needed). With crc each unit's
  // CRC-32 must match. 0; -1 for unit below the overhead, a unit decrypting
  // to 4 bytes or fewer or a CRC mismatch; the cipher's negative result. The
  // units decrypted before a failure stay appended.
  int getDecryDataIntoBuffer(const char* in, int inLength, ACE_Message_Block* out, P2P::SecurityAPI::SessionKey* key,
                             int unit, bool crc);

  // The unit overhead h of a key type.
  static int unitOverhead(SESSIONKEYTYPE type) { return type == P2P::SecurityAPI::SessionKey::KEY_RC4 ? 4 : 5; }

  // Entries of the uuid table and of the password table (tests, statistics).
  size_t keyCount();

  // Takes over a new key (null: no key); the last holder destroys it through
  // the security manager.
  static SessionKeyPtr share(P2P::SecurityAPI::SessionKey* key);
  // out = *list when list is not null, else every root server the network layer knows.
  static void rsListOf(RSList* list, RSList& out);

 private:
  typedef std::shared_ptr<P2P::SecurityAPI::PKIKey> PKIKeyPtr;
  typedef std::pair<std::string, std::string> PasswordId;

  // The RS key with waiting (no request is started); "get pki key failed \n" per miss.
  P2P::SecurityAPI::PKIKey* getpkifromhash(RSList* list);
  // The temporary key, held for the caller's use; null before init.
  PKIKeyPtr tmpKey();
  // The RS key (with waiting) when useRS, else the temporary key, which hold
  // keeps alive; null after "dont have pki key".
  P2P::SecurityAPI::PKIKey* rsaKeyFor(bool useRS, PKIKeyPtr& hold);
  // The block forms of encryptdata and decryptdata.
  int onBlocks(ACE_Message_Block* in, ACE_Message_Block* out, P2P::SecurityAPI::SessionKey* key, bool encrypting);
  // out = SHA-1 of content; false when no digest could be made.
  static bool contentDigest(const char* content, int length, std::string& out);

  SessionKeyEDcry(const SessionKeyEDcry&) = delete;
  SessionKeyEDcry& operator=(const SessionKeyEDcry&) = delete;

  ACE_Thread_Mutex m_mutex;
  PKIKeyPtr m_tmpKey;
  std::map<std::string, SessionKeyPtr> m_keys;
  std::map<PasswordId, SessionKeyPtr> m_passwordKeys;
  std::set<std::string> m_pendingRelease;
};

typedef P2P::System::P2P_Singleton<SessionKeyEDcry, ACE_Recursive_Thread_Mutex> SessionKeyEDcrySingleton;

}  // namespace Switch
}  // namespace P2P

#endif
