/*
 * Checks Signature objects made by the fixture's mgr, using the openssl command line as the
 * independent second party: it verifies what we sign and signs what we verify. Data moves through
 * files in the fixture's dir. A signature must be fed as init(), then update(), then final() to
 * sign or verify() to check. The last argument of createSignature() decides who destroys the key,
 * which sets the clean-up order in the tests.
 */
#include <gtest/gtest.h>

#include <string>

#include "Private_Security/Signature_CSP.h"
#include "SecurityTestUtil.h"

using namespace P2P::SecurityAPI;
using sectest::openssl;

namespace {

const std::string kMessage = "index of package 42, signed by its sender\n";

class SignatureTest : public sectest::SecurityTest {
 protected:
  // Signs kMessage (fed in two parts) with a signature over key; empty on failure.
  static std::string sign(Signature* sig) {
    // kMessage is 42 bytes, so the parts are 10 and 32. openssl hashes the message file as one
    // piece, so its check also proves that updates add up. Starting with init() lets a test call
    // this again on the same object.
    if (sig->init() != 1 || sig->update(kMessage.data(), 10) != 1 ||
        sig->update(kMessage.data() + 10, static_cast<unsigned>(kMessage.size() - 10)) != 1)
      return std::string();
    // final() takes the buffer's capacity in length and leaves the signature's size there, which
    // is why the result is cut to length.
    std::string out(512, '\0');
    unsigned length = static_cast<unsigned>(out.size());
    if (sig->final(&out[0], &length) != 1) return std::string();
    return out.substr(0, length);
  }
};

}  // namespace

TEST_F(SignatureTest, OpensslVerifiesWithOurWrittenPublicKey) {
  struct Case {
    HASHTYPE type;
    const char* digest;
  } cases[] = {{HASH_SHA1, "-sha1"}, {HASH_MD5, "-md5"}};
  PKIKey* key = mgr->createPKIKey(1024);
  ASSERT_NE(key, nullptr);
  zvtest::writeFile(dir.file("pub.der"), publicBlob(key));
  zvtest::writeFile(dir.file("msg"), kMessage);
  std::string log;
  // The blob as a PKCS#1 RSAPublicKey, made PEM by openssl for its verifier.
  ASSERT_EQ(openssl({"rsa", "-RSAPublicKey_in", "-inform", "DER", "-in", dir.file("pub.der"), "-pubout", "-out",
                     dir.file("pub.pem")}, &log), 0) << log;
  for (const Case& c : cases) {
    // With false the key stays ours: both rounds share it, and it is destroyed after the loop.
    Signature* sig = mgr->createSignature(c.type, key, false);
    EXPECT_EQ(sig->lenForDigest(), 128);
    std::string s = sign(sig);
    // A 1024-bit RSA key gives a signature of 1024 / 8 = 128 bytes.
    ASSERT_EQ(s.size(), 128u) << c.digest;
    zvtest::writeFile(dir.file("sig"), s);
    EXPECT_EQ(openssl({"dgst", c.digest, "-verify", dir.file("pub.pem"), "-signature", dir.file("sig"),
                       dir.file("msg")}, &log), 0) << c.digest << ": " << log;
    // No new init() or update(): the digest gathered by sign() must still be usable after final().
    EXPECT_EQ(sig->verify(s.data(), static_cast<unsigned>(s.size())), 1);
    // Flipping one bit in the middle keeps the length at 128, so the refusal must come from the
    // content.
    s[64] ^= 1;
    EXPECT_EQ(sig->verify(s.data(), static_cast<unsigned>(s.size())), -1);
    mgr->destroySignature(sig);
  }
  mgr->destroyPKIKey(key);
}

