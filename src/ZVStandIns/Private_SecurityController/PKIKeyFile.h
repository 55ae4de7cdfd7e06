#ifndef ZV_STANDINS_PKIKEYFILE_H
#define ZV_STANDINS_PKIKEYFILE_H

#include <string>

#include "Private_Network/Proto_Addr.h"

namespace P2P {
namespace SecurityController {

// Where a root server's public key lies for the nodes that trust it: in the
// node's configuration folder, "pki_<ip>_<tcp port>_<udp port>.der", the DER
// of the RSA public key as PKIKey::getRSAPublicKey gives it.
std::wstring pkiKeyFilePath(const P2P::Network::Proto_Addr& server);

namespace testing {
// Makes SCServer::ini and SCClient::ini answer result (0: their own answer again).
void setSCServerIniResult(int result);
void setSCClientIniResult(int result);
int scServerIniResult();
int scClientIniResult();
}  // namespace testing

}  // namespace SecurityController
}  // namespace P2P

#endif
