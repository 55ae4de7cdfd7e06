/*
 * Keeps a signature's digest type and key, and deletes the key on destruction only if ownsKey was
 * set.
 */
#include "Private_Security/Signature.h"

#include "Private_Security/PKIKey.h"

namespace P2P {
namespace SecurityAPI {

Signature::Signature(HASHTYPE type, PKIKey* key, bool ownsKey) : m_type(type), m_key(key), m_ownsKey(ownsKey) {}

Signature::~Signature() {
  if (m_ownsKey) delete m_key;
}

HASHTYPE Signature::type() { return m_type; }

PKIKey* Signature::getKey() { return m_key; }

}  // namespace SecurityAPI
}  // namespace P2P