// openssl signs with peer.pem and we verify with the key imported from peer.der, so the two files
// must hold the same key.
TEST_F(SignatureTest, VerifiesOpensslSignaturesWithAnImportedKey) {
  sectest::opensslKey(dir, "peer", 1024);
  zvtest::writeFile(dir.file("msg"), kMessage);
  std::string der = zvtest::readFile(dir.file("peer.der"));
  for (HASHTYPE type : {HASH_SHA1, HASH_MD5}) {
    const char* digest = type == HASH_SHA1 ? "-sha1" : "-md5";
    ASSERT_EQ(openssl({"dgst", digest, "-sign", dir.file("peer.pem"), "-out", dir.file("sig"), dir.file("msg")}), 0);
    std::string s = zvtest::readFile(dir.file("sig"));
    // The signature owns its key here: destroying it deletes the key.
    Signature* sig = mgr->createSignature(type, mgr->createPKIKey(der.data(), static_cast<int>(der.size())), true);
    ASSERT_EQ(sig->init(), 1);
    ASSERT_EQ(sig->update(kMessage.data(), static_cast<unsigned>(kMessage.size())), 1);
    EXPECT_EQ(sig->verify(s.data(), static_cast<unsigned>(s.size())), 1) << digest;
    // One byte short, 127 instead of 128. This failed check must leave the digest intact, as the
    // next update() continues it.
    EXPECT_EQ(sig->verify(s.data(), static_cast<unsigned>(s.size() - 1)), -1) << digest;
    ASSERT_EQ(sig->update("!", 1), 1);  // the digest so far now differs
    EXPECT_EQ(sig->verify(s.data(), static_cast<unsigned>(s.size())), -1) << digest;
    mgr->destroySignature(sig);
  }
  // Destroying null must be harmless.
  mgr->destroySignature(nullptr);
}

TEST_F(SignatureTest, Refusals) {
  PKIKey* key = mgr->createPKIKey(1024);
  ASSERT_NE(key, nullptr);
  Signature* sig = mgr->createSignature(HASH_SHA1, key, false);
  char out[256];
  unsigned length = sizeof out;
  EXPECT_EQ(sig->update("x", 1), -1) << "before init";
  EXPECT_EQ(sig->final(out, &length), -1) << "before init";
  EXPECT_EQ(sig->verify(out, 128), -1) << "before init";
  ASSERT_EQ(sig->init(), 1);
  // One byte less than the 128 needed is refused, and the same digest can then be signed with an
  // exact fit. No update() came before, so this signs an empty message.
  length = 127;
  EXPECT_EQ(sig->final(out, &length), -1) << "buffer shorter than the signature";
  length = 128;
  EXPECT_EQ(sig->final(out, &length), 1);
  EXPECT_EQ(sig->type(), HASH_SHA1);
  EXPECT_EQ(sig->getKey(), key);
  mgr->destroySignature(sig);

  // A missing key is accepted at creation and reported by the later calls, as is the unknown hash
  // type below.
  Signature* keyless = mgr->createSignature(HASH_SHA1, nullptr, false);
  EXPECT_EQ(keyless->init(), -1);
  EXPECT_EQ(keyless->lenForDigest(), -1);
  mgr->destroySignature(keyless);

  Signature* badType = mgr->createSignature(static_cast<HASHTYPE>(9), key, false);
  EXPECT_EQ(badType->init(), -1);
  mgr->destroySignature(badType);
  mgr->destroyPKIKey(key);
}

TEST_F(SignatureTest, KeysOnTheProcessProviderSignWithTheContainerKey) {
  // As the provider does: signing uses its exchange key pair, whatever public key the object holds.
  sectest::opensslKey(dir, "peer", 1024);
  std::string der = zvtest::readFile(dir.file("peer.der"));
  PKIKey* peer = mgr->createPKIKey(der.data(), static_cast<int>(der.size()));
  // bySigner owns peer, so peer has no destroyPKIKey() of its own below.
  Signature* bySigner = mgr->createSignature(HASH_SHA1, peer, true);
  EXPECT_EQ(sign(bySigner), std::string()) << "no container key yet";
  // Creating this key is what gives the container a key pair; the same bySigner object, which
  // failed above, can now sign.
  PKIKey* own = mgr->createPKIKey(1024);
  ASSERT_NE(own, nullptr);
  std::string s = sign(bySigner);
  ASSERT_EQ(s.size(), 128u);
  // Verifying with own rather than peer shows which key made the signature.
  Signature* check = mgr->createSignature(HASH_SHA1, own, false);
  ASSERT_EQ(check->init(), 1);
  ASSERT_EQ(check->update(kMessage.data(), static_cast<unsigned>(kMessage.size())), 1);
  EXPECT_EQ(check->verify(s.data(), static_cast<unsigned>(s.size())), 1);
  mgr->destroySignature(check);
  mgr->destroySignature(bySigner);
  mgr->destroyPKIKey(own);
}
