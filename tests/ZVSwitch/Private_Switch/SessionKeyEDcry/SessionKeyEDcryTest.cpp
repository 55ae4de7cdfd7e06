// The session-key store in one process without the network: the unit format
// and its lengths, the key tables and their deferred release, password keys,
// and the cipher checked against the openssl tool and Python's zlib.
#include <ace/Message_Block.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Private_Security/SecurityManager.h"
#include "Private_Switch/SessionKeyEDcry/SessionKeyEDcry.h"
#include "Private_System/ZVSystem.h"
#include "common/LogCapture.h"
#include "common/OpenSSLTool.h"
#include "common/TestUtil.h"
#include "common/UnitFormat.h"

using P2P::SecurityAPI::SecurityManager;
using P2P::SecurityAPI::SessionKey;
using P2P::Switch::convertEncryLenToOriginalLen;
using P2P::Switch::convertEncryLenToOriginalLen_;
using P2P::Switch::convertOriginalLenToEncryLen;
using P2P::Switch::convertOriginalLenToEncryLen_;
using P2P::Switch::SessionKeyEDcry;
using P2P::Switch::SessionKeyPtr;

namespace {

const SessionKey::SESSIONKEYTYPE RC4 = SessionKey::KEY_RC4;
const SessionKey::SESSIONKEYTYPE DES3 = SessionKey::KEY_3DES;

// GoogleTest builds a new fixture object for every test, but the store and the security manager
// are process-wide instances. Only the init and fini pairs below separate the tests: checks on
// exact key counts, such as 2 or 1023, hold only if each test starts with an empty store.
class SessionKeyStore : public ::testing::Test {
 protected:
  // ZV_KEY_DIR is set before the security manager starts, so its keys belong to this test's
  // temporary directory. Success is 1 for the security manager but 0 for the store, so the two
  // checks must not be made alike.
  void SetUp() override {
    P2P::System::ZVSystem::init();
    ::setenv("ZV_KEY_DIR", dir_.file("keys").c_str(), 1);
    ASSERT_EQ(SecurityManager::instance()->init(), 1);
    ASSERT_EQ(store()->init(), 0);
  }
  // Shuts down in the reverse order of SetUp, so the store lets go of its keys while the security
  // manager is still up. A test may already have called the store's fini itself, so that call has
  // to bear being repeated.
  void TearDown() override {
    store()->fini();
    SecurityManager::instance()->fini();
    P2P::System::ZVSystem::fini();
  }
  static SessionKeyEDcry* store() { return SessionKeyEDcry::instance(); }
  // The argument is a flag, not the type: RC4 passes true, and any other type passes false, which
  // the tests rely on to mean Triple DES.
  SessionKeyPtr key(SessionKey::SESSIONKEYTYPE type) { return store()->createSessionKey(type == RC4); }

  // What getDecryDataIntoBuffer appends, and its result.
  static int decode(const std::string& in, SessionKey* key, int unit, bool crc, std::string* plain) {
    // The block starts with 16 bytes although most callers expect more, for example 60 bytes from
    // one RC4 unit of 64. The decoder therefore has to enlarge the block it is given. The plain
    // text is copied even when the result is an error, so tests can see what was appended before
    // the failure.
    ACE_Message_Block out(16);
    int rc = store()->getDecryDataIntoBuffer(in.data(), static_cast<int>(in.size()), &out, key, unit, crc);
    plain->assign(out.rd_ptr(), out.length());
    return rc;
  }

  // Holds the key directory as well as the files exchanged with openssl and Python; each test gets
  // its own.
  zvtest::TempDir dir_;
};

// One row for either direction: len is the plain length when converting to encrypted and the
// encrypted length when converting back. The text in what is printed when a row fails.
struct LengthCase {
  const char* what;
  uint64_t len;
  SessionKey::SESSIONKEYTYPE type;
  unsigned unit;
  uint64_t expected;
};

}  // namespace

