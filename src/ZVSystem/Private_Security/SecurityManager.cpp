/*
 * Makes and deletes the security objects, hiding the CSP classes behind their abstract interfaces.
 * init opens the shared provider that digests and keys pick up later, so it has to run before
 * objects that depend on it are put to use. Creators that must also load or derive a key delete
 * the half-made object on failure and return null. fileHash runs a complete digest over an open
 * file.
 */
#include "Private_Security/SecurityManager.h"

#include <ace/OS_NS_unistd.h>

#include <cerrno>
#include <memory>

#include "Private_Security/CryptProvider.h"
#include "Private_Security/DigitalDigest_CSP.h"
#include "Private_Security/PKCS12File_CSP.h"
#include "Private_Security/PKIKey_CSP.h"
#include "Private_Security/SessionKey_CSP.h"
#include "Private_Security/Signature_CSP.h"
#include "Private_System/P2P_Singleton.h"

namespace P2P {
namespace SecurityAPI {

SecurityManager::SecurityManager() {}

SecurityManager::~SecurityManager() {}

SecurityManager* SecurityManager::instance() {
  return System::P2P_Singleton<SecurityManager, ACE_Recursive_Thread_Mutex>::getInstance();
}

int SecurityManager::init() { return CSP::initCSP(); }

int SecurityManager::fini() {
  CSP::finiCSP();
  return 1;
}

// An unknown type still gives an object here; the failure shows when its init returns -1.
DigitalDigest* SecurityManager::createDigitalDigest(HASHTYPE type) { return new CSP::DigitalDigest_CSP(type); }

void SecurityManager::destroyDigitalDigest(DigitalDigest* digest) { delete digest; }

PKIKey* SecurityManager::createPKIKey(int bits) { return CSP::PKIKey_CSP::createPKIKey(bits); }

PKIKey* SecurityManager::createPKIKey(const char* blob, int length) {
  CSP::PKIKey_CSP* key = new CSP::PKIKey_CSP;
  // initKey returns 1 only when the key was taken; any other result deletes the object, so the
  // caller never gets one without a key.
  if (key->initKey(blob, length) == 1) return key;
  delete key;
  return nullptr;
}

void SecurityManager::destroyPKIKey(PKIKey* key) { delete key; }

Signature* SecurityManager::createSignature(HASHTYPE type, PKIKey* key, bool ownsKey) {
  return new CSP::Signature_CSP(type, key, ownsKey);
}

void SecurityManager::destroySignature(Signature* signature) { delete signature; }

SessionKey* SecurityManager::createSessionKey(SessionKey::SESSIONKEYTYPE type, SessionKey::SESSIONKEYMODE mode) {
  return CSP::SessionKey_CSP::createSessionKey(type, mode);
}

SessionKey* SecurityManager::createSessionKey(const char* wrapped, unsigned length, SessionKey::SESSIONKEYTYPE type,
                                              SessionKey::SESSIONKEYMODE mode, PKIKey* keyPair, const char* iv,
                                              int ivLength) {
  CSP::SessionKey_CSP* key = new CSP::SessionKey_CSP;
  if (key->initKey(wrapped, length, type, mode, keyPair, iv, ivLength) == 1) return key;
  delete key;
  return nullptr;
}

SessionKey* SecurityManager::createSessionKey(const char* password, int length, PKIKey* keyPair,
                                              SessionKey::SESSIONKEYTYPE type, SessionKey::SESSIONKEYMODE mode) {
  // Tested before anything is allocated, so there is nothing to delete on this path.
  if (keyPair == nullptr) return nullptr;
  CSP::SessionKey_CSP* key = new CSP::SessionKey_CSP;
  if (key->initKey(password, length, keyPair, type, mode) == 1) return key;
  delete key;
  return nullptr;
}

void SecurityManager::destroySessionKey(SessionKey* key) { delete key; }

PKCS12File* SecurityManager::createPKCS12() { return new CSP::PKCS12File_CSP; }

void SecurityManager::destroyPKCS12(PKCS12File* file) { delete file; }

int SecurityManager::fileHash(ACE_HANDLE file, HASHTYPE type, char* out, unsigned* outLength) {
  // The unique_ptr deletes the digest on every return path, which is all that destroyDigitalDigest
  // would do.
  std::unique_ptr<DigitalDigest> digest(createDigitalDigest(type));
  if (!digest || digest->init() != 1) return -1;
  std::unique_ptr<char[]> block(new char[FILE_HASH_BLOCK]);
  for (;;) {
    ssize_t n = ACE_OS::read(file, block.get(), FILE_HASH_BLOCK);
    // A read interrupted by a signal is repeated; it has delivered no data, so the digest is
    // unaffected.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    // A read of 0 bytes means end of file. Short reads are fine, as only n bytes are added: 2.5
    // MiB may arrive as 1048576, 1048576 and 524288 bytes, then 0. An empty file goes straight to
    // final and gives the digest of no data.
    if (n == 0) break;
    if (digest->update(block.get(), static_cast<unsigned>(n)) != 1) return -1;
  }
  // A buffer too short for the digest is noticed only here, after the whole file was read. The
  // file stays open, positioned at its end.
  return digest->final(out, outLength);
}

}  // namespace SecurityAPI
}  // namespace P2P
