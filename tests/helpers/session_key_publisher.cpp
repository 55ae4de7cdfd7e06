// The publisher of an encrypted source, as a process of its own: it takes the
// root server's public key from its configuration folder (the security
// client's key file), makes an RC4 session key, wraps it for the root
// server and encrypts a buffer in the unit format.
//   session_key_publisher WORKDIR RS-ADDRESS OUTDIR SIZE UNIT
// writes OUTDIR/wrapped (the wrapped key), OUTDIR/plain and OUTDIR/units.
// Exit status 0 when every step worked; the step that failed is printed.
#include <ace/Init_ACE.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Private_Network/NetworkController.h"
#include "Private_Network/NetworkUtil.h"
#include "Private_Network/RsRdcManager.h"
#include "Private_Security/SecurityManager.h"
#include "Private_SecurityController/SCClient.h"
#include "Private_Switch/SessionKeyEDcry/SessionKeyEDcry.h"
#include "Private_System/ZVSystem.h"
#include "Private_Util/ZVApp.h"
#include "common/UnitFormat.h"

namespace {

int fail(const char* step) {
  std::printf("failed: %s\n", step);
  return 1;
}

bool writeAll(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) return 2;
  const std::string outDir = argv[3];
  const size_t size = static_cast<size_t>(std::atol(argv[4]));
  const int unit = std::atoi(argv[5]);
  if (::chdir(argv[1]) != 0) return fail("chdir");
  ACE::init();
  P2P::System::ZVSystem::init();
  P2P::Util::ZVApp::setWorkingDirectory(L"./");
  if (P2P::SecurityAPI::SecurityManager::instance()->init() != 1) return fail("security manager");
  if (P2P::SecurityController::SCClient::instance()->ini() != 1) return fail("security client");
  std::vector<P2P::Network::Proto_Addr> rs;
  std::string text = argv[2];
  P2P::Network::NetworkUtil::getAddrFromStr(&text[0], rs);
  if (rs.empty()) return fail("rs address");
  P2P::Network::NetworkController::instance()->getRsRdcManager()->setRS(rs);

  P2P::Switch::SessionKeyEDcry* store = P2P::Switch::SessionKeyEDcry::instance();
  // The first round asks the security client for the RS key.
  if (store->getPKI() == nullptr) return fail("rs key");
  P2P::Switch::SessionKeyPtr key = store->createSessionKey(true);
  if (key == nullptr) return fail("session key");
  char wrapped[1024];
  int length = sizeof wrapped;
  if (store->encrySessionKeyUsingPKI(key.get(), wrapped, &length, nullptr, true) != 0) return fail("wrap");
  const std::string plain = zvtest::patternBytes(size, 39);
  const std::string units = zvtest::encryptUnits(key.get(), plain, unit);
  if (units.size() != P2P::Switch::convertOriginalLenToEncryLen_(plain.size(), key->getKeyType(), unit))
    return fail("unit lengths");
  if (!writeAll(outDir + "/wrapped", std::string(wrapped, static_cast<size_t>(length))) ||
      !writeAll(outDir + "/plain", plain) || !writeAll(outDir + "/units", units))
    return fail("write");
  key.reset();
  P2P::SecurityController::SCClient::instance()->fini();
  P2P::SecurityAPI::SecurityManager::instance()->fini();
  std::printf("published %d\n", length);
  return 0;
}
