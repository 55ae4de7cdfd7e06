#include <ace/Message_Block.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Private_Network/Cmd/CmdResponseError.h"
#include "Private_Network/Cmd/CmdResponseOK.h"
#include "Private_Security/SecurityManager.h"
#include "Private_SecurityController/SCServer.h"
#include "Private_Switch/Cmd/CmdDecrySessionKey.h"
#include "Private_Switch/SessionKeyEDcry/SessionKeyEDcry.h"
#include "Private_System/ZVSystem.h"
#include "Private_Util/ZVApp.h"
#include "common/LogCapture.h"
#include "common/OpenSSLTool.h"
#include "common/SentCommands.h"
#include "common/StubTransport.h"
#include "common/TestUtil.h"
#include "common/UnitFormat.h"
#include "platform/Utf.h"

using P2P::Network::CmdResponseError;
using P2P::Network::Command;
using P2P::SecurityAPI::SecurityManager;
using P2P::SecurityAPI::SessionKey;
using P2P::SecurityController::SCServer;
using P2P::Switch::CmdDecrySessionKey;
using P2P::Switch::SessionKeyEDcry;
using P2P::Switch::SessionKeyPtr;

namespace {

class CmdDecrySessionKeyTest : public ::testing::Test {
 protected:
  void SetUp() override { P2P::System::ZVSystem::init(); }
  void TearDown() override { P2P::System::ZVSystem::fini(); }
};

// A node with its key container, its session-key store and, when asked, the
// root server's key pair.
class KeyRequest : public ::testing::Test {
 protected:
  void SetUp() override {
    P2P::System::ZVSystem::init();
    ::setenv("ZV_KEY_DIR", dir_.file("keys").c_str(), 1);
    ::mkdir(dir_.file("config").c_str(), 0700);
    P2P::Util::ZVApp::setWorkingDirectory(zv::platform::fromUtf8(dir_.path() + "/").c_str());
    ASSERT_EQ(SecurityManager::instance()->init(), 1);
    ASSERT_EQ(SessionKeyEDcry::instance()->init(), 0);
  }
  void TearDown() override {
    SCServer::instance()->fini();
    SessionKeyEDcry::instance()->fini();
    SecurityManager::instance()->fini();
    P2P::System::ZVSystem::fini();
  }
  static void startServer() { ASSERT_EQ(SCServer::instance()->ini(L""), 1); }

  // A request as the requester builds it.
  static CmdDecrySessionKey* request(const std::string& publicKey, const std::string& wrapped, uint8_t mode,
                                     uint8_t type) {
    CmdDecrySessionKey* cmd = new CmdDecrySessionKey();
    cmd->setRequestID(7);
    cmd->setRsaPublicKey(publicKey.data(), static_cast<int>(publicKey.size()));
    cmd->setSessionKeyByPKI(wrapped.data(), static_cast<int>(wrapped.size()));
    cmd->setKeyMode(mode);
    cmd->setKeyType(type);
    return cmd;
  }
  // key wrapped for the root server's key pair.
  static std::string wrappedForServer(SessionKey* key) {
    char out[512];
    int length = sizeof out;
    EXPECT_EQ(SessionKeyEDcry::instance()->encrySessionKeyUsingPKI(key, out, &length, SCServer::instance()->getPKIKey(),
                                                                   false),
              0);
    return std::string(out, static_cast<size_t>(length));
  }
  static std::string temporaryPublicKey() {
    ACE_Message_Block block;
    EXPECT_EQ(SessionKeyEDcry::instance()->createTmpPKIandGetContent("", block), 0);
    return std::string(block.rd_ptr(), block.length());
  }

  zvtest::TempDir dir_;
};

// The DER of an RSA public key whose 200-bit modulus holds no wrapped key.
std::string tinyPublicKey() {
  std::string n(1, '\0');
  n += std::string(25, '\xc3');
  std::string body = std::string("\x02\x1a", 2) + n + std::string("\x02\x03\x01\x00\x01", 5);
  return std::string("\x30", 1) + static_cast<char>(body.size()) + body;
}

}  // namespace

TEST_F(CmdDecrySessionKeyTest, NameSizeAndCopiedKeys) {
  CmdDecrySessionKey* cmd = new CmdDecrySessionKey();
  EXPECT_EQ(cmd->comments(), "CmdDecrySessionKey");
  const int empty = cmd->size();
  std::string key(300, 'k');
  cmd->setRsaPublicKey(key.data(), static_cast<int>(key.size()));
  // The caller's bytes may go: the command holds its own copy.
  key.assign(300, 'x');
  EXPECT_GE(cmd->size(), empty + 300);
  ACE_Message_Block out;
  EXPECT_EQ(cmd->getRsaPublicKey(out), 0);
  EXPECT_EQ(std::string(out.rd_ptr(), out.length()), std::string(300, 'k'));
  // A negative length gives an empty key, not a read before the bytes.
  cmd->setSessionKeyByPKI("abc", -5);
  ACE_Message_Block none;
  EXPECT_EQ(cmd->getSessionKeyByPKI(none), 0);
  EXPECT_EQ(none.length(), 0u);
  EXPECT_EQ(cmd->getresultSessKey(), nullptr);
  cmd->setPKIBlockType(6);
  EXPECT_EQ(cmd->getPKIBlockType(), 6);
  cmd->release();
}

