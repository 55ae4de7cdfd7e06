/*
 * Computes a SHA-1 or MD5 digest in steps: init creates the hash, update feeds it and final writes
 * the result. m_inProgress enforces that order, so update and final return -1 unless an init has
 * succeeded since the last completed final.
 */
#include "Private_Security/DigitalDigest_CSP.h"

namespace crypto = zv::platform::crypto;

namespace P2P {
namespace SecurityAPI {
namespace CSP {

namespace {
const unsigned ALG_SHA1 = 0x8004;
const unsigned ALG_MD5 = 0x8003;
}  // namespace

// An unknown type is accepted here but gets id 0, which init refuses and lenForDigest answers with
// -1.
DigitalDigest_CSP::DigitalDigest_CSP(HASHTYPE type)
    : m_hash(nullptr),
      m_type(type),
      m_algId(type == HASH_SHA1 ? ALG_SHA1 : (type == HASH_MD5 ? ALG_MD5 : 0)),
      m_inProgress(false) {}

DigitalDigest_CSP::~DigitalDigest_CSP() { crypto::hashDestroy(m_hash); }

int DigitalDigest_CSP::init() {
  if (m_algId == 0) return -1;
  initProvider();
  if (m_provider == nullptr) return -1;
  crypto::hashDestroy(m_hash);
  m_hash = crypto::hashCreate(m_algId == ALG_MD5 ? crypto::kMd5 : crypto::kSha1);
  m_inProgress = m_hash != nullptr;
  return m_inProgress ? 1 : -1;
}

int DigitalDigest_CSP::update(const char* data, unsigned length) {
  if (!m_inProgress) return -1;
  return crypto::hashUpdate(m_hash, data, length) ? 1 : -1;
}

int DigitalDigest_CSP::final(char* out, unsigned* length) {
  if (!m_inProgress || out == nullptr || length == nullptr) return -1;
  size_t written = 0;
  // On failure the digest still counts as running and *length is unchanged. After success m_hash
  // is kept until the next init or the destructor, so getHashHandle still returns it.
  if (!crypto::hashValue(m_hash, reinterpret_cast<unsigned char*>(out), *length, &written)) return -1;
  *length = static_cast<unsigned>(written);
  m_inProgress = false;
  return 1;
}

int DigitalDigest_CSP::lenForDigest() {
  if (m_algId == ALG_SHA1) return 20;
  if (m_algId == ALG_MD5) return 16;
  return -1;
}

HASHTYPE DigitalDigest_CSP::type() { return m_type; }

HashHandle DigitalDigest_CSP::getHashHandle() { return m_hash; }

}  // namespace CSP
}  // namespace SecurityAPI
}  // namespace P2P
