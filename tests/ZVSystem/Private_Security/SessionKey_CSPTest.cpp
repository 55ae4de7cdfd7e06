#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Private_Security/SessionKey_CSP.h"
#include "SecurityTestUtil.h"

using namespace P2P::SecurityAPI;
using sectest::hex;
using sectest::openssl;

namespace {

const std::string kMessage = "Packages move peer to peer, 37 bytes.";

class SessionKeyTest : public sectest::SecurityTest {
 protected:
  void SetUp() override {
    sectest::SecurityTest::SetUp();
    sectest::opensslKey(dir, "peer", 1024);
    std::string der = zvtest::readFile(dir.file("peer.der"));
    peer = mgr->createPKIKey(der.data(), static_cast<int>(der.size()));
    own = mgr->createPKIKey(1024);
    ASSERT_NE(peer, nullptr);
    ASSERT_NE(own, nullptr);
  }
  void TearDown() override {
    mgr->destroyPKIKey(peer);
    mgr->destroyPKIKey(own);
    sectest::SecurityTest::TearDown();
  }

  // The key wrapped for the openssl peer, unwrapped again by openssl: the raw key bytes.
  std::string rawKeyViaOpenssl(SessionKey* key) {
    int length = 0;
    EXPECT_EQ(key->getSessionKey(nullptr, &length, peer), 1);
    EXPECT_EQ(length, 128);
    std::string wrapped(static_cast<size_t>(length), '\0');
    EXPECT_EQ(key->getSessionKey(&wrapped[0], &length, peer), 1);
    EXPECT_EQ(length, 128);
    zvtest::writeFile(dir.file("wrapped"), wrapped);
    std::string log;
    EXPECT_EQ(openssl({"pkeyutl", "-decrypt", "-inkey", dir.file("peer.pem"), "-in", dir.file("wrapped"), "-out",
                       dir.file("raw")}, &log), 0) << log;
    return zvtest::readFile(dir.file("raw"));
  }

  // One message encrypted with final set.
  static std::string encryptAll(SessionKey* key, const std::string& plain) {
    std::string buf(plain.size() + 16, '\0');
    int length = static_cast<int>(buf.size());
    if (key->encrypt(true, &buf[0], &length, plain.data(), static_cast<int>(plain.size())) != 1) return "failed";
    return buf.substr(0, static_cast<size_t>(length));
  }

  static std::string decryptAll(SessionKey* key, const std::string& cipher) {
    std::string buf(cipher.size(), '\0');
    int length = 0;
    if (key->decrypt(true, &buf[0], &length, cipher.data(), static_cast<int>(cipher.size())) != 1) return "failed";
    return buf.substr(0, static_cast<size_t>(length));
  }

  // openssl decrypts ciphertext with the raw key; the plaintext, or its complaint.
  std::string opensslDecrypt(const std::string& cipher, const std::string& rawKey, const std::string& ivHex,
                             const std::string& ciphertext) {
    zvtest::writeFile(dir.file("ct"), ciphertext);
    std::vector<std::string> args = {"enc", "-d", cipher, "-K", hex(rawKey), "-in", dir.file("ct"), "-out",
                                     dir.file("pt")};
    if (!ivHex.empty()) args.insert(args.end(), {"-iv", ivHex});
    if (cipher == "-rc4") args.insert(args.end(), {"-provider", "legacy", "-provider", "default"});
    std::string log;
    if (openssl(args, &log) != 0) return "openssl failed: " + log;
    return zvtest::readFile(dir.file("pt"));
  }

  PKIKey* peer = nullptr;
  PKIKey* own = nullptr;
};

// The key bytes and IV of OpenSSL's own EVP_BytesToKey, the reference for our derivation.
std::string bytesToKey(const EVP_CIPHER* cipher, const EVP_MD* md, const unsigned char* salt,
                       const std::string& data, int count, std::string* iv) {
  unsigned char key[EVP_MAX_KEY_LENGTH], ivb[EVP_MAX_IV_LENGTH];
  int n = EVP_BytesToKey(cipher, md, salt, reinterpret_cast<const unsigned char*>(data.data()),
                         static_cast<int>(data.size()), count, key, ivb);
  if (iv != nullptr) iv->assign(reinterpret_cast<char*>(ivb), static_cast<size_t>(EVP_CIPHER_get_iv_length(cipher)));
  return std::string(reinterpret_cast<char*>(key), static_cast<size_t>(n));
}

}  // namespace