// A unit of U bytes carries U-h bytes of data, with h 4 for RC4 (the CRC) and 5 for Triple DES
// (the CRC and at least one padding byte). 20000 bytes in RC4 units of 8192 are two full units of
// 8188 and a rest of 3624, giving 2*8192 + 3628 = 20012. With Triple DES a rest of 4 makes 8 bytes
// with its CRC, and padding adds a whole block: 16. Exact multiples get no empty last unit.
TEST(SessionKeyLengths, PlainToEncryptedAndBack) {
  const LengthCase toEncrypted[] = {
      {"20000 bytes, RC4, unit 8192", 20000, RC4, 8192, 20012},
      {"Triple DES, a rest of 4", 2 * 8187 + 4, DES3, 8192, 2 * 8192 + 16},
      {"Triple DES, a rest of 3 pads to 8", 8187 + 3, DES3, 8192, 8192 + 8},
      {"0, RC4", 0, RC4, 8192, 0},
      {"0, Triple DES", 0, DES3, 4096, 0},
      {"a multiple of U-h, RC4", 3 * 8188, RC4, 8192, 3 * 8192},
      {"a multiple of U-h, Triple DES", 5 * 8187, DES3, 8192, 5 * 8192},
      {"a unit without room for data, RC4", 100, RC4, 4, 0},
      {"a unit without room for data, Triple DES", 100, DES3, 5, 0},
      {"unit 0", 100, RC4, 0, 0},
  };
  // The names with and without the trailing underscore must give the same result for every row.
  for (const LengthCase& c : toEncrypted) {
    EXPECT_EQ(convertOriginalLenToEncryLen_(c.len, c.type, c.unit), c.expected) << c.what;
    EXPECT_EQ(convertOriginalLenToEncryLen(c.len, c.type, c.unit), c.expected) << c.what;
  }
  // A rest that cannot hold a byte of data makes the whole length invalid: 8192+4 gives 0, not
  // 8188. For Triple DES the way back is an upper bound, since the padding length is unknown
  // before decryption. A rest of 16 counts as 16-5 = 11 bytes, though a rest of 4 plain bytes also
  // encrypts to 16.
  const LengthCase toPlain[] = {
      {"20012 bytes, RC4, unit 8192", 20012, RC4, 8192, 20000},
      {"whole units, Triple DES", 3 * 8192, DES3, 8192, 3 * 8187},
      {"an encrypted rest of 1", 8192 + 1, RC4, 8192, 0},
      {"an encrypted rest of 4", 8192 + 4, RC4, 8192, 0},
      {"an encrypted rest of 2, Triple DES", 2 * 8192 + 2, DES3, 8192, 0},
      {"a rest of 5 holds one byte", 8192 + 5, RC4, 8192, 8188 + 1},
      {"0", 0, DES3, 8192, 0},
      {"Triple DES padding counts as data", 8192 + 16, DES3, 8192, 8187 + 11},
      {"unit 0", 100, RC4, 0, 0},
      {"a unit without room for data", 100, DES3, 5, 0},
  };
  for (const LengthCase& c : toPlain) {
    EXPECT_EQ(convertEncryLenToOriginalLen_(c.len, c.type, c.unit), c.expected) << c.what;
    EXPECT_EQ(convertEncryLenToOriginalLen(c.len, c.type, c.unit), c.expected) << c.what;
  }
}

