#include "Private_SecurityController/PKIKeyFile.h"

#include <atomic>

#include "Private_System/Configuration.h"
#include "Private_Util/ZVApp.h"
#include "platform/Utf.h"

namespace P2P {
namespace SecurityController {

namespace {
std::atomic<int> g_serverIni{0};
std::atomic<int> g_clientIni{0};
}  // namespace

void testing::setSCServerIniResult(int result) { g_serverIni = result; }
void testing::setSCClientIniResult(int result) { g_clientIni = result; }
int testing::scServerIniResult() { return g_serverIni.load(); }
int testing::scClientIniResult() { return g_clientIni.load(); }

std::wstring pkiKeyFilePath(const P2P::Network::Proto_Addr& server) {
  std::string name = std::string("pki_") + server.getAddrStr() + ".der";
  for (char& c : name)
    if (c == ':') c = '_';
  return P2P::System::Configuration::getConfigDir(P2P::Util::ZVApp::getWorkingDirectory()) +
         zv::platform::fromUtf8(name);
}

}  // namespace SecurityController
}  // namespace P2P