TEST_F(SessionKeyTest, GeneratedKeys) {
  struct Case {
    int type, mode;
    bool made;
    int keyBits, blockBits, ivLength;
  } cases[] = {
      {1, 1, true, 192, 64, 8}, {1, 2, true, 192, 64, 8}, {1, 3, false, 0, 0, 0}, {1, 0, false, 0, 0, 0},
      {2, 2, true, 128, 0, 0},  {2, 1, true, 128, 0, 0},  {5, 2, true, 128, 0, 0},
  };
  for (const Case& c : cases) {
    SessionKey* key = mgr->createSessionKey(static_cast<SessionKey::SESSIONKEYTYPE>(c.type),
                                            static_cast<SessionKey::SESSIONKEYMODE>(c.mode));
    EXPECT_EQ(key != nullptr, c.made) << c.type << "/" << c.mode;
    if (key == nullptr) continue;
    EXPECT_EQ(key->getKeyType(), c.type);
    EXPECT_EQ(key->getKeyMode(), c.mode);
    EXPECT_EQ(key->getKeySize(), c.keyBits);
    EXPECT_EQ(key->getBlockSize(), c.blockBits);
    int length = -1;
    EXPECT_EQ(key->getIV(nullptr, &length), 1);
    EXPECT_EQ(length, c.ivLength);
    char iv[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    length = sizeof iv;
    EXPECT_EQ(key->getIV(iv, &length), 1);
    EXPECT_EQ(std::string(iv, static_cast<size_t>(length)), std::string(static_cast<size_t>(c.ivLength), '\0'));
    mgr->destroySessionKey(key);
  }
  mgr->destroySessionKey(nullptr);
}

TEST_F(SessionKeyTest, OpensslUnwrapsOurKeyAndDecryptsOurCiphertext) {
  struct Case {
    SessionKey::SESSIONKEYTYPE type;
    SessionKey::SESSIONKEYMODE mode;
    const char* cipher;
    const char* iv;
    size_t rawLength;
    size_t cipherLength;
  } cases[] = {
      {SessionKey::KEY_3DES, SessionKey::MODE_CBC, "-des-ede3-cbc", "0000000000000000", 24, 40},
      {SessionKey::KEY_3DES, SessionKey::MODE_ECB, "-des-ede3", "", 24, 40},
      {SessionKey::KEY_RC4, SessionKey::MODE_CBC, "-rc4", "", 16, 37},
  };
  for (const Case& c : cases) {
    SessionKey* key = mgr->createSessionKey(c.type, c.mode);
    ASSERT_NE(key, nullptr);
    std::string raw = rawKeyViaOpenssl(key);
    EXPECT_EQ(raw.size(), c.rawLength) << c.cipher;
    std::string ct = encryptAll(key, kMessage);
    EXPECT_EQ(ct.size(), c.cipherLength) << c.cipher;
    EXPECT_EQ(opensslDecrypt(c.cipher, raw, c.iv, ct), kMessage) << c.cipher;
    mgr->destroySessionKey(key);
  }
}

TEST_F(SessionKeyTest, UnwrapsAKeyOpensslWrappedForUsAndUsesItsIV) {
  const std::string raw = sectest::unhex("0123456789abcdeffedcba98765432100f1e2d3c4b5a6978");
  const std::string iv = sectest::unhex("a1b2c3d4e5f60718");
  zvtest::writeFile(dir.file("own.der"), publicBlob(own));
  zvtest::writeFile(dir.file("raw"), raw);
  zvtest::writeFile(dir.file("msg"), kMessage);
  std::string log;
  ASSERT_EQ(openssl({"pkeyutl", "-encrypt", "-pubin", "-keyform", "DER", "-inkey", dir.file("own.der"), "-in",
                     dir.file("raw"), "-out", dir.file("wrapped")}, &log), 0) << log;
  ASSERT_EQ(openssl({"enc", "-des-ede3-cbc", "-K", hex(raw), "-iv", hex(iv), "-in", dir.file("msg"), "-out",
                     dir.file("ct")}, &log), 0) << log;
  std::string wrapped = zvtest::readFile(dir.file("wrapped"));
  std::string ct = zvtest::readFile(dir.file("ct"));

  SessionKey* key = mgr->createSessionKey(wrapped.data(), static_cast<unsigned>(wrapped.size()), SessionKey::KEY_3DES,
                                          SessionKey::MODE_CBC, own, iv.data(), 8);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->getKeySize(), 192);
  char got[8];
  int length = sizeof got;
  ASSERT_EQ(key->getIV(got, &length), 1);
  EXPECT_EQ(std::string(got, 8), iv);
  EXPECT_EQ(decryptAll(key, ct), kMessage);
  mgr->destroySessionKey(key);

  // An IV of another length is ignored: the IV stays zero.
  key = mgr->createSessionKey(wrapped.data(), static_cast<unsigned>(wrapped.size()), SessionKey::KEY_3DES,
                              SessionKey::MODE_CBC, own, iv.data(), 7);
  ASSERT_NE(key, nullptr);
  length = sizeof got;
  ASSERT_EQ(key->getIV(got, &length), 1);
  EXPECT_EQ(std::string(got, 8), std::string(8, '\0'));
  mgr->destroySessionKey(key);

  // The same bytes as an RC4 key of 192 bits are too long for RC4.
  EXPECT_EQ(mgr->createSessionKey(wrapped.data(), static_cast<unsigned>(wrapped.size()), SessionKey::KEY_RC4,
                                  SessionKey::MODE_CBC, own, nullptr, 0),
            nullptr);
}

