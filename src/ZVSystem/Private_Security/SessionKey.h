#ifndef ZV_SECURITY_SESSIONKEY_H
#define ZV_SECURITY_SESSIONKEY_H

namespace P2P {
namespace SecurityAPI {

class PKIKey;

// A symmetric session key: Triple DES (ECB or CBC, PKCS#5 padding at the final
// block) or RC4. Operations of one object are serialised, so it may be shared
// between threads; a message runs from the first encrypt (or decrypt) to the
// call with final set, and the next call starts a new message.
class SessionKey {
 public:
  enum SESSIONKEYTYPE : int {
    KEY_3DES = 1,  // Triple DES, 64-bit blocks
    KEY_RC4 = 2    // RC4 stream cipher; the default
  };
  enum SESSIONKEYMODE : int {
    MODE_ECB = 1,  // Triple DES only
    MODE_CBC = 2   // Triple DES only; the default
  };

  virtual ~SessionKey();
  // Derives the key from password bytes (see SessionKey_CSP); keyPair must hold
  // a private key and stays the caller's. 1, or -1.
  virtual int initKey(const char* password, int length, PKIKey* keyPair, SESSIONKEYTYPE type,
                      SESSIONKEYMODE mode) = 0;
  // Unwraps a key wrapped for keyPair (a big-endian RSA ciphertext of the raw key
  // bytes, exactly as long as the modulus). An 8-byte iv sets a Triple DES key's
  // IV; another length is ignored. 1, or -1.
  virtual int initKey(const char* wrapped, unsigned length, SESSIONKEYTYPE type, SESSIONKEYMODE mode,
                      PKIKey* keyPair, const char* iv, int ivLength) = 0;
  virtual SESSIONKEYTYPE getKeyType() = 0;
  virtual SESSIONKEYMODE getKeyMode() = 0;
  // Key length in bits; 0 without a key.
  virtual int getKeySize() = 0;
  // Block length in bits; 0 for a stream cipher or without a key.
  virtual int getBlockSize() = 0;
  // out null: *length = modulus length of publicKey in bytes, 1. Else writes the
  // key wrapped for publicKey (*length: buffer size in, wrapped length out).
  virtual int getSessionKey(char* out, int* length, PKIKey* publicKey) = 0;
  // out null: *length = IV length, 1. Else copies the IV (*length: buffer size
  // in, IV length out). -1 without a key.
  virtual int getIV(char* out, int* length) = 0;
  // Copies in (null with final: no bytes) into buffer and encrypts it in place;
  // *length is the buffer size in and the data length out. Without final a
  // block cipher takes whole blocks only; final adds the padding.
  virtual int encrypt(bool isFinal, char* buffer, int* length, const char* in, int inLength) = 0;
  // Copies in into buffer and decrypts it in place; *length is the data length
  // out. REQUIRES: buffer has room for inLength bytes. final removes the padding.
  virtual int decrypt(bool isFinal, char* buffer, int* length, const char* in, int inLength) = 0;
};

}  // namespace SecurityAPI
}  // namespace P2P

#endif