TEST_F(SessionKeyStore, UnitTable) {
  for (SessionKey::SESSIONKEYTYPE type : {RC4, DES3}) {
    SCOPED_TRACE(type == RC4 ? "RC4" : "Triple DES");
    SessionKeyPtr k = key(type);
    ASSERT_NE(k, nullptr);
    // 4 for RC4 and 5 for Triple DES, so a full unit of 64 holds 60 or 59 bytes of data.
    const int h = SessionKeyEDcry::unitOverhead(type);
    const int unit = 64;
    std::string plain;

    // The largest chunk that fits one unit. With its CRC it is 64 bytes for RC4 and 63 for Triple
    // DES, which one padding byte brings to 64.
    const std::string one = zvtest::patternBytes(static_cast<size_t>(unit - h), 1);
    const std::string full = zvtest::encryptUnits(k.get(), one, unit);
    ASSERT_EQ(full.size(), static_cast<size_t>(unit));
    EXPECT_EQ(decode(full, k.get(), unit, true, &plain), 0);
    EXPECT_EQ(plain, one);

    // Nine bytes spill into a second, short unit: 13 bytes for RC4, 16 after padding for Triple
    // DES. The decoder must take the last unit at its real length.
    const std::string two = zvtest::patternBytes(static_cast<size_t>(unit - h) + 9, 2);
    EXPECT_EQ(decode(zvtest::encryptUnits(k.get(), two, unit), k.get(), unit, true, &plain), 0);
    EXPECT_EQ(plain, two);

    // A unit smaller than the overhead leaves no room for data and is refused before anything is
    // appended.
    EXPECT_EQ(decode(full, k.get(), h - 1, true, &plain), -1) << "unit below the overhead";
    EXPECT_TRUE(plain.empty());

    // A unit holding its CRC and no data, and one shorter still.
    EXPECT_EQ(decode(zvtest::encryptUnit(k.get(), zvtest::unitPlain("")), k.get(), unit, false, &plain), -1);
    // Three bytes are fewer than the CRC itself. Checking is off in both calls, so the refusal
    // comes from the length and not from a CRC mismatch.
    EXPECT_EQ(decode(zvtest::encryptUnit(k.get(), std::string(3, 'c')), k.get(), unit, false, &plain), -1);
    EXPECT_TRUE(plain.empty());

    // The second argument is XORed into the stored CRC: the data is intact and only the lowest CRC
    // bit is wrong, hence good ^ 1 in the expected log line.
    const std::string spoiled = zvtest::encryptUnit(k.get(), zvtest::unitPlain(one, 0x01));
    EXPECT_EQ(decode(spoiled, k.get(), unit, false, &plain), 0) << "CRC not checked";
    EXPECT_EQ(plain, one);
    zvtest::LogCapture log;
    EXPECT_EQ(decode(spoiled, k.get(), unit, true, &plain), -1);
    const uint32_t good = crc32_(0, reinterpret_cast<const unsigned char*>(one.data()), static_cast<unsigned>(one.size()));
    // In the log line, outmblen is the decrypted length including the CRC, 64 for RC4 and 63 for
    // Triple DES, while inlen and encrylen are both the 64 encrypted bytes.
    const std::string expected = "crc not same,crccheck:" + std::to_string(good) +
                                 ",crcres:" + std::to_string(good ^ 1u) + ",outmblen:" + std::to_string(unit - h + 4) +
                                 ",inlen:" + std::to_string(spoiled.size()) + ",encrylen:" +
                                 std::to_string(spoiled.size());
    EXPECT_NE(log.text().find(expected), std::string::npos) << log.text();
  }
}

TEST_F(SessionKeyStore, UnitsBeforeAFailureStayAppended) {
  SessionKeyPtr k = key(RC4);
  const int unit = 32;
  const std::string first = zvtest::patternBytes(28, 3);
  // The first unit is full, 28 bytes and a CRC making 32. The second holds 10 bytes under a CRC
  // with one bit flipped, so decoding fails only after the first unit's data was appended.
  const std::string in = zvtest::encryptUnits(k.get(), first, unit) +
                         zvtest::encryptUnit(k.get(), zvtest::unitPlain(zvtest::patternBytes(10, 4), 0x80));
  std::string plain;
  EXPECT_EQ(decode(in, k.get(), unit, true, &plain), -1);
  // A failure does not roll the output back, so a caller must look at the result and not at
  // whether the block holds data.
  EXPECT_EQ(plain, first);
}

TEST_F(SessionKeyStore, AHugeUnitCostsNoMoreThanTheData) {
  SessionKeyPtr k = key(RC4);
  const std::string plain = zvtest::patternBytes(50, 6);
  std::string out;
  // A step as a descriptor from outside may carry it: one short last unit.
  EXPECT_EQ(decode(zvtest::encryptUnit(k.get(), zvtest::unitPlain(plain)), k.get(), 0x7fffffff, true, &out), 0);
  EXPECT_EQ(out, plain);
}

TEST_F(SessionKeyStore, BrokenCipherTextIsACipherError) {
  SessionKeyPtr k = key(DES3);
  // Triple DES takes whole blocks only.
  std::string plain;
  zvtest::LogCapture log;
  // 13 is no multiple of the 8-byte block. Only the sign of the result is checked here, as the
  // exact value of a cipher error is not part of the contract; empty input and null arguments do
  // give exactly -1.
  EXPECT_LT(decode(std::string(13, 'x'), k.get(), 64, true, &plain), 0);
  EXPECT_NE(log.text().find("decry data return error"), std::string::npos);
  EXPECT_EQ(decode("", k.get(), 64, true, &plain), -1);
  EXPECT_EQ(store()->getDecryDataIntoBuffer("x", 1, nullptr, k.get(), 64, true), -1);
  EXPECT_EQ(store()->getDecryDataIntoBuffer("x", 1, nullptr, nullptr, 64, true), -1);
}