TEST_F(SessionKeyTest, UnwrapRefusals) {
  SessionKey* source = mgr->createSessionKey(SessionKey::KEY_3DES, SessionKey::MODE_CBC);
  ASSERT_NE(source, nullptr);
  std::string wrapped(128, '\0');
  int length = 128;
  ASSERT_EQ(source->getSessionKey(&wrapped[0], &length, own), 1);
  mgr->destroySessionKey(source);
  SessionKey* rc4 = mgr->createSessionKey(SessionKey::KEY_RC4, SessionKey::MODE_CBC);
  std::string wrapped16(128, '\0');
  length = 128;
  ASSERT_EQ(rc4->getSessionKey(&wrapped16[0], &length, own), 1);
  mgr->destroySessionKey(rc4);

  struct Case {
    const char* name;
    std::string wrapped;
    int type, mode;
    PKIKey* pair;
  } cases[] = {
      {"one byte short", wrapped.substr(1), 1, 2, own},
      {"one byte long", wrapped + '\0', 1, 2, own},
      {"type 3", wrapped, 3, 2, own},
      {"mode 3", wrapped, 1, 3, own},
      {"public key only", wrapped, 1, 2, peer},
      {"no key pair", wrapped, 1, 2, nullptr},
      {"garbage", std::string(128, '\x5a'), 1, 2, own},
      {"16 key bytes as Triple DES", wrapped16, 1, 2, own},
  };
  for (const Case& c : cases)
    EXPECT_EQ(mgr->createSessionKey(c.wrapped.data(), static_cast<unsigned>(c.wrapped.size()),
                                    static_cast<SessionKey::SESSIONKEYTYPE>(c.type),
                                    static_cast<SessionKey::SESSIONKEYMODE>(c.mode), c.pair, nullptr, 0),
              nullptr)
        << c.name;
  // Ours unwrapped by ourselves: the checks above refuse only what is wrong.
  SessionKey* fine = mgr->createSessionKey(wrapped16.data(), 128, SessionKey::KEY_RC4, SessionKey::MODE_CBC, own,
                                           nullptr, 0);
  ASSERT_NE(fine, nullptr);
  EXPECT_EQ(fine->getKeySize(), 128);
  mgr->destroySessionKey(fine);
}

TEST_F(SessionKeyTest, MessagesInPiecesMatchOneCall) {
  const std::string plain(61, 'p');
  for (int type : {1, 2}) {
    SessionKey* key = mgr->createSessionKey(static_cast<SessionKey::SESSIONKEYTYPE>(type), SessionKey::MODE_CBC);
    ASSERT_NE(key, nullptr);
    std::string whole = encryptAll(key, plain);
    EXPECT_EQ(encryptAll(key, plain), whole) << "final starts the next message afresh";

    // 16 + 24 bytes without final, the last 21 with it.
    std::string pieces;
    size_t cuts[] = {16, 24, 21};
    size_t at = 0;
    for (size_t i = 0; i < 3; ++i) {
      std::string buf(40, '\0');
      int length = static_cast<int>(buf.size());
      ASSERT_EQ(key->encrypt(i == 2, &buf[0], &length, plain.data() + at, static_cast<int>(cuts[i])), 1);
      pieces += buf.substr(0, static_cast<size_t>(length));
      at += cuts[i];
    }
    EXPECT_EQ(pieces, whole) << type;

    // Decrypted in two calls: all blocks but the last, then the last with final.
    size_t head = whole.size() - 8;
    std::string buf(whole.size(), '\0');
    int length = 0;
    ASSERT_EQ(key->decrypt(false, &buf[0], &length, whole.data(), static_cast<int>(head)), 1);
    std::string back = buf.substr(0, static_cast<size_t>(length));
    ASSERT_EQ(key->decrypt(true, &buf[0], &length, whole.data() + head, 8), 1);
    back += buf.substr(0, static_cast<size_t>(length));
    EXPECT_EQ(back, plain) << type;
    mgr->destroySessionKey(key);
  }
}

