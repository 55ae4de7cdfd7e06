#ifndef ZV_SECURITY_SECURITYMANAGER_H
#define ZV_SECURITY_SECURITYMANAGER_H

#include <ace/config-lite.h>

#include "Private_Security/DigitalDigest.h"
#include "Private_Security/PKCS12File.h"
#include "Private_Security/PKIKey.h"
#include "Private_Security/SessionKey.h"
#include "Private_Security/Signature.h"

namespace P2P {
namespace SecurityAPI {

// The one place where security objects are made and destroyed. Every creator
// returns a new object owned by the caller until it is handed to the matching
// destroyer; destroyers accept null. Creators and destroyers may be called from
// any thread; init and fini only by the thread that starts and stops the application.
class SecurityManager {
 public:
  SecurityManager();
  ~SecurityManager();

  // The process-wide instance (a P2P_Singleton with a recursive thread mutex).
  static SecurityManager* instance();

  // Opens the process provider on the node's key container (kept under the
  // per-user config folder, or $ZV_KEY_DIR). 1, or -1 when no provider can be opened.
  int init();
  // Releases the process provider; objects made before keep working. 1.
  int fini();

  // A digest of the type; it takes the process provider at its first init.
  DigitalDigest* createDigitalDigest(HASHTYPE type);
  void destroyDigitalDigest(DigitalDigest* digest);

  // The container's exchange key pair, generated first when there is none
  // (2048 bits when bits is 2048, else 1024; an existing key is used as it is). Null on failure.
  PKIKey* createPKIKey(int bits);
  // A public key imported from a public key blob; null when the import fails (error 40).
  PKIKey* createPKIKey(const char* blob, int length);
  void destroyPKIKey(PKIKey* key);

  // A signature over key; with ownsKey the signature deletes key when destroyed.
  Signature* createSignature(HASHTYPE type, PKIKey* key, bool ownsKey);
  void destroySignature(Signature* signature);

  // A newly generated session key; null on failure.
  SessionKey* createSessionKey(SessionKey::SESSIONKEYTYPE type, SessionKey::SESSIONKEYMODE mode);
  // A session key unwrapped with keyPair's private key; null on failure.
  SessionKey* createSessionKey(const char* wrapped, unsigned length, SessionKey::SESSIONKEYTYPE type,
                               SessionKey::SESSIONKEYMODE mode, PKIKey* keyPair, const char* iv, int ivLength);
  // A session key derived from a password; null when keyPair is null or on failure.
  SessionKey* createSessionKey(const char* password, int length, PKIKey* keyPair, SessionKey::SESSIONKEYTYPE type,
                               SessionKey::SESSIONKEYMODE mode);
  void destroySessionKey(SessionKey* key);

  PKCS12File* createPKCS12();
  // Deletes the file object and the key it found.
  void destroyPKCS12(PKCS12File* file);

  // Digest of an open file from its current position to its end, read in 1 MiB
  // blocks; *outLength is the buffer size in, the digest length out. 1, or -1.
  int fileHash(ACE_HANDLE file, HASHTYPE type, char* out, unsigned* outLength);

  // Read size of fileHash.
  static const unsigned FILE_HASH_BLOCK = 1048576;

 private:
  SecurityManager(const SecurityManager&) = delete;
  SecurityManager& operator=(const SecurityManager&) = delete;
};

}  // namespace SecurityAPI
}  // namespace P2P

#endif