TEST_F(SessionKeyStore, DataFormsAndRoom) {
  SessionKeyPtr k = key(DES3);
  const std::string text = "nine byte";
  char out[32];
  // The length goes in as the room in the output and comes out as the bytes produced, so it has to
  // be set again before each call. Nine bytes pad to 16, so 8 is too small.
  int length = 8;  // too little room for the padded block pair
  EXPECT_EQ(store()->encryptdata(text.data(), 9, out, &length, k.get()), -1);
  length = sizeof out;
  ASSERT_EQ(store()->encryptdata(text.data(), 9, out, &length, k.get()), 1);
  EXPECT_EQ(length, 16);
  char back[32];
  // The plain text is only 9 bytes, but the room is compared with the 16 encrypted bytes, so 15 is
  // refused.
  int room = 15;  // the decryption needs room for the whole input
  EXPECT_EQ(store()->decryptdata(out, 16, back, &room, k.get()), -1);
  room = sizeof back;
  ASSERT_EQ(store()->decryptdata(out, 16, back, &room, k.get()), 1);
  EXPECT_EQ(std::string(back, static_cast<size_t>(room)), text);

  // Block forms: the output's write position moves by the produced length.
  ACE_Message_Block in(64), enc(64), dec(64);
  in.copy(text.data(), text.size());
  // Two bytes already in the block show that encryption appends behind them and does not
  // overwrite.
  enc.copy("ab", 2);
  ASSERT_EQ(store()->encryptdata(&in, &enc, k.get()), 1);
  EXPECT_EQ(enc.length(), 2u + 16u);
  // Skips those two bytes: decryption starts at the read position, and the cipher text must begin
  // there in whole blocks.
  enc.rd_ptr(2);
  ASSERT_EQ(store()->decryptdata(&enc, &dec, k.get()), 1);
  EXPECT_EQ(std::string(dec.rd_ptr(), dec.length()), text);
  EXPECT_EQ(store()->encryptdata(&in, &enc, nullptr), -1);
}

TEST_F(SessionKeyStore, UuidTableKeepsTheFirstKey) {
  SessionKeyPtr first = key(RC4), second = key(RC4);
  EXPECT_EQ(store()->getDecrySessionFromLocal("u"), nullptr);
  EXPECT_EQ(store()->setuuidmap("u", first), 1);
  // The result is 1 even though the second key is dropped. A caller that must know which key is in
  // force has to look it up afterwards.
  EXPECT_EQ(store()->setuuidmap("u", second), 1);
  EXPECT_EQ(store()->getDecrySessionFromLocal("u"), first);
  EXPECT_EQ(store()->getSessionKeyIfNotCreate("u"), first);
  // Without an entry a fresh RC4 key, not stored.
  SessionKeyPtr fresh = store()->getSessionKeyIfNotCreate("v");
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->getKeyType(), RC4);
  EXPECT_EQ(store()->getDecrySessionFromLocal("v"), nullptr);
  // A stored null stays too and is what lookups give.
  EXPECT_EQ(store()->setuuidmap("w", SessionKeyPtr()), 1);
  EXPECT_EQ(store()->setuuidmap("w", first), 1);
  EXPECT_EQ(store()->getDecrySessionFromLocal("w"), nullptr);
  EXPECT_EQ(store()->getSessionKeyIfNotCreate("w"), nullptr);
}

TEST_F(SessionKeyStore, ImportsThroughTheTemporaryKey) {
  SessionKeyPtr k = key(RC4);
  char blob[256];
  int length = sizeof blob;
  // With no key given and the last argument false, the store's own temporary key wraps the session
  // key. The result fills the RSA modulus, 128 bytes for 1024 bits. Success is 0 here, but 1 for
  // encryptdata and encryDataUsingPKI.
  ASSERT_EQ(store()->encrySessionKeyUsingPKI(k.get(), blob, &length, nullptr, false), 0);
  EXPECT_EQ(length, 128);
  SessionKeyPtr imported = store()->DecrySessionUsingPKI("u", blob, &length, RC4, SessionKey::MODE_CBC);
  ASSERT_NE(imported, nullptr);
  EXPECT_EQ(store()->getDecrySessionFromLocal("u"), imported);
  const std::string plain = zvtest::patternBytes(100);
  std::string out;
  // Units made with the original key open with the imported one, which proves that both hold the
  // same key and not merely that the import returned something.
  EXPECT_EQ(decode(zvtest::encryptUnits(k.get(), plain, 64), imported.get(), 64, true, &out), 0);
  EXPECT_EQ(out, plain);
  // The entry stays: another blob is not looked at.
  EXPECT_EQ(store()->DecrySessionUsingPKI("u", "junk", &length, RC4, SessionKey::MODE_CBC), imported);
  // A failed import is stored as null.
  int junk = 4;
  EXPECT_EQ(store()->DecrySessionUsingPKI("x", "junk", &junk, RC4, SessionKey::MODE_CBC), nullptr);
  // The entries are u and the null stored for x, so a failed import counts as a key too.
  EXPECT_EQ(store()->keyCount(), 2u);
  // Too little room for the wrapped key.
  length = 100;
  zvtest::LogCapture log;
  EXPECT_EQ(store()->encrySessionKeyUsingPKI(k.get(), blob, &length, nullptr, false), -1);
  EXPECT_NE(log.text().find("encry session error"), std::string::npos);
}

