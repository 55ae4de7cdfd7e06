#include <ace/Log_Msg.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>

#include "SecurityTestUtil.h"
#include "common/LogCapture.h"

using namespace P2P::SecurityAPI;
using sectest::hex;

namespace {

class SecurityManagerTest : public sectest::SecurityTest {
 protected:
  // The helper's "bits <n> blob <hex>" line, or its whole output when it failed.
  static std::string keyFromHelper(int bits) {
    std::string out;
    int rc = zvtest::runProgram(zvtest::helperPath("security_container"), {"key", std::to_string(bits)}, &out);
    if (rc != 0) return "failed: " + out;
    size_t at = out.find("bits ");
    return at == std::string::npos ? out : out.substr(at, out.find('\n', at) - at);
  }
};

using zvtest::LogCapture;

}  // namespace

TEST_F(SecurityManagerTest, ContainerKeyPersistsAcrossProcesses) {
  // The first process generates and stores the key; later ones, and this one, find it.
  std::string first = keyFromHelper(1024);
  ASSERT_EQ(first.substr(0, 10), "bits 1024 ") << first;
  EXPECT_EQ(keyFromHelper(2048), first);  // bits are ignored once a key exists
  PKIKey* key = mgr->createPKIKey(2048);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ("bits 1024 blob " + hex(publicBlob(key)), first);
  mgr->destroyPKIKey(key);
}

TEST_F(SecurityManagerTest, TwoFirstProcessesAgreeOnOneKey) {
  std::string a, b;
  std::thread ta([&] { a = keyFromHelper(1024); });
  std::thread tb([&] { b = keyFromHelper(1024); });
  ta.join();
  tb.join();
  ASSERT_EQ(a.substr(0, 10), "bits 1024 ") << a;
  EXPECT_EQ(a, b);
  EXPECT_EQ(keyFromHelper(1024), a);
}

TEST_F(SecurityManagerTest, InitFailsWhenTheAlgorithmProvidersCannotLoad) {
  ::setenv("OPENSSL_MODULES", dir.file("no-modules").c_str(), 1);
  std::string out;
  EXPECT_EQ(zvtest::runProgram(zvtest::helperPath("security_container"), {"init"}, &out), 1);
  ::unsetenv("OPENSSL_MODULES");
  EXPECT_NE(out.find("init -1"), std::string::npos) << out;
  EXPECT_NE(out.find("[initCSP]Querying the CryptAcqurimentContext error: "), std::string::npos) << out;
  EXPECT_NE(out.find("[initCSP]creating the CryptAcqurimentContext error! using CRYPT_VERIFYCONTEXT: error code "),
            std::string::npos)
      << out;
}

TEST_F(SecurityManagerTest, WithoutAContainerTheKeyLastsOneRun) {
  mgr->fini();
  zvtest::writeFile(dir.file("plain-file"), "x");
  ::setenv("ZV_KEY_DIR", dir.file("plain-file/keys").c_str(), 1);  // cannot be created
  LogCapture log;
  ASSERT_EQ(mgr->init(), 1);
  EXPECT_NE(log.text().find("[initCSP]creating the CryptAcqurimentContext error: "), std::string::npos) << log.text();
  EXPECT_NE(log.text().find("[initCSP]creating the CryptAcqurimentContext success! using CRYPT_VERIFYCONTEXT\n"),
            std::string::npos)
      << log.text();
  PKIKey* a = mgr->createPKIKey(1024);
  PKIKey* b = mgr->createPKIKey(1024);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(publicBlob(a), publicBlob(b));
  mgr->destroyPKIKey(a);
  mgr->destroyPKIKey(b);
  // The next run gets another key.
  mgr->fini();
  ASSERT_EQ(mgr->init(), 1);
  PKIKey* c = mgr->createPKIKey(1024);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->getKeySize(), 1024);
  mgr->destroyPKIKey(c);
}

TEST_F(SecurityManagerTest, FiniStopsNewObjectsButHeldOnesKeepWorking) {
  EXPECT_EQ(mgr->init(), 1);  // already open
  PKIKey* key = mgr->createPKIKey(1024);
  SessionKey* session = mgr->createSessionKey(SessionKey::KEY_3DES, SessionKey::MODE_CBC);
  ASSERT_NE(key, nullptr);
  ASSERT_NE(session, nullptr);
  std::string before = publicBlob(key);
  EXPECT_EQ(mgr->fini(), 1);

  EXPECT_EQ(mgr->createPKIKey(1024), nullptr);
  EXPECT_EQ(mgr->createSessionKey(SessionKey::KEY_RC4, SessionKey::MODE_CBC), nullptr);
  char wrapped[128];
  int length = sizeof wrapped;
  ASSERT_EQ(session->getSessionKey(wrapped, &length, key), 1);
  SessionKey* unwrapped =
      mgr->createSessionKey(wrapped, 128, SessionKey::KEY_3DES, SessionKey::MODE_CBC, key, nullptr, 0);
  ASSERT_NE(unwrapped, nullptr);  // works on the key pair's provider
  char buf[16];
  length = sizeof buf;
  ASSERT_EQ(session->encrypt(true, buf, &length, "held", 4), 1);
  int plain = 0;
  ASSERT_EQ(unwrapped->decrypt(true, buf, &plain, buf, length), 1);
  EXPECT_EQ(std::string(buf, plain), "held");
  mgr->destroySessionKey(unwrapped);
  mgr->destroySessionKey(session);
  mgr->destroyPKIKey(key);

  ASSERT_EQ(mgr->init(), 1);
  key = mgr->createPKIKey(1024);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(publicBlob(key), before);
  mgr->destroyPKIKey(key);
}
