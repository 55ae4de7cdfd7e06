// Second process for the security tests: opens the provider on the key
// container ($ZV_KEY_DIR) and prints what it finds.
//   security_container init         -> "init <result>"
//   security_container key <bits>   -> "init <result>" then "bits <n> blob <hex>"
//   security_container killed-key <bits> -> as key, but killed by SIGKILL once the
//                                   new key's bytes are in the file, before it is named
// Exit status 0 when every step worked.
#include <ace/Init_ACE.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Private_Security/SecurityManager.h"
#include "platform/AtomicFile.h"

using P2P::SecurityAPI::PKIKey;
using P2P::SecurityAPI::SecurityManager;

namespace {
void killSelf() { std::raise(SIGKILL); }
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  if (std::strcmp(argv[1], "killed-key") == 0) zv::platform::setWriteHook(&killSelf);
  ACE::init();
  SecurityManager* mgr = SecurityManager::instance();
  int rc = mgr->init();
  std::printf("init %d\n", rc);
  int status = rc == 1 ? 0 : 1;
  if (rc == 1 && (std::strcmp(argv[1], "key") == 0 || std::strcmp(argv[1], "killed-key") == 0) && argc > 2) {
    PKIKey* key = mgr->createPKIKey(std::atoi(argv[2]));
    int length = 0;
    std::string blob;
    if (key != nullptr && key->getRSAPublicKey(nullptr, &length) == 1) {
      blob.resize(static_cast<size_t>(length));
      if (key->getRSAPublicKey(&blob[0], &length) != 1) blob.clear();
    }
    std::string hex;
    for (unsigned char c : blob) {
      char two[3];
      std::snprintf(two, sizeof two, "%02x", c);
      hex += two;
    }
    std::printf("bits %d blob %s\n", key != nullptr ? key->getKeySize() : -1, hex.c_str());
    if (key == nullptr || hex.empty()) status = 1;
    mgr->destroyPKIKey(key);
  }
  mgr->fini();
  ACE::fini();
  return status;
}