TEST_F(SessionKeyStore, TemporaryPublicKeyExport) {
  ACE_Message_Block out;
  ASSERT_EQ(store()->createTmpPKIandGetContent("any", out), 0);
  EXPECT_GT(out.length(), 100u);
  // DER of a PKCS#1 RSAPublicKey: a sequence.
  EXPECT_EQ(static_cast<unsigned char>(out.rd_ptr()[0]), 0x30);
  // Finishing the store drops its temporary key, so the export afterwards finds a length of 0 and
  // fails.
  store()->fini();
  zvtest::LogCapture log;
  EXPECT_EQ(store()->createTmpPKIandGetContent("any", out), -1);
  EXPECT_NE(log.text().find("cant get pki length,pkilen:0"), std::string::npos);
}

TEST_F(SessionKeyStore, ReleaseWaitsForTheThresholdAndSparesHeldKeys) {
  SessionKeyPtr shared = key(RC4);
  // 1022 keys by uuid and one password key: 1023 entries.
  for (int i = 0; i < 1022; ++i) store()->setuuidmap("u" + std::to_string(i), i < 2 ? key(RC4) : shared);
  const std::string password = "0123456789abcdef";
  // Only a weak pointer is kept, so the store is the sole owner and the pointer expires as soon as
  // the store drops the key.
  std::weak_ptr<SessionKey> passwordKey =
      store()->setSessionKeyWithPasswordContent("u0", password.data(), static_cast<int>(password.size()), RC4);
  ASSERT_FALSE(passwordKey.expired());
  ASSERT_EQ(store()->keyCount(), 1023u);

  std::weak_ptr<SessionKey> u0 = store()->getDecrySessionFromLocal("u0");
  // At 1023 entries the release only notes u0 as pending; nothing is removed before the count
  // reaches 1024.
  store()->releaseSessionKey("u0");
  EXPECT_EQ(store()->keyCount(), 1023u);
  EXPECT_NE(store()->getDecrySessionFromLocal("u0"), nullptr) << "a released key stays usable below the threshold";

  // A worker holds u1's key while the store lets go of it.
  SessionKeyPtr held = store()->getDecrySessionFromLocal("u1");
  std::weak_ptr<SessionKey> u1 = held;
  const std::string plain = zvtest::patternBytes(500);
  const std::string units = zvtest::encryptUnits(held.get(), plain, 128);
  std::promise<void> released;
  std::string decoded;
  // Starts at 1, which is neither success nor the usual failure, so a worker that never decoded
  // would be noticed.
  int decodedRc = 1;
  // The key is moved into the worker, leaving no strong reference in this thread. The lambda is
  // mutable because the worker resets its copy, and the wait on the promise makes it decode only
  // after the store has let go.
  std::thread worker([&, workerKey = std::move(held)]() mutable {
    released.get_future().wait();
    decodedRc = decode(units, workerKey.get(), 128, true, &decoded);
    workerKey.reset();
  });

  store()->setuuidmap("u1022", key(RC4));
  ASSERT_EQ(store()->keyCount(), 1024u);
  // This release finds 1024 entries and handles all pending uuids at once: u0 and u1 from the uuid
  // table and u0's password key make 3, leaving 1021.
  store()->releaseSessionKey("u1");
  // Both pending uuids went, the password key of u0 with them.
  EXPECT_EQ(store()->keyCount(), 1021u);
  EXPECT_EQ(store()->getDecrySessionFromLocal("u0"), nullptr);
  EXPECT_EQ(store()->getDecrySessionFromLocal("u1"), nullptr);
  EXPECT_TRUE(u0.expired());
  EXPECT_TRUE(passwordKey.expired());
  EXPECT_FALSE(u1.expired()) << "the worker still holds it";
  released.set_value();
  // The join must come before reading the worker's results and before expecting u1 to have
  // expired, since the worker drops the last reference.
  worker.join();
  EXPECT_EQ(decodedRc, 0);
  EXPECT_EQ(decoded, plain);
  EXPECT_TRUE(u1.expired());
  // The pending set started afresh: the next release below the threshold destroys nothing.
  store()->releaseSessionKey("u2");
  EXPECT_EQ(store()->keyCount(), 1021u);
}