TEST_F(SessionKeyTest, EncryptAndDecryptRefusals) {
  SessionKey* des = mgr->createSessionKey(SessionKey::KEY_3DES, SessionKey::MODE_CBC);
  ASSERT_NE(des, nullptr);
  char buf[64] = {0};
  int length = 0;

  length = 64;
  EXPECT_EQ(des->encrypt(false, buf, &length, "12345", 5), -1) << "part of a block without final";
  length = 8;
  EXPECT_EQ(des->encrypt(true, buf, &length, "12345678", 8), -1) << "no room for the padding block";
  length = 4;
  EXPECT_EQ(des->encrypt(true, buf, &length, "12345", 5), -1) << "input longer than the buffer";
  length = 64;
  EXPECT_EQ(des->encrypt(false, buf, &length, nullptr, 8), -1) << "null input without final";
  length = 64;
  ASSERT_EQ(des->encrypt(true, buf, &length, nullptr, 99), 1) << "null input with final is empty";
  EXPECT_EQ(length, 8);
  EXPECT_EQ(decryptAll(des, std::string(buf, 8)), "");

  std::string bad = encryptAll(des, "x");
  bad[7] ^= 0x40;  // the padding no longer checks
  EXPECT_EQ(decryptAll(des, bad), "failed");
  EXPECT_EQ(des->decrypt(true, buf, &length, "1234567", 7), -1) << "not whole blocks";
  EXPECT_EQ(des->decrypt(true, buf, &length, nullptr, 0), -1) << "final with no block";
  EXPECT_EQ(decryptAll(des, encryptAll(des, kMessage)), kMessage) << "a failed call leaves the key usable";

  // Wrapping into a buffer shorter than the receiver's modulus.
  char wrapped[128];
  length = 127;
  EXPECT_EQ(des->getSessionKey(wrapped, &length, peer), -1);
  EXPECT_EQ(des->getSessionKey(wrapped, &length, nullptr), -1);
  mgr->destroySessionKey(des);

  CSP::SessionKey_CSP empty;
  length = 64;
  EXPECT_EQ(empty.encrypt(true, buf, &length, "x", 1), -1);
  EXPECT_EQ(empty.decrypt(true, buf, &length, "x", 1), -1);
  EXPECT_EQ(empty.getIV(nullptr, &length), -1);
  EXPECT_EQ(empty.getSessionKey(wrapped, &length, peer), -1);
  EXPECT_EQ(empty.getBlockSize(), 0);
  EXPECT_EQ(empty.getKeySize(), 0);
  EXPECT_EQ(empty.getKeyType(), SessionKey::KEY_RC4);
  EXPECT_EQ(empty.getKeyMode(), SessionKey::MODE_CBC);
}

