#ifndef ZV_TESTS_SECURITYTESTUTIL_H
#define ZV_TESTS_SECURITYTESTUTIL_H

// Shared by the security tests: a private key folder per test, the openssl
// command-line tool as the other side, and hex.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Private_Security/SecurityManager.h"
#include "Private_System/ZVSystem.h"
#include "common/OpenSSLTool.h"
#include "common/TestUtil.h"

namespace sectest {

using zvtest::hex;
using zvtest::openssl;
using zvtest::unhex;

// An RSA key made by openssl: "<name>.pem" (private) and "<name>.der" (public, PKCS#1 DER).
inline void opensslKey(const zvtest::TempDir& dir, const std::string& name, int bits) {
  std::string pem = dir.file(name + ".pem"), der = dir.file(name + ".der");
  std::string out;
  ASSERT_EQ(openssl({"genrsa", "-out", pem, std::to_string(bits)}, &out), 0) << out;
  ASSERT_EQ(openssl({"rsa", "-in", pem, "-RSAPublicKey_out", "-outform", "DER", "-out", der}, &out), 0) << out;
}

// Each test gets its own key container folder and an open process provider.
class SecurityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    P2P::System::ZVSystem::init();
    keyDir = dir.file("keys");
    ::setenv("ZV_KEY_DIR", keyDir.c_str(), 1);
    mgr = P2P::SecurityAPI::SecurityManager::instance();
    ASSERT_NE(mgr, nullptr);
    ASSERT_EQ(mgr->init(), 1);
  }
  void TearDown() override {
    mgr->fini();
    P2P::System::ZVSystem::fini();
  }

  // The container's key pair file, readable by openssl.
  std::string containerKeyFile() const { return keyDir + "/lzdbysngtvblxdcdq/exchange.key"; }

  static std::string publicBlob(P2P::SecurityAPI::PKIKey* key) {
    int length = 0;
    if (key->getRSAPublicKey(nullptr, &length) != 1) return std::string();
    std::string blob(static_cast<size_t>(length), '\0');
    if (key->getRSAPublicKey(&blob[0], &length) != 1) return std::string();
    return blob;
  }

  zvtest::TempDir dir;
  std::string keyDir;
  P2P::SecurityAPI::SecurityManager* mgr = nullptr;
};

}  // namespace sectest

#endif