TEST_F(SessionKeyStore, PasswordKeysAreKeptPerContent) {
  const std::string first = "first password..", second = "second password.";
  SessionKeyPtr a = store()->setSessionKeyWithPasswordContent("u", first.data(), 16, RC4);
  SessionKeyPtr b = store()->setSessionKeyWithPasswordContent("u", second.data(), 16, RC4);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  // The same uuid and content give the same key object again, not an equal copy.
  EXPECT_EQ(store()->setSessionKeyWithPasswordContent("u", first.data(), 16, RC4), a);
  const std::string plain = zvtest::patternBytes(300);
  const std::string units = zvtest::encryptUnits(a.get(), plain, 100);
  std::string out;
  // RC4 has no padding that could fail, so a wrong key simply yields other bytes; it is the CRC
  // check that turns them into an error.
  EXPECT_EQ(decode(units, b.get(), 100, true, &out), -1) << "the first password's data under the second";
  EXPECT_EQ(decode(units, a.get(), 100, true, &out), 0);
  EXPECT_EQ(out, plain);

  // A root-server key and a password key of one uuid stay apart.
  SessionKeyPtr rs = key(RC4);
  store()->setuuidmap("v", rs);
  SessionKeyPtr pw = store()->setSessionKeyWithPasswordContent("v", first.data(), 16, RC4);
  ASSERT_NE(pw, nullptr);
  EXPECT_NE(pw, rs);
  EXPECT_EQ(store()->getDecrySessionFromLocal("v"), rs);
  // The wrapped key "x" is not valid, but the uuid already has an entry, so it is returned without
  // an import.
  EXPECT_EQ(store()->getDecrySession("v", "x", 1, RC4, SessionKey::MODE_CBC), rs);
  EXPECT_EQ(store()->setSessionKeyWithPasswordContent("v", first.data(), 16, RC4), pw);
  // Password keys are reached by their content only.
  EXPECT_EQ(store()->getDecrySessionFromLocal("u"), nullptr);

  // Content that cannot be an RC4 key (5 to 16 bytes) gives no key.
  EXPECT_EQ(store()->setSessionKeyWithPasswordContent("w", "abc", 3, RC4), nullptr);
  EXPECT_EQ(store()->setSessionKeyWithPasswordContent("w", nullptr, 0, RC4), nullptr);
}

TEST_F(SessionKeyStore, RequestsThatSendNothing) {
  std::vector<P2P::Network::Proto_Addr> none;
  {
    zvtest::LogCapture log;
    // A null or empty wrapped key is refused before the address list is looked at. That is why the
    // log must name the parameters and not the missing address, although the list is empty as
    // well.
    EXPECT_EQ(store()->RequestRSDecrySessionKey("u", nullptr, 10, RC4, SessionKey::MODE_CBC, &none, true), nullptr);
    EXPECT_EQ(store()->RequestRSDecrySessionKey("u", "abc", 0, RC4, SessionKey::MODE_CBC, &none, true), nullptr);
    EXPECT_NE(log.text().find("parameter is not enough"), std::string::npos);
    EXPECT_EQ(log.text().find("no RS addr"), std::string::npos);
  }
  // The earlier capture ended with its scope, so this one sees only the call with complete
  // parameters, which gets as far as the empty address list.
  zvtest::LogCapture log;
  EXPECT_EQ(store()->RequestRSDecrySessionKey("u", "abc", 3, RC4, SessionKey::MODE_CBC, &none, true), nullptr);
  EXPECT_NE(log.text().find("no RS addr"), std::string::npos);
}

TEST_F(SessionKeyStore, NoRSKey) {
  std::vector<P2P::Network::Proto_Addr> none;
  EXPECT_EQ(store()->getPKI(&none), nullptr);
  EXPECT_EQ(store()->getRSPkiKeySize(), -1);
  SessionKeyPtr k = key(RC4);
  char out[256];
  int length = sizeof out;
  zvtest::LogCapture log;
  // The last argument selects the root server's key. None was fetched, so wrapping, encrypting and
  // decrypting all fail; they do not fall back to the temporary key.
  EXPECT_EQ(store()->encrySessionKeyUsingPKI(k.get(), out, &length, nullptr, true), -1);
  EXPECT_EQ(store()->encryDataUsingPKI("abc", 3, out, &length, true), -1);
  EXPECT_EQ(store()->decryptDataUsingPKI("abc", 3, out, &length, true), -1);
  EXPECT_EQ(store()->CreateSignature(), nullptr);
  EXPECT_NE(log.text().find("dont have pki key"), std::string::npos);
}

