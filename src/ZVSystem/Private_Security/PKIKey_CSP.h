#ifndef ZV_SECURITY_PKIKEY_CSP_H
#define ZV_SECURITY_PKIKEY_CSP_H

#include <ace/Recursive_Thread_Mutex.h>

#include <vector>

#include "Private_Security/CryptProvider.h"
#include "Private_Security/PKIKey.h"

namespace P2P {
namespace SecurityAPI {
namespace CSP {

typedef zv::platform::crypto::Key* KeyHandle;

// An RSA key on a provider: the container's exchange key pair, an imported
// public key, or a PKCS#12 key pair. It takes a key once. Every operation holds
// the object's mutex, so one object may be shared between threads.
class PKIKey_CSP : public PKIKey, public CryptProvider {
 public:
  PKIKey_CSP();
  ~PKIKey_CSP() override;

  int initKey(const char* blob, int length) override;
  KEYTYPE getKeyType() override;
  int getKeySize() override;
  int getRSAPublicKey(char* out, int* length) override;
  int encrypt(const char* in, int length, char* out, int& outLength) override;
  int decrypt(const char* in, int length, char* out, int& outLength) override;

  // The key handle (null without a key); the reference stays with this object.
  KeyHandle getKeyHandle();

  // The process container's exchange key pair, generated first when the container
  // has none (2048 bits when bits is 2048, else 1024). New object owned by the
  // caller; null when the process provider is closed or the key cannot be had.
  static PKIKey_CSP* createPKIKey(int bits);

  // Takes a key pair with the provider that holds it (references added): how a
  // PKCS#12 key is set. -1 with error 40 when a key or a provider is held already.
  int setKeyPair(ProviderHandle provider, KeyHandle key);

 private:
  int exportPublicKey();

  ACE_Recursive_Thread_Mutex m_mutex;
  KeyHandle m_key;
  KEYTYPE m_keyType;
  std::vector<unsigned char> m_publicKeyBlob;
};

}  // namespace CSP
}  // namespace SecurityAPI
}  // namespace P2P

#endif