TEST_F(KeyRequest, RootServerChecksInOrder) {
  SessionKeyPtr key = SessionKeyEDcry::instance()->createSessionKey(true);
  const std::string pub = temporaryPublicKey();
  struct Case {
    const char* what;
    bool server;
    std::string publicKey;
    std::string wrapped;  // "good": the key wrapped for the server
    uint8_t mode;
    uint8_t type;
    unsigned code;
    const char* log;
    const char* notLogged;
  };
  const Case cases[] = {
      {"no public key", false, "", "x", 2, 2, 4006, "rsaPublicKey length is zero", nullptr},
      {"no session key", false, pub, "", 2, 2, 4007, "m_sessionkeybypki length is zero", nullptr},
      {"mode 3 before the type", false, pub, "x", 3, 9, 4007, "value bigger than KM_CBC,value:3", "SK_RC4"},
      {"type 3", false, pub, "x", 2, 3, 4007, "value bigger than SK_RC4,value:3", nullptr},
      {"no key pair", false, pub, "x", 2, 2, 4008, "cant get serverkey", nullptr},
      {"does not open", true, pub, std::string(128, 'x'), 2, 2, 4009, "decrySessionKey is null", nullptr},
      {"requester key does not import", true, "junk", "good", 2, 2, 4010, "ClientPKIKey is null", nullptr},
      {"requester key too small", true, tinyPublicKey(), "good", 2, 2, 4011, "getsessionkey buf return error",
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.server) startServer();
    zvtest::StubTransport transport;
    zvtest::SentCommands sent(transport);
    CmdDecrySessionKey* cmd = request(c.publicKey, c.wrapped == "good" ? wrappedForServer(key.get()) : c.wrapped,
                                      c.mode, c.type);
    zvtest::LogCapture log;
    EXPECT_EQ(cmd->do_request(&transport, nullptr), 1);
    cmd->release();
    ASSERT_EQ(sent.size(), 1u);
    CmdResponseError* error = sent.as<CmdResponseError>(0);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->getErrorType(), 20);
    EXPECT_EQ(error->getErrorCode(), c.code);
    EXPECT_EQ(error->getRequestID(), 7u);
    EXPECT_NE(log.text().find(c.log), std::string::npos) << log.text();
    if (c.notLogged != nullptr) EXPECT_EQ(log.text().find(c.notLogged), std::string::npos) << log.text();
  }
}

TEST_F(KeyRequest, RootServerRewrapsForTheRequester) {
  startServer();
  const std::string pem = dir_.file("requester.pem"), der = dir_.file("requester.der");
  std::string said;
  ASSERT_EQ(zvtest::openssl({"genrsa", "-out", pem, "1024"}, &said), 0) << said;
  ASSERT_EQ(zvtest::openssl({"rsa", "-in", pem, "-RSAPublicKey_out", "-outform", "DER", "-out", der}, &said), 0);
  const std::string raw = zvtest::patternBytes(24, 5);
  SessionKeyPtr key = SessionKeyEDcry::instance()->setSessionKeyWithPasswordContent("k", raw.data(), 24,
                                                                                     SessionKey::KEY_3DES);
  ASSERT_NE(key, nullptr);
  zvtest::StubTransport transport;
  zvtest::SentCommands sent(transport);
  CmdDecrySessionKey* cmd = request(zvtest::readFile(der), wrappedForServer(key.get()), 2, 1);
  EXPECT_EQ(cmd->do_request(&transport, nullptr), 1);
  cmd->release();
  ASSERT_EQ(sent.size(), 1u);
  CmdDecrySessionKey* answer = sent.as<CmdDecrySessionKey>(0);
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer->getType(), Command::TYPE_RESPONSE);
  EXPECT_EQ(answer->getRequestID(), 7u);
  EXPECT_EQ(answer->getKeyType(), 1);
  EXPECT_EQ(answer->getKeyMode(), 2);
  ACE_Message_Block rewrapped;
  ASSERT_EQ(answer->getSessionKeyByTmpPKI(rewrapped), 0);
  zvtest::writeFile(dir_.file("rewrapped"), std::string(rewrapped.rd_ptr(), rewrapped.length()));
  ASSERT_EQ(zvtest::openssl({"pkeyutl", "-decrypt", "-inkey", pem, "-in", dir_.file("rewrapped"), "-out",
                             dir_.file("raw")},
                            &said),
            0)
      << said;
  EXPECT_EQ(zvtest::readFile(dir_.file("raw")), raw);
}

