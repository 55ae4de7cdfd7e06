/*
 * Runs SHA-1 and MD5 through the digest objects that mgr creates and through its file hash, and
 * compares the hex result with fixed vectors or with what the openssl command prints for the same
 * bytes. A digest object goes through create, init, any number of updates, final and destroy, and
 * the tests fix what a call returns when it comes out of that order. The length passed to final
 * and fileHash is both input and output: buffer capacity going in, digest size coming out. Calls
 * return 1 on success and -1 on failure.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "Private_Security/DigitalDigest_CSP.h"
#include "SecurityTestUtil.h"

using namespace P2P::SecurityAPI;
using sectest::hex;

namespace {

class DigestTest : public sectest::SecurityTest {
 protected:
  // Digest of data fed in pieces of step bytes; empty on any failure.
  std::string digestOf(HASHTYPE type, const std::string& data, size_t step) {
    // A failed step clears ok instead of returning early, so the object is destroyed on failure
    // too.
    DigitalDigest* d = mgr->createDigitalDigest(type);
    std::string out(20, '\0');
    unsigned length = 20;
    bool ok = d->init() == 1;
    // step must be above 0 or the loop never ends. 80 bytes in steps of 13 make six full updates
    // and one of 2 bytes; empty data makes no update, so final follows init directly.
    for (size_t i = 0; ok && i < data.size(); i += step)
      ok = d->update(data.data() + i, static_cast<unsigned>(std::min(step, data.size() - i))) == 1;
    ok = ok && d->final(&out[0], &length) == 1;
    mgr->destroyDigitalDigest(d);
    // out has room for SHA-1's 20 bytes; for MD5 final sets length to 16 and the unused tail is
    // cut off here.
    return ok ? hex(out.substr(0, length)) : std::string();
  }
};

}  // namespace

// The step sizes split the input at places unrelated to the 64-byte hash block. The 56-byte
// message needs a second block, because padding adds at least 9 bytes: 56 + 9 = 65.
TEST_F(DigestTest, PublishedVectors) {
  struct Case {
    HASHTYPE type;
    std::string data;
    size_t step;
    const char* expected;
  } cases[] = {
      {HASH_SHA1, "", 1, "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {HASH_SHA1, "abc", 1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {HASH_SHA1, "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 7,
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {HASH_SHA1, std::string(1000000, 'a'), 4096, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
      {HASH_MD5, "", 1, "d41d8cd98f00b204e9800998ecf8427e"},
      {HASH_MD5, "abc", 2, "900150983cd24fb0d6963f7d28e17f72"},
      {HASH_MD5, "12345678901234567890123456789012345678901234567890123456789012345678901234567890", 13,
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const Case& c : cases) EXPECT_EQ(digestOf(c.type, c.data, c.step), c.expected) << c.data.substr(0, 20);
}

// A type outside the enum still gives an object that reports the value it was given. The refusal
// shows up as length -1 and as a failing init, not as a null pointer from the create call.
TEST_F(DigestTest, LengthsAndUnknownType) {
  struct Case {
    int type;
    int length;
  } cases[] = {{HASH_SHA1, 20}, {HASH_MD5, 16}, {2, -1}, {7, -1}, {-1, -1}};
  for (const Case& c : cases) {
    DigitalDigest* d = mgr->createDigitalDigest(static_cast<HASHTYPE>(c.type));
    EXPECT_EQ(d->lenForDigest(), c.length) << c.type;
    EXPECT_EQ(d->type(), c.type);
    if (c.length < 0) {
      EXPECT_EQ(d->init(), -1) << c.type;
    }
    mgr->destroyDigitalDigest(d);
  }
}

TEST_F(DigestTest, StateRules) {
  DigitalDigest* d = mgr->createDigitalDigest(HASH_SHA1);
  char out[20];
  unsigned length = sizeof out;
  EXPECT_EQ(d->update("x", 1), -1);  // not started
  EXPECT_EQ(d->final(out, &length), -1);

  ASSERT_EQ(d->init(), 1);
  EXPECT_EQ(d->update("garbage", 7), 1);
  ASSERT_EQ(d->init(), 1);  // restarts: the garbage is gone
  EXPECT_EQ(d->update("abc", 3), 1);
  EXPECT_EQ(d->update(nullptr, 0), 1);
  EXPECT_EQ(d->update(nullptr, 5), -1);
  // One byte less than SHA-1 needs. The refused final must leave the running hash untouched, since
  // the next call with room for 20 bytes has to give the digest of "abc".
  length = 19;
  EXPECT_EQ(d->final(out, &length), -1);  // buffer too short; still running
  length = sizeof out;
  ASSERT_EQ(d->final(out, &length), 1);
  EXPECT_EQ(length, 20u);
  EXPECT_EQ(hex(std::string(out, 20)), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(d->update("abc", 3), -1);  // finished until the next init
  // No update follows, so the digest of the empty input proves that nothing of the finished "abc"
  // run is carried over.
  ASSERT_EQ(d->init(), 1);
  length = sizeof out;
  ASSERT_EQ(d->final(out, &length), 1);
  EXPECT_EQ(hex(std::string(out, 20)), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  mgr->destroyDigitalDigest(d);
  mgr->destroyDigitalDigest(nullptr);
}

// The provider is needed at an object's first init, not at its creation: after fini, late is still
// created but cannot start. Both objects are destroyed after fini, so destroying must work without
// the provider as well.
TEST_F(DigestTest, NeedsTheProcessProviderAtFirstInit) {
  DigitalDigest* started = mgr->createDigitalDigest(HASH_MD5);
  ASSERT_EQ(started->init(), 1);
  mgr->fini();
  DigitalDigest* late = mgr->createDigitalDigest(HASH_MD5);
  EXPECT_EQ(late->init(), -1);
  // One that holds its reference keeps working.
  EXPECT_EQ(started->init(), 1);
  char out[16];
  unsigned length = sizeof out;
  EXPECT_EQ(started->final(out, &length), 1);
  mgr->destroyDigitalDigest(late);
  mgr->destroyDigitalDigest(started);
}

TEST_F(DigestTest, FileHashReadsFromTheCurrentPositionToTheEnd) {
  // Over two read blocks, so the block loop is crossed.
  std::string content;
  // The unsigned product wraps modulo 2^32, which is well defined, and gives varied text, so a
  // block read twice or skipped would change the digest.
  for (int i = 0; content.size() < 2 * SecurityManager::FILE_HASH_BLOCK + 12345; ++i)
    content += std::to_string(i * 2654435761u) + ",";
  const size_t skip = 777;
  zvtest::writeFile(dir.file("data"), content);
  zvtest::writeFile(dir.file("tail"), content.substr(skip));
  zvtest::writeFile(dir.file("empty"), "");

  struct Case {
    HASHTYPE type;
    const char* file;
    off_t offset;
    const char* opensslName;
    const char* opensslFile;
  } cases[] = {
      {HASH_SHA1, "data", static_cast<off_t>(skip), "-sha1", "tail"},
      {HASH_MD5, "data", 0, "-md5", "data"},
      {HASH_SHA1, "empty", 0, "-sha1", "empty"},
      {HASH_MD5, "empty", 0, "-md5", "empty"},
  };
  for (const Case& c : cases) {
    std::string expected;
    ASSERT_EQ(sectest::openssl({"dgst", c.opensslName, "-r", dir.file(c.opensslFile)}, &expected), 0);
    // With -r openssl prints the digest, a space and the file name; the part before the first
    // space is kept.
    expected = expected.substr(0, expected.find(' '));

    int fd = ::open(dir.file(c.file).c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::lseek(fd, c.offset, SEEK_SET), c.offset);
    char out[20];
    // Set again for each case: the 16 left by an MD5 case would be too short for the SHA-1 case
    // after it.
    unsigned length = sizeof out;
    EXPECT_EQ(mgr->fileHash(fd, c.type, out, &length), 1);
    EXPECT_EQ(hex(std::string(out, length)), expected) << c.file << " " << c.opensslName;
    ::close(fd);
  }
}

TEST_F(DigestTest, FileHashFailures) {
  char out[20];
  unsigned length = sizeof out;
  EXPECT_EQ(mgr->fileHash(-1, HASH_SHA1, out, &length), -1);  // read fails
  int fd = ::open(dir.path().c_str(), O_RDONLY);              // a folder cannot be read
  ASSERT_GE(fd, 0);
  EXPECT_EQ(mgr->fileHash(fd, HASH_SHA1, out, &length), -1);
  ::close(fd);
  zvtest::writeFile(dir.file("f"), "abc");
  fd = ::open(dir.file("f").c_str(), O_RDONLY);
  // The descriptor is readable here, so the hash type alone causes the failure.
  EXPECT_EQ(mgr->fileHash(fd, static_cast<HASHTYPE>(5), out, &length), -1);
  length = 10;
  EXPECT_EQ(mgr->fileHash(fd, HASH_SHA1, out, &length), -1);  // buffer too short
  ::close(fd);
}
