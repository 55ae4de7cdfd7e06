#ifndef ZV_SECURITY_PKIKEY_H
#define ZV_SECURITY_PKIKEY_H

namespace P2P {
namespace SecurityAPI {

// An RSA public key or key pair. Byte strings in and out are big-endian; the
// public key blob is the DER of a PKCS#1 RSAPublicKey. Operations of one object
// are serialised, so it may be shared between threads.
class PKIKey {
 public:
  enum KEYTYPE : int {
    KEY_PUBLIC = 0,  // public key only (imported)
    KEY_PAIR = 1     // with its private key (container or PKCS#12 key)
  };

  virtual ~PKIKey();
  // Imports a public key blob. 1; -1 when a key is held already (no error set)
  // or with error 40 when the blob cannot be decoded.
  virtual int initKey(const char* blob, int length) = 0;
  virtual KEYTYPE getKeyType() = 0;
  // Modulus length in bits; -1 without a key.
  virtual int getKeySize() = 0;
  // out null: *length = blob length, 1. Else copies the blob into out (*length is
  // the buffer size and is not written); error 50 when too short, 60 without a blob.
  virtual int getRSAPublicKey(char* out, int* length) = 0;
  // RSA PKCS#1 v1.5 encryption with the public key; outLength is the buffer size
  // in, the ciphertext length (the modulus length) out. Error 20 on failure.
  virtual int encrypt(const char* in, int length, char* out, int& outLength) = 0;
  // Decryption with the private key; outLength as for encrypt. Input longer than
  // the modulus or the buffer is refused. Error 30 on failure.
  virtual int decrypt(const char* in, int length, char* out, int& outLength) = 0;
};

}  // namespace SecurityAPI
}  // namespace P2P

#endif