TEST_F(SessionKeyStore, RSADataWithTheTemporaryKey) {
  char wrapped[256], back[256];
  int wrappedLength = sizeof wrapped;
  ASSERT_EQ(store()->encryDataUsingPKI("secret", 6, wrapped, &wrappedLength, false), 1);
  EXPECT_EQ(wrappedLength, 128);
  // Unlike with decryptdata, the length is only a result here: going in as 0 it does not make the
  // call fail.
  int backLength = 0;
  ASSERT_EQ(store()->decryptDataUsingPKI(wrapped, wrappedLength, back, &backLength, false), 1);
  EXPECT_EQ(std::string(back, static_cast<size_t>(backLength)), "secret");
}

// ---- the other side: the openssl tool and Python's zlib ----

namespace {

// openssl enc of one message with a raw key; empty on failure.
std::string opensslEncrypt(const zvtest::TempDir& dir, const std::vector<std::string>& cipherArgs,
                           const std::string& plain) {
  const std::string in = dir.file("unit.in"), out = dir.file("unit.out");
  zvtest::writeFile(in, plain);
  std::vector<std::string> args = {"enc", "-e", "-in", in, "-out", out};
  args.insert(args.end(), cipherArgs.begin(), cipherArgs.end());
  std::string said;
  // ADD_FAILURE records the failure and carries on, since the fatal ASSERT macros cannot be used
  // in a function that returns a value.
  if (zvtest::openssl(args, &said) != 0) {
    ADD_FAILURE() << said;
    return std::string();
  }
  return zvtest::readFile(out);
}

// zlib.crc32 of bytes, as Python prints it.
std::string pythonCrc(const zvtest::TempDir& dir, const std::string& bytes) {
  const std::string path = dir.file("crc.in");
  zvtest::writeFile(path, bytes);
  std::string out;
  // With -c, the first argument after the program text is sys.argv[1], here the path. print ends
  // its output with a line break, which is cut off below so that the text can be compared with
  // std::to_string.
  zvtest::runProgram("/usr/bin/python3", {"-c", "import sys,zlib;print(zlib.crc32(open(sys.argv[1],'rb').read()))", path},
                     &out);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// The 4-byte little-endian form of a decimal CRC text.
std::string crcBytes(const std::string& decimal) {
  const unsigned long v = std::strtoul(decimal.c_str(), nullptr, 10);
  std::string out(4, '\0');
  // Shifts out the lowest byte first: 0x12345678 becomes 78 56 34 12, whatever the byte order of
  // the machine.
  for (int i = 0; i < 4; ++i) out[static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xff);
  return out;
}

}  // namespace

TEST_F(SessionKeyStore, UnitsFromTheOpensslToolWithPythonCRCs) {
  struct Cipher {
    const char* name;
    SessionKey::SESSIONKEYTYPE type;
    size_t keyBytes;
    std::vector<std::string> args;
  };
  // RC4 lives in OpenSSL's legacy provider. Naming a provider stops the default one from being
  // loaded by itself, so both are listed.
  const Cipher ciphers[] = {
      {"RC4", RC4, 16, {"-rc4", "-provider", "legacy", "-provider", "default"}},
      // The import passes no IV: Triple DES starts from a zero one.
      {"Triple DES CBC", DES3, 24, {"-des-ede3-cbc", "-iv", "0000000000000000"}},
  };
  const int unit = 4096;
  for (const Cipher& c : ciphers) {
    SCOPED_TRACE(c.name);
    const std::string raw = zvtest::patternBytes(c.keyBytes, 7);
    std::vector<std::string> args = c.args;
    args.push_back("-K");
    args.push_back(zvtest::hex(raw));
    // 13288 bytes give three full units and a short one. RC4 takes 4092 per unit and leaves 1012,
    // so 3*4096 + 1016 = 13304 encrypted bytes. Triple DES takes 4091 and leaves 1015, which with
    // the CRC is 1019 and pads to 1024: 13312 in all.
    const std::string plain = zvtest::patternBytes(3 * 4096 + 1000, 8);
    const size_t step = static_cast<size_t>(unit - SessionKeyEDcry::unitOverhead(c.type));
    std::string units;
    for (size_t at = 0; at < plain.size(); at += step) {
      const std::string chunk = plain.substr(at, std::min(step, plain.size() - at));
      const std::string crc = pythonCrc(dir_, chunk);
      // Our CRC routine agrees with zlib's.
      EXPECT_EQ(crc, std::to_string(crc32_(0, reinterpret_cast<const unsigned char*>(chunk.data()),
                                           static_cast<unsigned>(chunk.size()))));
      // Every unit is encrypted by a separate openssl run, so the cipher starts afresh for each
      // one. The store has to do the same, or only the first unit would decode.
      units += opensslEncrypt(dir_, args, crcBytes(crc) + chunk);
    }
    EXPECT_EQ(units.size(), convertOriginalLenToEncryLen_(plain.size(), c.type, unit));
    // Our key from the same raw bytes.
    SessionKeyPtr k = store()->setSessionKeyWithPasswordContent(std::string("raw-") + c.name, raw.data(),
                                                                static_cast<int>(raw.size()), c.type);
    // The password content serves as the key itself, without any derivation; otherwise openssl's
    // -K with the same bytes could not match.
    ASSERT_NE(k, nullptr);
    std::string out;
    EXPECT_EQ(decode(units, k.get(), unit, true, &out), 0);
    EXPECT_EQ(out, plain);
    // And the other way: our unit opens with openssl.
    const std::string ours = zvtest::encryptUnit(k.get(), zvtest::unitPlain("hello units"));
    const std::string in = dir_.file("ours.in"), back = dir_.file("ours.out");
    zvtest::writeFile(in, ours);
    std::vector<std::string> dec = {"enc", "-d", "-in", in, "-out", back};
    dec.insert(dec.end(), args.begin(), args.end());
    std::string said;
    ASSERT_EQ(zvtest::openssl(dec, &said), 0) << said;
    // Compares the whole decrypted unit, so the CRC and its place in front of the data are checked
    // along with the text.
    EXPECT_EQ(zvtest::readFile(back), zvtest::unitPlain("hello units"));
  }
}

TEST_F(SessionKeyStore, WrappedKeyOpensWithTheOpensslTool) {
  const std::string pem = dir_.file("rs.pem"), der = dir_.file("rs.der");
  std::string said;
  ASSERT_EQ(zvtest::openssl({"genrsa", "-out", pem, "1024"}, &said), 0) << said;
  // Writes the public half as a PKCS#1 RSAPublicKey in DER, the same form the store exports for
  // its temporary key.
  ASSERT_EQ(zvtest::openssl({"rsa", "-in", pem, "-RSAPublicKey_out", "-outform", "DER", "-out", der}, &said), 0) << said;
  const std::string blob = zvtest::readFile(der);
  P2P::SecurityAPI::PKIKey* rs = SecurityManager::instance()->createPKIKey(blob.data(), static_cast<int>(blob.size()));
  ASSERT_NE(rs, nullptr);
  SessionKeyPtr k = key(RC4);
  char wrapped[256];
  int length = sizeof wrapped;
  ASSERT_EQ(store()->encrySessionKeyUsingPKI(k.get(), wrapped, &length, rs, true), 0);
  // The key came as a plain pointer and is given back by hand. It is no longer needed, as openssl
  // unwraps with the private key in the PEM file.
  SecurityManager::instance()->destroyPKIKey(rs);
  zvtest::writeFile(dir_.file("wrapped"), std::string(wrapped, static_cast<size_t>(length)));
  ASSERT_EQ(zvtest::openssl({"pkeyutl", "-decrypt", "-inkey", pem, "-in", dir_.file("wrapped"), "-out",
                             dir_.file("raw")},
                            &said),
            0)
      << said;
  const std::string raw = zvtest::readFile(dir_.file("raw"));
  // The wrapped content is the bare 16-byte RC4 key with nothing around it, so it can go straight
  // into -K below.
  ASSERT_EQ(raw.size(), 16u);
  // The raw bytes openssl found are our key: a unit of ours opens with them.
  const std::string unit = zvtest::encryptUnit(k.get(), "known text");
  // The text was encrypted without a CRC in front, so openssl's output can be compared with it
  // directly.
  zvtest::writeFile(dir_.file("unit"), unit);
  ASSERT_EQ(zvtest::openssl({"enc", "-d", "-rc4", "-provider", "legacy", "-provider", "default", "-K",
                             zvtest::hex(raw), "-in", dir_.file("unit"), "-out", dir_.file("unit.plain")},
                            &said),
            0)
      << said;
  EXPECT_EQ(zvtest::readFile(dir_.file("unit.plain")), "known text");
}
