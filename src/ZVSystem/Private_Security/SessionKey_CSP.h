#ifndef ZV_SECURITY_SESSIONKEY_CSP_H
#define ZV_SECURITY_SESSIONKEY_CSP_H

#include <ace/Recursive_Thread_Mutex.h>

#include "Private_Security/CryptProvider.h"
#include "Private_Security/DigitalDigest.h"
#include "Private_Security/SessionKey.h"

namespace P2P {
namespace SecurityAPI {
namespace CSP {

typedef zv::platform::crypto::Cipher* CipherHandle;

// A session key on a provider. Triple DES keys are 192 bits; RC4 keys are 128
// bits when generated or derived (an unwrapped RC4 key keeps its length, 40-128
// bits). The IV starts at zero. Every operation holds the object's mutex.
class SessionKey_CSP : public SessionKey, public CryptProvider {
 public:
  SessionKey_CSP();
  ~SessionKey_CSP() override;

  // Password form: derives the key bytes from the password with deriveKeyAndIV
  // (SHA-1, no salt, count 2; 192 bits for Triple DES, 128 for RC4), encrypts
  // them with keyPair and unwraps that as the wrapped form does, with no IV.
  int initKey(const char* password, int length, PKIKey* keyPair, SESSIONKEYTYPE type,
              SESSIONKEYMODE mode) override;
  // Wrapped form: type 1 needs mode 1 or 2; type 2 is RC4; keyPair must be a
  // PKIKey_CSP holding a private key. An earlier key is replaced on success only.
  int initKey(const char* wrapped, unsigned length, SESSIONKEYTYPE type, SESSIONKEYMODE mode, PKIKey* keyPair,
              const char* iv, int ivLength) override;
  SESSIONKEYTYPE getKeyType() override;
  SESSIONKEYMODE getKeyMode() override;
  int getKeySize() override;
  int getBlockSize() override;
  int getSessionKey(char* out, int* length, PKIKey* publicKey) override;
  int getIV(char* out, int* length) override;
  int encrypt(bool isFinal, char* buffer, int* length, const char* in, int inLength) override;
  int decrypt(bool isFinal, char* buffer, int* length, const char* in, int inLength) override;

  // A newly generated key on the process provider: type 1 Triple DES (mode 1 or 2,
  // else null), type 2 RC4 of 128 bits, another type RC4 of the default 128 bits
  // (the type is kept as given). New object owned by the caller; null on failure.
  static SessionKey_CSP* createSessionKey(SESSIONKEYTYPE type, SESSIONKEYMODE mode);

  // OpenSSL's EVP_BytesToKey: D1 = H^count(data || salt), Di = H^count(D(i-1) ||
  // data || salt); the bytes of D1, D2, ... fill keyOut (keyBits / 8 bytes), then
  // ivOut (ivLength bytes). salt is 8 bytes or null. Key length in bytes, or -1.
  static int deriveKeyAndIV(int keyBits, int ivLength, HASHTYPE hashType, const unsigned char* salt,
                            const unsigned char* data, int dataLength, int count, unsigned char* keyOut,
                            unsigned char* ivOut);

 private:
  int generate(SESSIONKEYTYPE type, SESSIONKEYMODE mode);

  ACE_Recursive_Thread_Mutex m_mutex;
  SESSIONKEYTYPE m_keyType;
  SESSIONKEYMODE m_keyMode;
  int m_keySize;
  CipherHandle m_key;
};

}  // namespace CSP
}  // namespace SecurityAPI
}  // namespace P2P

#endif
