/*
 * Loads PKCS#12 files exported by the openssl command and checks the return value, the last error
 * code and the key that comes out. Set-up makes one RSA key with a self-signed certificate;
 * exportPfx packs the two into a file and load opens it with the error code cleared beforehand.
 * The key obtained from getKey is used while its file object lives and is not destroyed
 * separately; the tests destroy the file object after the last use of the key.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "Private_Security/PKCS12File_CSP.h"
#include "Private_System/ErrorCode.h"
#include "SecurityTestUtil.h"
#include "platform/Utf.h"

using namespace P2P::SecurityAPI;
using P2P::System::ErrorCode;
using sectest::openssl;

namespace {

class PKCS12Test : public sectest::SecurityTest {
 protected:
  // The base set-up has to run first, because the commands below write into dir. They build on
  // each other: key and certificate, then the certificate's public key as PEM, then that key as
  // DER.
  void SetUp() override {
    sectest::SecurityTest::SetUp();
    std::string log;
    // -nodes leaves k.pem unencrypted, so the later exports can read it without a passphrase.
    ASSERT_EQ(openssl({"req", "-x509", "-newkey", "rsa:1024", "-nodes", "-keyout", dir.file("k.pem"), "-out",
                       dir.file("c.pem"), "-subj", "/CN=zv node", "-days", "2"}, &log), 0) << log;
    ASSERT_EQ(openssl({"x509", "-in", dir.file("c.pem"), "-pubkey", "-noout", "-out", dir.file("pub.pem")}, &log), 0);
    // Rewrites the public key as a bare PKCS#1 RSAPublicKey, the form publicBlob returns, so that
    // the two can be compared byte by byte.
    ASSERT_EQ(openssl({"rsa", "-pubin", "-in", dir.file("pub.pem"), "-RSAPublicKey_out", "-outform", "DER", "-out",
                       dir.file("pub.der")}, &log), 0) << log;
  }

  // openssl pkcs12 -export of the certificate and key into name, with extra options.
  std::string exportPfx(const std::string& name, const std::string& password, std::vector<std::string> extra) {
    std::vector<std::string> args = {"pkcs12", "-export", "-in", dir.file("c.pem"), "-inkey", dir.file("k.pem"),
                                     "-out", dir.file(name), "-passout", "pass:" + password};
    args.insert(args.end(), extra.begin(), extra.end());
    std::string log;
    // An ASSERT macro returns without a value and cannot be used in a function returning a string.
    // The path is therefore returned even when the export failed, and the load that follows fails
    // too.
    EXPECT_EQ(openssl(args, &log), 0) << log;
    return dir.file(name);
  }

  // Loads path; the result, and the last error code when it failed.
  static int load(PKCS12File* file, const std::string& path, const wchar_t* password, int* code) {
    // Cleared first, so a code left by an earlier call cannot pass for the result of this load.
    ErrorCode::setLastErrorCode(0, 0);
    int rc = file->loadPKCS12File(zv::platform::fromUtf8(path), password, 0);
    *code = ErrorCode::getLastErrorCode().getErrorCode();
    // A failed load may leave the code at 0, but if it sets one, the error type must be 70.
    EXPECT_TRUE(rc == 1 || *code == 0 || ErrorCode::getLastErrorCode().getType() == 70);
    return rc;
  }
};

}  // namespace

// Covers the newer and the legacy encryption schemes, text outside ASCII, and the empty password,
// which must work both as a null pointer and as an empty string.
TEST_F(PKCS12Test, LoadsFilesMadeByOpenssl) {
  struct Case {
    const char* name;
    std::string password;
    std::vector<std::string> extra;
    const wchar_t* ours;
  } cases[] = {
      {"default.p12", "pw", {}, L"pw"},  // PBES2, AES-256, SHA-256 MAC
      {"legacy.p12", "pw", {"-legacy"}, L"pw"},  // RC2-40 certificates, 3DES key, SHA-1 MAC
      {"schlüssel.p12", "pässwörd", {}, L"pässwörd"},  // non-ASCII file name and password
      {"nopass.p12", "", {}, nullptr},
      {"nopass-empty.p12", "", {"-legacy"}, L""},
  };
  std::string certKey = zvtest::readFile(dir.file("pub.der"));
  for (const Case& c : cases) {
    std::string path = exportPfx(c.name, c.password, c.extra);
    PKCS12File* file = mgr->createPKCS12();
    EXPECT_EQ(file->getKey(), nullptr);
    int code = 0;
    ASSERT_EQ(load(file, path, c.ours, &code), 1) << c.name;
    PKIKey* key = file->getKey();
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->getKeyType(), PKIKey::KEY_PAIR);
    EXPECT_EQ(key->getKeySize(), 1024);
    // The private key alone could have the right size and still be another key; equal public blobs
    // tie it to the certificate.
    EXPECT_EQ(publicBlob(key), certKey) << c.name;
    mgr->destroyPKCS12(file);
  }
}

TEST_F(PKCS12Test, TheFilesKeySignsAndDecrypts) {
  std::string path = exportPfx("a.p12", "pw", {"-legacy"});
  PKCS12File* file = mgr->createPKCS12();
  int code = 0;
  ASSERT_EQ(load(file, path, L"pw", &code), 1);
  PKIKey* key = file->getKey();

  // A signature over the file's key is made with that key: openssl checks it against the certificate.
  const std::string message = "signed with the certificate's key";
  zvtest::writeFile(dir.file("msg"), message);
  Signature* sig = mgr->createSignature(HASH_SHA1, key, false);
  ASSERT_EQ(sig->init(), 1);
  ASSERT_EQ(sig->update(message.data(), static_cast<unsigned>(message.size())), 1);
  // An RSA signature is as long as the modulus: 1024 bits are 128 bytes.
  char s[128];
  unsigned length = sizeof s;
  ASSERT_EQ(sig->final(s, &length), 1);
  zvtest::writeFile(dir.file("sig"), std::string(s, length));
  std::string log;
  EXPECT_EQ(openssl({"dgst", "-sha1", "-verify", dir.file("pub.pem"), "-signature", dir.file("sig"), dir.file("msg")},
                    &log), 0) << log;
  mgr->destroySignature(sig);

  ASSERT_EQ(openssl({"pkeyutl", "-encrypt", "-pubin", "-inkey", dir.file("pub.pem"), "-in", dir.file("msg"), "-out",
                     dir.file("ct")}, &log), 0) << log;
  std::string ct = zvtest::readFile(dir.file("ct"));
  char plain[128];
  // Goes in as the capacity of plain and comes back as the length of the decrypted text.
  int plainLength = sizeof plain;
  ASSERT_EQ(key->decrypt(ct.data(), static_cast<int>(ct.size()), plain, plainLength), 1);
  EXPECT_EQ(std::string(plain, plainLength), message);
  mgr->destroyPKCS12(file);
}

// Code 10 stands for input that is turned down before parsing: a missing file, a folder, an empty
// file, or a size of 2097152 bytes. Code 11 stands for content that was read but is not a valid
// PKCS#12 file. The limit is exclusive, as 2097151 bytes of junk already get 11.
TEST_F(PKCS12Test, RefusedInputs) {
  std::string good = zvtest::readFile(exportPfx("good.p12", "pw", {}));
  ::mkdir(dir.file("folder").c_str(), 0700);
  struct Case {
    const char* name;
    std::string content;  // written to the file unless it is "-"
    int result;
    int code;
  } cases[] = {
      {"missing", "-", -1, 10},
      {"folder", "-", -1, 10},
      {"empty", "", -1, 10},
      {"exactly 2 MiB", std::string(2097152, '\x30'), -1, 10},
      {"2 MiB less one byte of junk", std::string(2097151, '\x30'), -1, 11},
      {"text", "not a certificate file\n", -1, 11},
      {"PEM certificate", zvtest::readFile(dir.file("c.pem")), -1, 11},
      {"truncated", good.substr(0, good.size() / 2), -1, 11},
      {"trailing byte", good + '\0', -1, 11},
  };
  for (const Case& c : cases) {
    std::string path = dir.file(c.name);
    // With "-" nothing is written: "folder" then finds the directory made above, and "missing"
    // finds nothing.
    if (c.content != "-") zvtest::writeFile(path, c.content);
    PKCS12File* file = mgr->createPKCS12();
    int code = 0;
    EXPECT_EQ(load(file, path, L"pw", &code), c.result) << c.name;
    EXPECT_EQ(code, c.code) << c.name;
    EXPECT_EQ(file->getKey(), nullptr);
    mgr->destroyPKCS12(file);
  }
}

// The files are all exported with the password "pw". In the iteration cases the NONE and -nomac
// options switch off the other users of the count, so one case reaches the key encryption and the
// other the MAC. A file that opens but holds no key fails with the code still at 0.
TEST_F(PKCS12Test, ImportFailures) {
  struct Case {
    const char* name;
    std::vector<std::string> extra;
    const wchar_t* password;
    int result;
    int code;
  } cases[] = {
      {"wrong password", {}, L"wrong", -1, 11},
      {"no password given", {}, nullptr, -1, 11},
      {"runaway key iteration count", {"-iter", "1000001", "-nomac", "-certpbe", "NONE"}, L"pw", -1, 11},
      {"runaway MAC iteration count", {"-iter", "1000001", "-keypbe", "NONE", "-certpbe", "NONE"}, L"pw", -1, 11},
      {"no key in the file", {"-nokeys"}, L"pw", -1, 0},
  };
  for (const Case& c : cases) {
    std::string path = exportPfx(std::string(c.name) + ".p12", "pw", c.extra);
    PKCS12File* file = mgr->createPKCS12();
    int code = 0;
    EXPECT_EQ(load(file, path, c.password, &code), c.result) << c.name;
    EXPECT_EQ(code, c.code) << c.name;
    EXPECT_EQ(file->getKey(), nullptr) << c.name;
    mgr->destroyPKCS12(file);
  }
}

// getKey is called again after each load instead of keeping the pointer, since a successful load
// may replace the key object. The wrong password in between must leave the first key in place.
TEST_F(PKCS12Test, ALaterLoadReplacesTheKeyAndAFailedOneKeepsIt) {
  std::string path = exportPfx("a.p12", "pw", {});
  PKCS12File* file = mgr->createPKCS12();
  int code = 0;
  ASSERT_EQ(load(file, path, L"pw", &code), 1);
  EXPECT_EQ(load(file, path, L"wrong", &code), -1);
  ASSERT_NE(file->getKey(), nullptr);
  EXPECT_EQ(file->getKey()->getKeySize(), 1024);
  ASSERT_EQ(load(file, path, L"pw", &code), 1);
  EXPECT_EQ(publicBlob(file->getKey()), zvtest::readFile(dir.file("pub.der")));
  mgr->destroyPKCS12(file);
  mgr->destroyPKCS12(nullptr);
}
