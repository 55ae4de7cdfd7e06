#include <ace/Log_Msg.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <set>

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

// A key creation killed while it writes leaves no copy of the key anywhere,
// and the next start clears what older versions left in the same case.
TEST_F(SecurityManagerTest, KilledKeyCreationLeavesNoKeyMaterial) {
  mgr->fini();
  const std::string container = keyDir + "/lzdbysngtvblxdcdq";
  std::string out;
  EXPECT_EQ(zvtest::runProgram(zvtest::helperPath("security_container"), {"killed-key", "1024"}, &out), 128 + 9)
      << out;
  EXPECT_EQ(zvtest::listDir(container), std::set<std::string>{});

  const std::string secret = "-----BEGIN PRIVATE KEY-----\nleft by a killed run\n";
  zvtest::writeFile(container + "/.exchange.Ab12Cd", secret);
  zvtest::writeFile(container + "/exchange.key.tmp", secret);
  std::string key = keyFromHelper(1024);
  EXPECT_EQ(key.substr(0, 10), "bits 1024 ") << key;
  EXPECT_EQ(zvtest::listDir(container), std::set<std::string>{"exchange.key"});
  ASSERT_EQ(mgr->init(), 1);
}

// A stored key that another user could have planted or changed is never used,
// nor replaced; each refusal says why, and none of them blocks.
TEST_F(SecurityManagerTest, KeyFileOfAnotherKindOrOwnerIsRefused) {
  PKIKey* made = mgr->createPKIKey(1024);
  ASSERT_NE(made, nullptr);
  mgr->destroyPKIKey(made);
  mgr->fini();
  const std::string key = containerKeyFile();
  const std::string good = zvtest::readFile(key);
  const std::string elsewhere = dir.file("elsewhere.key");
  zvtest::writeFile(elsewhere, good);
  ASSERT_EQ(::chmod(elsewhere.c_str(), 0600), 0);

  struct Case {
    const char* what;
    std::function<bool()> plant;
    const char* reason;
  } cases[] = {
      {"another owner", [&] { return ::geteuid() == 0 && ::chown(key.c_str(), 65534, 65534) == 0; },
       "belongs to uid 65534, not to this user"},
      {"mode 0666", [&] { return ::chmod(key.c_str(), 0666) == 0; }, "is writable by group or others"},
      {"mode 0644", [&] { return ::chmod(key.c_str(), 0644) == 0; }, "is readable by group or others"},
      {"mode 0640", [&] { return ::chmod(key.c_str(), 0640) == 0; }, "is readable by group or others"},
      {"symbolic link", [&] { return ::unlink(key.c_str()) == 0 && ::symlink(elsewhere.c_str(), key.c_str()) == 0; },
       "is a symbolic link"},
      {"FIFO", [&] { return ::unlink(key.c_str()) == 0 && ::mkfifo(key.c_str(), 0600) == 0; },
       "is not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ::unlink(key.c_str());
    zvtest::writeFile(key, good);
    ASSERT_EQ(::chmod(key.c_str(), 0600), 0);
    if (!c.plant()) {
      ADD_FAILURE() << "cannot plant the case (needs root for another owner)";
      continue;
    }
    ASSERT_EQ(mgr->init(), 1);
    LogCapture log;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(mgr->createPKIKey(1024), nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_NE(log.text().find("[PKIKey_CSP::createPKIKey]The stored key is refused: " + key + " " + c.reason),
              std::string::npos)
        << log.text();
    mgr->fini();
    struct stat st;
    ASSERT_EQ(::lstat(key.c_str(), &st), 0);  // still what was planted: never replaced
  }
  ::unlink(key.c_str());
  ASSERT_EQ(mgr->init(), 1);
}

// A container folder that is not the user's own, or that others may write or read,
// is not used: the run goes on with a key that lasts the run only.
TEST_F(SecurityManagerTest, ContainerFolderOfAnotherOwnerOrWritableIsRefused) {
  PKIKey* made = mgr->createPKIKey(1024);
  ASSERT_NE(made, nullptr);
  const std::string stored = publicBlob(made);
  mgr->destroyPKIKey(made);
  mgr->fini();
  const std::string container = keyDir + "/lzdbysngtvblxdcdq";
  struct Case {
    const char* what;
    std::function<bool()> plant;
    std::function<void()> undo;
    const char* reason;
  } cases[] = {
      {"writable by others", [&] { return ::chmod(container.c_str(), 0777) == 0; },
       [&] { ::chmod(container.c_str(), 0700); }, "is writable by group or others"},
      {"readable by others", [&] { return ::chmod(container.c_str(), 0755) == 0; },
       [&] { ::chmod(container.c_str(), 0700); }, "is readable by group or others"},
      {"another owner", [&] { return ::geteuid() == 0 && ::chown(container.c_str(), 65534, 65534) == 0; },
       [&] { ::chown(container.c_str(), ::geteuid(), ::getegid()); }, "belongs to uid 65534, not to this user"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.plant()) {
      ADD_FAILURE() << "cannot plant the case (needs root for another owner)";
      continue;
    }
    LogCapture log;
    ASSERT_EQ(mgr->init(), 1);
    EXPECT_NE(log.text().find("[initCSP]The key container is refused: " + container + " " + c.reason),
              std::string::npos)
        << log.text();
    PKIKey* key = mgr->createPKIKey(1024);
    ASSERT_NE(key, nullptr);
    EXPECT_NE(publicBlob(key), stored);
    mgr->destroyPKIKey(key);
    mgr->fini();
    c.undo();
  }
  ASSERT_EQ(mgr->init(), 1);
}
