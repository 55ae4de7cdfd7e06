/*
 * Checks RSA keys from two sources: the container key, which is generated on first request and
 * kept in a file, and public keys imported from a DER blob. Blobs, ciphertexts and the stored key
 * are passed to the openssl command and back, so both sides must agree on the formats. Failures
 * are read through the last error, with type 70 and a code that depends on the operation: 20 for
 * encrypt, 30 for decrypt, 40 for import, 50 and 60 for exporting the blob. The error is process
 * state that a call may leave alone, so tests clear or preset it before the call they check.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "Private_Security/PKIKey_CSP.h"
#include "Private_System/ErrorCode.h"
#include "SecurityTestUtil.h"

using namespace P2P::SecurityAPI;
using P2P::System::ErrorCode;
using sectest::openssl;

namespace {

class PKIKeyTest : public sectest::SecurityTest {};

int lastCode() { return ErrorCode::getLastErrorCode().getErrorCode(); }
int lastType() { return ErrorCode::getLastErrorCode().getType(); }
void clearError() { ErrorCode::setLastErrorCode(0, 0); }

// On failure the text starts with "failed: ", so it cannot be taken for a modulus line, and the
// openssl message shows up in the test output.
std::string modulusOf(const std::vector<std::string>& args) {
  std::string out;
  if (openssl(args, &out) != 0) return "failed: " + out;
  return out;
}

}  // namespace

// The first call creates the container key and later calls return the same one, whatever size they
// ask for. Equal public blobs show that it is the same key and not a new one of equal size.
TEST_F(PKIKeyTest, ContainerKeyIsGeneratedOnceAndStoredForTheUserOnly) {
  PKIKey* key = mgr->createPKIKey(1536);  // not 2048: 1024 bits
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->getKeySize(), 1024);
  EXPECT_EQ(key->getKeyType(), PKIKey::KEY_PAIR);
  PKIKey* again = mgr->createPKIKey(2048);  // the container has a key: bits are ignored
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->getKeySize(), 1024);
  EXPECT_EQ(publicBlob(key), publicBlob(again));
  mgr->destroyPKIKey(key);
  mgr->destroyPKIKey(again);

  struct stat st;
  ASSERT_EQ(::stat(containerKeyFile().c_str(), &st), 0);
  // The mask drops the file type bits. 0600 lets the owner alone read and write the key file; the
  // folder checked below also needs the execute bit to be entered, hence 0700.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((keyDir + "/lzdbysngtvblxdcdq").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(PKIKeyTest, PublicKeyBlobIsPkcs1RsaPublicKeyDer) {
  PKIKey* key = mgr->createPKIKey(2048);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->getKeySize(), 2048);
  zvtest::writeFile(dir.file("pub.der"), publicBlob(key));
  // openssl reads it as a PKCS#1 RSAPublicKey and finds the container key's modulus.
  std::string ours = modulusOf({"rsa", "-RSAPublicKey_in", "-inform", "DER", "-in", dir.file("pub.der"), "-noout",
                                "-modulus"});
  std::string stored = modulusOf({"rsa", "-in", containerKeyFile(), "-noout", "-modulus"});
  // A failed run gives "failed: " in these eight characters, so this check keeps two failures from
  // counting as equal moduli.
  EXPECT_EQ(ours.substr(0, 8), "Modulus=");
  EXPECT_EQ(ours, stored);
  mgr->destroyPKIKey(key);
}

TEST_F(PKIKeyTest, GetRSAPublicKeyBuffers) {
  PKIKey* key = mgr->createPKIKey(1024);
  ASSERT_NE(key, nullptr);
  int length = 0;
  // A null buffer asks for the size only.
  ASSERT_EQ(key->getRSAPublicKey(nullptr, &length), 1);
  // The sum: the modulus takes 129 bytes, as a zero byte precedes its set top bit, plus 3 of tag
  // and length, making 132. The exponent takes 5, and the SEQUENCE header 3, which gives 140.
  EXPECT_EQ(length, 140);  // SEQUENCE of a 129-byte modulus INTEGER and 65537
  std::string buf(200, 'x');
  // 139, one byte short, is the closest size that must be refused.
  int shortLength = length - 1;
  clearError();
  EXPECT_EQ(key->getRSAPublicKey(&buf[0], &shortLength), -1);
  EXPECT_EQ(lastType(), 70);
  EXPECT_EQ(lastCode(), 50);
  int bigLength = 200;
  EXPECT_EQ(key->getRSAPublicKey(&buf[0], &bigLength), 1);
  EXPECT_EQ(bigLength, 200);  // the length is not written
  EXPECT_EQ(buf.substr(0, 140), publicBlob(key));
  mgr->destroyPKIKey(key);

  // An object with no key has no blob.
  CSP::PKIKey_CSP empty;
  // Without a key the size query still succeeds and reports 0, while a request for the bytes
  // fails. The buffer is large enough there, so the code is 60 and not the 50 of a short buffer.
  EXPECT_EQ(empty.getKeySize(), -1);
  EXPECT_EQ(empty.getRSAPublicKey(nullptr, &length), 1);
  EXPECT_EQ(length, 0);
  length = 200;
  EXPECT_EQ(empty.getRSAPublicKey(&buf[0], &length), -1);
  EXPECT_EQ(lastCode(), 60);
}

TEST_F(PKIKeyTest, ImportsAnOpensslPublicKeyAndKeepsItsBlob) {
  sectest::opensslKey(dir, "peer", 1024);
  std::string der = zvtest::readFile(dir.file("peer.der"));
  PKIKey* key = mgr->createPKIKey(der.data(), static_cast<int>(der.size()));
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->getKeyType(), PKIKey::KEY_PUBLIC);
  EXPECT_EQ(key->getKeySize(), 1024);
  EXPECT_EQ(publicBlob(key), der);

  // A key is taken once: a second import fails and sets no code.
  ErrorCode::setLastErrorCode(1, 2);
  EXPECT_EQ(key->initKey(der.data(), static_cast<int>(der.size())), -1);
  EXPECT_EQ(lastType(), 1);
  EXPECT_EQ(lastCode(), 2);
  mgr->destroyPKIKey(key);
}

// Import accepts exactly one complete RSAPublicKey with nothing after it. The SubjectPublicKeyInfo
// case is valid DER for the same key and also starts with a SEQUENCE, but wraps the key in an
// algorithm identifier, so it must be refused too.
TEST_F(PKIKeyTest, MalformedBlobsAreRefusedWithError40) {
  sectest::opensslKey(dir, "peer", 1024);
  std::string der = zvtest::readFile(dir.file("peer.der"));
  std::string spki;
  ASSERT_EQ(openssl({"rsa", "-in", dir.file("peer.pem"), "-pubout", "-outform", "DER", "-out", dir.file("spki")}), 0);
  spki = zvtest::readFile(dir.file("spki"));
  std::string flipped = der;
  flipped[0] = 0x31;  // SET instead of SEQUENCE
  struct Case {
    const char* name;
    std::string blob;
  } cases[] = {
      {"empty", ""},
      {"one byte", "\x30"},
      {"truncated", der.substr(0, der.size() - 1)},
      {"trailing byte", der + '\0'},
      {"wrong tag", flipped},
      {"SubjectPublicKeyInfo", spki},
      {"text", "-----BEGIN RSA PUBLIC KEY-----"},
  };
  for (const Case& c : cases) {
    clearError();
    PKIKey* key = mgr->createPKIKey(c.blob.data(), static_cast<int>(c.blob.size()));
    EXPECT_EQ(key, nullptr) << c.name;
    EXPECT_EQ(lastType(), 70) << c.name;
    EXPECT_EQ(lastCode(), 40) << c.name;
    mgr->destroyPKIKey(key);
  }
  clearError();
  // The length is not 0 here, so the null pointer itself has to be noticed.
  EXPECT_EQ(mgr->createPKIKey(nullptr, 10), nullptr);
  EXPECT_EQ(lastCode(), 40);
  mgr->destroyPKIKey(nullptr);
}

TEST_F(PKIKeyTest, EncryptionInteroperatesWithOpenssl) {
  sectest::opensslKey(dir, "peer", 1024);
  std::string der = zvtest::readFile(dir.file("peer.der"));
  PKIKey* peer = mgr->createPKIKey(der.data(), static_cast<int>(der.size()));
  PKIKey* own = mgr->createPKIKey(1024);
  ASSERT_NE(peer, nullptr);
  ASSERT_NE(own, nullptr);

  // Ours to openssl: encrypted under the peer's public key, decrypted by openssl.
  const std::string message = "session bytes for the peer";
  char out[128];
  // The capacity going in, the ciphertext length coming out; for a 1024-bit key that is 128
  // whatever the message length.
  int outLength = sizeof out;
  ASSERT_EQ(peer->encrypt(message.data(), static_cast<int>(message.size()), out, outLength), 1);
  EXPECT_EQ(outLength, 128);
  zvtest::writeFile(dir.file("ct"), std::string(out, outLength));
  std::string plain;
  ASSERT_EQ(openssl({"pkeyutl", "-decrypt", "-inkey", dir.file("peer.pem"), "-in", dir.file("ct"), "-out",
                     dir.file("pt")}, &plain), 0) << plain;
  EXPECT_EQ(zvtest::readFile(dir.file("pt")), message);

  // openssl to ours: encrypted with our written public key, decrypted by the container key.
  zvtest::writeFile(dir.file("own.der"), publicBlob(own));
  zvtest::writeFile(dir.file("msg"), message);
  std::string log;
  ASSERT_EQ(openssl({"pkeyutl", "-encrypt", "-pubin", "-keyform", "DER", "-inkey", dir.file("own.der"), "-in",
                     dir.file("msg"), "-out", dir.file("ct2")}, &log), 0) << log;
  std::string ct2 = zvtest::readFile(dir.file("ct2"));
  char back[128];
  int backLength = sizeof back;
  ASSERT_EQ(own->decrypt(ct2.data(), static_cast<int>(ct2.size()), back, backLength), 1);
  EXPECT_EQ(std::string(back, backLength), message);

  // In place, as the copy-then-encrypt contract allows.
  char inPlace[128];
  std::memcpy(inPlace, message.data(), message.size());
  int inPlaceLength = sizeof inPlace;
  // Input and output are the same buffer. The 26 message bytes grow to 128, so the buffer must
  // have the size of the modulus from the start, not that of the message.
  ASSERT_EQ(own->encrypt(inPlace, static_cast<int>(message.size()), inPlace, inPlaceLength), 1);
  ASSERT_EQ(own->decrypt(inPlace, inPlaceLength, inPlace, inPlaceLength), 1);
  EXPECT_EQ(std::string(inPlace, inPlaceLength), message);

  mgr->destroyPKIKey(peer);
  mgr->destroyPKIKey(own);
}

TEST_F(PKIKeyTest, EncryptAndDecryptRefuseWhatDoesNotFit) {
  sectest::opensslKey(dir, "peer", 1024);
  std::string der = zvtest::readFile(dir.file("peer.der"));
  PKIKey* peer = mgr->createPKIKey(der.data(), static_cast<int>(der.size()));
  PKIKey* own = mgr->createPKIKey(1024);
  ASSERT_NE(peer, nullptr);
  ASSERT_NE(own, nullptr);
  char ct[128];
  int ctLength = sizeof ct;
  // A real ciphertext for own, so the short-buffer case below cannot fail because of bad data.
  ASSERT_EQ(own->encrypt("x", 1, ct, ctLength), 1);

  std::string big(300, 'a');
  // PKCS#1 v1.5 padding takes 11 bytes, so 128 - 11 = 117 is the most that fits and 118 must fail.
  // The 0x11 garbage has the right length and is below the modulus, whose top bit is set, so
  // neither length nor range rules it out.
  struct Case {
    const char* name;
    PKIKey* key;
    bool decrypt;
    std::string in;
    // The capacity reported to the call, not the real one: out below holds 400 bytes, more than
    // any case claims.
    int outSize;
    int code;
    // A string cannot have a negative size, so this flag makes the loop pass -1 instead.
    bool negativeLength;
  } cases[] = {
      {"encrypt input beyond the modulus less padding", own, false, std::string(118, 'a'), 300, 20, false},
      {"encrypt input longer than the buffer", own, false, std::string(20, 'a'), 10, 20, false},
      {"encrypt into less than the modulus", own, false, "abc", 127, 20, false},
      {"encrypt negative length", own, false, "", 128, 20, true},
      {"decrypt input longer than the modulus", own, true, big, 300, 30, false},
      {"decrypt input longer than the buffer", own, true, std::string(ct, 128), 100, 30, false},
      {"decrypt garbage", own, true, std::string(128, '\x11'), 128, 30, false},
      {"decrypt with a public key only", peer, true, std::string(ct, 128), 128, 30, false},
  };
  for (const Case& c : cases) {
    clearError();
    std::string out(400, '\0');
    int outLength = c.outSize;
    int length = c.negativeLength ? -1 : static_cast<int>(c.in.size());
    int rc = c.decrypt ? c.key->decrypt(c.in.data(), length, &out[0], outLength)
                       : c.key->encrypt(c.in.data(), length, &out[0], outLength);
    EXPECT_EQ(rc, -1) << c.name;
    EXPECT_EQ(lastType(), 70) << c.name;
    EXPECT_EQ(lastCode(), c.code) << c.name;
  }
  // Exactly the largest input that fits: 117 bytes for a 1024-bit modulus.
  ctLength = sizeof ct;
  EXPECT_EQ(own->encrypt(std::string(117, 'a').data(), 117, ct, ctLength), 1);
  // Null pointers are refused for the input of encrypt and for the output of decrypt, even with a
  // length above 0.
  int n = 10;
  EXPECT_EQ(own->encrypt(nullptr, 1, ct, n), -1);
  EXPECT_EQ(own->decrypt(ct, 128, nullptr, n), -1);
  mgr->destroyPKIKey(peer);
  mgr->destroyPKIKey(own);
}

// After fini neither source gives a key. The blob is valid, yet its import reports 40, the same
// code as a malformed one, so the code alone does not tell the two causes apart.
TEST_F(PKIKeyTest, ContainerKeyNeedsTheProcessProvider) {
  mgr->fini();
  EXPECT_EQ(mgr->createPKIKey(1024), nullptr);
  sectest::opensslKey(dir, "peer", 1024);
  std::string der = zvtest::readFile(dir.file("peer.der"));
  clearError();
  EXPECT_EQ(mgr->createPKIKey(der.data(), static_cast<int>(der.size())), nullptr);
  EXPECT_EQ(lastCode(), 40);
}