TEST_F(KeyRequest, AnswersAtTheRequester) {
  SessionKeyPtr key = SessionKeyEDcry::instance()->createSessionKey(true);
  char wrapped[256];
  int length = sizeof wrapped;
  ASSERT_EQ(SessionKeyEDcry::instance()->encrySessionKeyUsingPKI(key.get(), wrapped, &length, nullptr, false), 0);
  for (bool senderImports : {false, true}) {
    SCOPED_TRACE(senderImports ? "the sender imports" : "the store imports");
    const std::string uuid = senderImports ? "mine" : "store";
    CmdDecrySessionKey* cmd = new CmdDecrySessionKey();
    cmd->setUUID(uuid.c_str());
    cmd->setSenderImportsAnswer(senderImports);
    CmdDecrySessionKey* answer = new CmdDecrySessionKey();
    answer->setType(Command::TYPE_RESPONSE);
    answer->setSessionKeyByTmpPKI(wrapped, length);
    answer->setKeyType(2);
    answer->setKeyMode(2);
    EXPECT_EQ(cmd->do_response(answer, nullptr, nullptr), 1);
    EXPECT_EQ(cmd->getResponseState(), 2);
    EXPECT_EQ(cmd->getResponseCommand(), answer);
    ASSERT_NE(cmd->getresultSessKey(), nullptr);
    EXPECT_EQ(std::string(cmd->getresultSessKey()->rd_ptr(), cmd->getresultSessKey()->length()),
              std::string(wrapped, static_cast<size_t>(length)));
    EXPECT_EQ(cmd->getAnsweredKeyType(), 2);
    SessionKeyPtr stored = SessionKeyEDcry::instance()->getDecrySessionFromLocal(uuid);
    EXPECT_EQ(stored == nullptr, senderImports);
    if (stored != nullptr) {
      const std::string plain = zvtest::patternBytes(1000);
      std::string units = zvtest::encryptUnits(key.get(), plain, 256);
      ACE_Message_Block out(1);
      EXPECT_EQ(SessionKeyEDcry::instance()->getDecryDataIntoBuffer(units.data(), static_cast<int>(units.size()), &out,
                                                                    stored.get(), 256, true),
                0);
      EXPECT_EQ(std::string(out.rd_ptr(), out.length()), plain);
    }
    answer->release();
    cmd->release();
  }
}

TEST_F(KeyRequest, ErrorsAtTheRequester) {
  CmdDecrySessionKey* cmd = new CmdDecrySessionKey();
  cmd->setUUID("u");
  CmdResponseError* error = new CmdResponseError();
  error->setType(Command::TYPE_ERROR_RESPONSE);
  error->setErrorType(20);
  error->setErrorCode(4008);
  {
    zvtest::LogCapture log;
    EXPECT_EQ(cmd->do_response(error, nullptr, nullptr), -1);
    EXPECT_NE(log.text().find("Failed to decry session,error code:4008"), std::string::npos) << log.text();
  }
  EXPECT_EQ(cmd->getResponseState(), 3);
  EXPECT_EQ(cmd->getResponseCommand(), error);
  error->release();
  P2P::Network::CmdResponseOK* ok = new P2P::Network::CmdResponseOK();
  EXPECT_EQ(cmd->do_response(ok, nullptr, nullptr), -1);
  EXPECT_EQ(cmd->getResponseState(), 3);
  ok->release();
  EXPECT_EQ(SessionKeyEDcry::instance()->getDecrySessionFromLocal("u"), nullptr);
  EXPECT_EQ(SessionKeyEDcry::instance()->keyCount(), 0u);

  cmd->setRequestID(11);
  zvtest::LogCapture log;
  EXPECT_EQ(cmd->do_error(Command::ERROR_TIMEOUT, nullptr, nullptr), 1);
  EXPECT_EQ(cmd->getResponseState(), 20);
  EXPECT_NE(log.text().find("[ CmdGetPKI::do_error]Send it error : request id 11, error type 20 \n"),
            std::string::npos)
      << log.text();
  cmd->release();
}

TEST_F(CmdDecrySessionKeyTest, RequestsCarryModeTwo) {
  CmdDecrySessionKey* cmd = CmdDecrySessionKey::newRequest("pub", 3, "wrapped", 7, 1, "u1");
  EXPECT_EQ(cmd->getType(), Command::TYPE_REQUEST);
  EXPECT_EQ(cmd->getKeyMode(), 2);
  EXPECT_EQ(cmd->getKeyType(), 1);
  EXPECT_EQ(cmd->getUUID(), "u1");
  ACE_Message_Block pub, wrapped;
  ASSERT_EQ(cmd->getRsaPublicKey(pub), 0);
  ASSERT_EQ(cmd->getSessionKeyByPKI(wrapped), 0);
  EXPECT_EQ(std::string(pub.rd_ptr(), pub.length()), "pub");
  EXPECT_EQ(std::string(wrapped.rd_ptr(), wrapped.length()), "wrapped");
  cmd->release();
}
