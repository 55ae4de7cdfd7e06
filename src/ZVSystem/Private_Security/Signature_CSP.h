#ifndef ZV_SECURITY_SIGNATURE_CSP_H
#define ZV_SECURITY_SIGNATURE_CSP_H

#include <ace/Recursive_Thread_Mutex.h>

#include "Private_Security/Signature.h"

namespace P2P {
namespace SecurityAPI {
namespace CSP {

class DigitalDigest_CSP;

// A signature over a PKIKey_CSP. The digest runs on the key's provider; final
// signs with that provider's exchange key pair (the container key for keys on the
// process provider, the file's key for a PKCS#12 key); verify uses the key itself.
// final and verify read the digest so far and leave it running.
// Every operation holds the object's mutex.
class Signature_CSP : public Signature {
 public:
  Signature_CSP(HASHTYPE type, PKIKey* key, bool ownsKey);
  ~Signature_CSP() override;

  // Creates the digest at first use; -1 without a usable key.
  int init() override;
  int update(const char* data, unsigned length) override;
  // *length: buffer size in, signature length out; -1 when shorter than the signature.
  int final(char* out, unsigned* length) override;
  // The key's modulus length in bytes; -1 without a key.
  int lenForDigest() override;
  int verify(const char* signature, unsigned length) override;

 private:
  ACE_Recursive_Thread_Mutex m_mutex;
  DigitalDigest_CSP* m_digest;
};

}  // namespace CSP
}  // namespace SecurityAPI
}  // namespace P2P

#endif
