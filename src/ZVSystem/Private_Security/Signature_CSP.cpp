/*
 * Signs and verifies RSA signatures over data fed in piece by piece. init creates the digest on
 * the key's provider, update feeds it, and final or verify reads its current value and passes that
 * to the RSA call. init must therefore succeed before the others, which return -1 without a
 * running digest; lenForDigest needs only the key.
 */
#include "Private_Security/Signature_CSP.h"

#include <ace/Guard_T.h>

#include "Private_Security/DigitalDigest_CSP.h"
#include "Private_Security/PKIKey_CSP.h"

namespace crypto = zv::platform::crypto;

namespace P2P {
namespace SecurityAPI {
namespace CSP {

namespace {

typedef ACE_Guard<ACE_Recursive_Thread_Mutex> Guard;

// The digest so far, read without ending it.
bool digestSoFar(DigitalDigest_CSP* digest, unsigned char* out, size_t* length) {
  // The null test matters to verify, which passes m_digest on without checking it.
  if (digest == nullptr || !digest->inProgress()) return false;
  return crypto::hashValue(digest->getHashHandle(), out, 20, length);
}

// Any type but HASH_MD5 counts as SHA-1.
crypto::HashAlg algOf(HASHTYPE type) { return type == HASH_MD5 ? crypto::kMd5 : crypto::kSha1; }

}  // namespace

Signature_CSP::Signature_CSP(HASHTYPE type, PKIKey* key, bool ownsKey)
    : Signature(type, key, ownsKey), m_digest(nullptr) {}

// Runs before the base destructor, so the digest is gone before an owned key is deleted.
Signature_CSP::~Signature_CSP() { delete m_digest; }

int Signature_CSP::init() {
  Guard guard(m_mutex);
  PKIKey_CSP* key = dynamic_cast<PKIKey_CSP*>(m_key);
  if (key == nullptr || key->getCryptProvider() == nullptr) return -1;
  // Later calls reuse the object. The provider is set before the first init, so that the hash
  // starts on it.
  if (m_digest == nullptr) {
    m_digest = new DigitalDigest_CSP(m_type);
    m_digest->setProvider(key->getCryptProvider());
  }
  return m_digest->init();
}

int Signature_CSP::update(const char* data, unsigned length) {
  Guard guard(m_mutex);
  if (m_digest == nullptr) return -1;
  return m_digest->update(data, length);
}

int Signature_CSP::final(char* out, unsigned* length) {
  Guard guard(m_mutex);
  if (m_digest == nullptr || out == nullptr || length == nullptr) return -1;
  unsigned char digest[20];
  size_t digestLength = 0;
  if (!digestSoFar(m_digest, digest, &digestLength)) return -1;
  crypto::Key* signer = crypto::getExchangeKey(m_digest->getCryptProvider(), nullptr);
  if (signer == nullptr) return -1;
  // Measured on the key that signs: 2048 bits need 2055 / 8 = 256 bytes.
  size_t needed = static_cast<size_t>(crypto::keyBits(signer) + 7) / 8;
  size_t written = 0;
  bool ok = needed > 0 && *length >= needed &&
            crypto::rsaSign(signer, algOf(m_type), digest, digestLength, reinterpret_cast<unsigned char*>(out), *length,
                            &written);
  // Released before the result is tested, so the failure path frees it too.
  crypto::keyRelease(signer);
  if (!ok) return -1;
  *length = static_cast<unsigned>(written);
  return 1;
}

int Signature_CSP::lenForDigest() {
  Guard guard(m_mutex);
  if (m_key == nullptr) return -1;
  int bits = m_key->getKeySize();
  return bits > 0 ? (bits + 7) / 8 : -1;
}

int Signature_CSP::verify(const char* signature, unsigned length) {
  Guard guard(m_mutex);
  PKIKey_CSP* key = dynamic_cast<PKIKey_CSP*>(m_key);
  // Bad arguments, a missing digest and a mismatch all give -1; callers cannot tell them apart.
  if (key == nullptr || signature == nullptr || length == 0) return -1;
  unsigned char digest[20];
  size_t digestLength = 0;
  if (!digestSoFar(m_digest, digest, &digestLength)) return -1;
  return crypto::rsaVerify(key->getKeyHandle(), algOf(m_type), digest, digestLength,
                           reinterpret_cast<const unsigned char*>(signature), length)
             ? 1
             : -1;
}

}  // namespace CSP
}  // namespace SecurityAPI
}  // namespace P2P