TEST_F(SessionKeyTest, PasswordKeysAreBytesToKeyWithSha1AndCountTwo) {
  struct Case {
    SessionKey::SESSIONKEYTYPE type;
    SessionKey::SESSIONKEYMODE mode;
    const EVP_CIPHER* reference;
    const char* cipher;
    const char* iv;
    int bits;
  } cases[] = {
      {SessionKey::KEY_3DES, SessionKey::MODE_CBC, EVP_des_ede3_cbc(), "-des-ede3-cbc", "0000000000000000", 192},
      {SessionKey::KEY_3DES, SessionKey::MODE_ECB, EVP_des_ede3_cbc(), "-des-ede3", "", 192},
      {SessionKey::KEY_RC4, SessionKey::MODE_CBC, EVP_des_ede3_cbc(), "-rc4", "", 128},
  };
  const std::string password = "correct horse battery staple";
  for (const Case& c : cases) {
    std::string expected = bytesToKey(c.reference, EVP_sha1(), nullptr, password, 2, nullptr);
    expected.resize(static_cast<size_t>(c.bits / 8));
    SessionKey* key = mgr->createSessionKey(password.data(), static_cast<int>(password.size()), own, c.type, c.mode);
    ASSERT_NE(key, nullptr) << c.cipher;
    EXPECT_EQ(key->getKeySize(), c.bits);
    EXPECT_EQ(hex(rawKeyViaOpenssl(key)), hex(expected)) << c.cipher;
    EXPECT_EQ(opensslDecrypt(c.cipher, expected, c.iv, encryptAll(key, kMessage)), kMessage) << c.cipher;
    mgr->destroySessionKey(key);
  }
  // The derivation needs the key pair's private key; the pair stays the caller's.
  EXPECT_EQ(mgr->createSessionKey("pw", 2, nullptr, SessionKey::KEY_3DES, SessionKey::MODE_CBC), nullptr);
  EXPECT_EQ(mgr->createSessionKey("pw", 2, peer, SessionKey::KEY_3DES, SessionKey::MODE_CBC), nullptr);
  EXPECT_EQ(mgr->createSessionKey("pw", 2, own, static_cast<SessionKey::SESSIONKEYTYPE>(4), SessionKey::MODE_CBC),
            nullptr);
  EXPECT_EQ(mgr->createSessionKey("pw", 2, own, SessionKey::KEY_3DES, static_cast<SessionKey::SESSIONKEYMODE>(3)),
            nullptr);
  EXPECT_EQ(own->getKeySize(), 1024);
}

TEST(DeriveKeyAndIV, MatchesOpensslBytesToKey) {
  const unsigned char salt[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  struct Case {
    HASHTYPE type;
    const EVP_MD* md;
    const EVP_CIPHER* cipher;  // gives the key and IV lengths
    const unsigned char* salt;
    const char* data;
    int count;
  } cases[] = {
      {HASH_SHA1, EVP_sha1(), EVP_des_ede3_cbc(), nullptr, "secret", 1},
      {HASH_SHA1, EVP_sha1(), EVP_des_ede3_cbc(), nullptr, "secret", 2},
      {HASH_SHA1, EVP_sha1(), EVP_aes_256_cbc(), salt, "secret", 3},
      {HASH_MD5, EVP_md5(), EVP_des_ede3_cbc(), salt, "", 1},
      {HASH_MD5, EVP_md5(), EVP_aes_256_cbc(), nullptr, "a longer password of some bytes", 2},
  };
  for (const Case& c : cases) {
    std::string expectedIv;
    std::string expectedKey = bytesToKey(c.cipher, c.md, c.salt, c.data, c.count, &expectedIv);
    unsigned char key[64], iv[32];
    int ivLength = static_cast<int>(expectedIv.size());
    int n = CSP::SessionKey_CSP::deriveKeyAndIV(static_cast<int>(expectedKey.size() * 8), ivLength, c.type, c.salt,
                                                reinterpret_cast<const unsigned char*>(c.data),
                                                static_cast<int>(std::strlen(c.data)), c.count, key, iv);
    EXPECT_EQ(n, static_cast<int>(expectedKey.size()));
    EXPECT_EQ(hex(std::string(reinterpret_cast<char*>(key), expectedKey.size())), hex(expectedKey)) << c.data;
    EXPECT_EQ(hex(std::string(reinterpret_cast<char*>(iv), expectedIv.size())), hex(expectedIv)) << c.data;
  }
  unsigned char key[24], iv[8];
  EXPECT_EQ(CSP::SessionKey_CSP::deriveKeyAndIV(192, 8, static_cast<HASHTYPE>(3), nullptr,
                                                reinterpret_cast<const unsigned char*>("x"), 1, 1, key, iv),
            -1);
}

TEST_F(SessionKeyTest, OneKeySharedBetweenThreads) {
  SessionKey* key = mgr->createSessionKey(SessionKey::KEY_3DES, SessionKey::MODE_CBC);
  ASSERT_NE(key, nullptr);
  const std::string expected = encryptAll(key, kMessage);
  std::vector<std::thread> threads;
  std::vector<int> mismatches(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i)
        if (encryptAll(key, kMessage) != expected || decryptAll(key, expected) != kMessage) ++mismatches[t];
    });
  for (auto& th : threads) th.join();
  for (int m : mismatches) EXPECT_EQ(m, 0);
  mgr->destroySessionKey(key);
}
