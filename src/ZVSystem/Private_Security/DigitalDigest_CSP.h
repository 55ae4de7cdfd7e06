#ifndef ZV_SECURITY_DIGITALDIGEST_CSP_H
#define ZV_SECURITY_DIGITALDIGEST_CSP_H

#include "Private_Security/CryptProvider.h"
#include "Private_Security/DigitalDigest.h"

namespace P2P {
namespace SecurityAPI {
namespace CSP {

typedef zv::platform::crypto::Hash* HashHandle;

// A SHA-1 or MD5 digest on a provider: the one set with setProvider, else the
// process provider taken at the first init (init fails while it is closed).
// No lock: one thread at a time.
class DigitalDigest_CSP : public DigitalDigest, public CryptProvider {
 public:
  explicit DigitalDigest_CSP(HASHTYPE type);
  ~DigitalDigest_CSP() override;

  int init() override;
  int update(const char* data, unsigned length) override;
  int final(char* out, unsigned* length) override;
  int lenForDigest() override;
  HASHTYPE type() override;

  // The digest handle (null before the first init); owned by this object.
  HashHandle getHashHandle();
  // True between init and final.
  bool inProgress() const { return m_inProgress; }

 private:
  HashHandle m_hash;
  HASHTYPE m_type;
  unsigned m_algId;  // provider algorithm id; 0 for an unknown type
  bool m_inProgress;
};

}  // namespace CSP
}  // namespace SecurityAPI
}  // namespace P2P

#endif
