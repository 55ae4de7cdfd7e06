// A peer's public key blob through PKIKey::initKey, then the operations a peer's key meets.
#include <cstdint>
#include <cstdlib>

#include "Private_Security/SecurityManager.h"

using namespace P2P::SecurityAPI;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // No container on disk: the provider falls back to a context of this run only.
  setenv("ZV_KEY_DIR", "/proc/zv-fuzz-no-such-folder", 1);
  return SecurityManager::instance()->init() == 1 ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SecurityManager* mgr = SecurityManager::instance();
  PKIKey* key = mgr->createPKIKey(reinterpret_cast<const char*>(data), static_cast<int>(size));
  if (key == nullptr) return 0;
  key->getKeySize();
  char out[2048];
  int length = sizeof out;
  key->getRSAPublicKey(out, &length);
  length = sizeof out;
  key->encrypt("probe", 5, out, length);
  Signature* sig = mgr->createSignature(HASH_SHA1, key, true);
  if (sig->init() == 1) sig->verify(reinterpret_cast<const char*>(data), static_cast<unsigned>(size));
  mgr->destroySignature(sig);
  return 0;
}
