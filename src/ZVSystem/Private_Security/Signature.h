#ifndef ZV_SECURITY_SIGNATURE_H
#define ZV_SECURITY_SIGNATURE_H

#include "Private_Security/DigitalDigest.h"

namespace P2P {
namespace SecurityAPI {

class PKIKey;

// An RSA PKCS#1 v1.5 signature over a digest of the data given to init/update.
// final signs (see Signature_CSP for the key used); verify checks a signature
// against the digest so far. lenForDigest is the signature length.
class Signature : public DigitalDigest {
 public:
  // With ownsKey the signature deletes key when it is destroyed.
  Signature(HASHTYPE type, PKIKey* key, bool ownsKey);
  ~Signature() override;

  HASHTYPE type() override;
  // 1 when signature matches the digest so far under the key, else -1.
  virtual int verify(const char* signature, unsigned length) = 0;
  virtual PKIKey* getKey();

 protected:
  HASHTYPE m_type;
  PKIKey* m_key;
  bool m_ownsKey;

 private:
  Signature(const Signature&) = delete;
  Signature& operator=(const Signature&) = delete;
};

}  // namespace SecurityAPI
}  // namespace P2P

#endif
