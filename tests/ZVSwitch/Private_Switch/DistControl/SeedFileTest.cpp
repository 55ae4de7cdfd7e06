/*
 * Checks the seed file format and the making of seeds by comparing what SeedFile writes with bytes
 * and SHA-1 digests worked out independently here. SeedFileTest saves and loads in a temporary
 * folder, and damaged or hand-built files go through the same load to show which check refuses
 * them. MakeSeedTest builds on that fixture, adds a folder of source files, and follows makeSeed
 * from file to uuid, seed name and reloaded record. Both need the system and security manager
 * started first and stopped in reverse order. Refusals are mostly told apart by the captured log
 * text, since load gives -1 for each of them.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <string>

#include "Private_Network/ProtoAny.h"
#include "Private_Network/Source.h"
#include "Private_Security/SecurityManager.h"
#include "Private_Stream/NCMInterfaceDouble.h"
#include "Private_Switch/DistControl/SeedFile.h"
#include "Private_Switch/SourceController/Connector.h"
#include "Private_Switch/SessionKeyEDcry/SessionKeyEDcry.h"
#include "Private_System/ZVSystem.h"
#include "common/LogCapture.h"
#include "common/PackageSource.h"
#include "common/PrivateMounts.h"
#include "common/TestUtil.h"
#include "platform/Utf.h"

namespace {

using P2P::Network::Source;
using P2P::Switch::SeedFile;

const std::string kUuid = "0123456789abcdef0123456789abcdef01234567";
// Has the same length and alphabet as kUuid, so a file named after it passes the name's shape
// check and can fail only on the stored digest.
const std::string kOther = "fedcba9876543210fedcba9876543210fedcba98";

std::wstring wide(const std::string& s) { return zv::platform::fromUtf8(s); }

using zvtest::fillPackageSource;

// The shell's sha1sum of the first bytes of a file, for the trailer.
std::string sha1sum(const std::string& bytes) {
  zvtest::TempDir dir;
  zvtest::writeFile(dir.file("b"), bytes);
  std::string out;
  // The program reads standard input and prints the digest followed by a dash for the name, so the
  // first 40 characters are the digest alone.
  zvtest::runProgram("/bin/sh", {"-c", "sha1sum < '" + dir.file("b") + "'"}, &out);
  return out.substr(0, 40);
}

// Two bytes, low byte first: 1025 is 0x0401 and becomes 01 04. Values above 65535 do not fit.
std::string le16(unsigned v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }

// The serialised descriptor as the writer stores it.
std::string payloadOf(Source& s) {
  P2P::Network::ProtoAny any(&s);
  ACE_Message_Block* mb = any.getMB();
  // The bytes are copied by length, since they may hold zeros, and before the block is released.
  std::string out(mb->rd_ptr(), mb->length());
  mb->release();
  return out;
}

// A seed file built by hand: head, version, the uuid field, L, the payload,
// stale bytes, and the trailer over everything before it.
std::string craft(unsigned version, const std::string& uuidField, const std::string& payload,
                  const std::string& stale = std::string()) {
  // Version 0 has the 40 characters of the uuid at offset 6, the length at 46 and the payload at
  // 48. In version 1 the uuid field is 16 bytes, so the length is at 22 and the payload at 24. The
  // four leading zeros need the counted constructor, as a plain literal would end at the first
  // zero.
  std::string body = std::string(4, '\0') + le16(version) + uuidField + le16(payload.size()) + payload + stale;
  return body + sha1sum(body);
}

class SeedFileTest : public ::testing::Test {
 protected:
  // MakeSeedTest calls this from its own SetUp, so its tests start from the same state. The key
  // folder is set before the security manager starts.
  void SetUp() override {
    P2P::System::ZVSystem::init();
    ::setenv("ZV_KEY_DIR", keys.path().c_str(), 1);
    ASSERT_EQ(P2P::SecurityAPI::SecurityManager::instance()->init(), 1);
  }
  void TearDown() override {
    P2P::SecurityAPI::SecurityManager::instance()->fini();
    P2P::System::ZVSystem::fini();
  }
  std::wstring path(const std::string& name) const { return wide(dir.file(name)); }
  int load(const std::string& name, Source& out, bool rename = false) {
    return SeedFile::load(path(name), out, rename);
  }

  zvtest::TempDir keys;
  zvtest::TempDir dir;
};

TEST_F(SeedFileTest, VersionOneRoundTripAndTrailer) {
  Source s;
  fillPackageSource(s, kUuid);
  const std::string name = kUuid + ".zvseed";
  // The third argument picks the version: false writes version 1, true version 0. The last one is
  // overwrite.
  ASSERT_EQ(SeedFile::save(path(name), s, false, false), 0);
  EXPECT_FALSE(zvtest::fileExists(dir.file(name + ".tmp")));
  const std::string bytes = zvtest::readFile(dir.file(name));
  // Guards the fixed offsets and the subtraction of 40 below, which would wrap around on a shorter
  // file.
  ASSERT_GT(bytes.size(), 40u + 24u);
  EXPECT_EQ(bytes.substr(0, 6), std::string("\0\0\0\0\x01\0", 6));
  EXPECT_EQ(bytes.substr(bytes.size() - 40), sha1sum(bytes.substr(0, bytes.size() - 40)));
  // The casts to unsigned char matter where char is signed: a low byte of 0x90 would otherwise
  // widen to a negative number and spoil the sum.
  const unsigned len = static_cast<unsigned char>(bytes[22]) | (static_cast<unsigned char>(bytes[23]) << 8);
  // Header, payload and trailer account for the whole file, so a fresh save leaves no gap. A
  // payload of 200 bytes would give 24 + 200 + 40 = 264.
  EXPECT_EQ(bytes.size(), 24u + len + 40u);
  EXPECT_LE(len, 1024u);

  Source got;
  ASSERT_EQ(load(name, got), 0);
  EXPECT_EQ(got.getUUID(), kUuid);
  EXPECT_EQ(got.getOriginalLen(), 8388608u);
  EXPECT_EQ(got.getFileName(), L"report 1.pdf");
  EXPECT_EQ(got.getAttrEx("tallpack"), "1");
}

TEST_F(SeedFileTest, VersionZeroHoldsTheUuidText) {
  Source s;
  fillPackageSource(s, kUuid);
  const std::string name = "report 1.pdf_" + kUuid + ".seed";
  ASSERT_EQ(SeedFile::save(path(name), s, true, false), 0);
  const std::string bytes = zvtest::readFile(dir.file(name));
  // The version field is 0 here, and the uuid follows as readable text instead of the 16-byte
  // field of version 1.
  EXPECT_EQ(bytes.substr(4, 2), le16(0));
  EXPECT_EQ(bytes.substr(6, 40), kUuid);
  Source got;
  ASSERT_EQ(load(name, got), 0);
  EXPECT_EQ(got.getUUID(), kUuid);
}

TEST_F(SeedFileTest, TrailerCases) {
  Source s;
  fillPackageSource(s, kUuid);
  const std::string name = kUuid + ".zvseed";
  ASSERT_EQ(SeedFile::save(path(name), s, false, false), 0);
  const std::string good = zvtest::readFile(dir.file(name));

  struct Case {
    const char* what;
    std::string content;
    int expected;
  };
  std::string upper = good;
  // Only the letters change, so the trailer still spells the same digest; it is refused because
  // the comparison is case-sensitive.
  for (size_t i = upper.size() - 40; i < upper.size(); ++i) upper[i] = static_cast<char>(std::toupper(upper[i]));
  std::string flipped = good;
  // Offset 30 lies in the payload, which starts at 24, so the trailer no longer fits the content.
  flipped[30] ^= 1;
  const Case cases[] = {
      {"good", good, 0},
      {"exactly 40 bytes", good.substr(good.size() - 40), -1},
      {"upper-case trailer", upper, -1},
      {"one byte changed", flipped, -1},
      {"empty", "", -1},
  };
  for (const Case& c : cases) {
    zvtest::writeFile(dir.file(name), c.content);
    Source got;
    zvtest::LogCapture log;
    EXPECT_EQ(load(name, got), c.expected) << c.what;
    // All the refused cases must stop at the digest check, before any field of the record is
    // judged.
    if (c.expected < 0) EXPECT_NE(log.text().find("failed to check sha for seed file:"), std::string::npos) << c.what;
  }
}

// A temporary file left longer than the new record is not truncated: the
// stale bytes stay between the record and the digest, which covers them.
TEST_F(SeedFileTest, StaleBytesOfAnUntruncatedTemporaryStillLoad) {
  const std::string name = kUuid + ".zvseed";
  zvtest::writeFile(dir.file(name + ".tmp"), std::string(3000, 'x'));
  Source s;
  fillPackageSource(s, kUuid);
  ASSERT_EQ(SeedFile::save(path(name), s, false, false), 0);
  const std::string bytes = zvtest::readFile(dir.file(name));
  // The record takes at most 24 + 1024 = 1048 bytes, so it overwrites only the front of the 3000.
  // The trailer is appended after the old end, which gives 3000 + 40.
  EXPECT_EQ(bytes.size(), 3040u);
  EXPECT_EQ(bytes.substr(bytes.size() - 41, 1), "x");
  Source got;
  EXPECT_EQ(load(name, got), 0);
  EXPECT_EQ(got.getUUID(), kUuid);
}

TEST_F(SeedFileTest, VersionOneNameMustMatchTheStoredDigest) {
  Source s;
  fillPackageSource(s, kUuid);
  ASSERT_EQ(SeedFile::save(path(kUuid + ".zvseed"), s, false, false), 0);
  const std::string bytes = zvtest::readFile(dir.file(kUuid + ".zvseed"));

  // The bytes are untouched, so the trailer still fits, and the refusal comes from the name alone.
  zvtest::writeFile(dir.file(kOther + ".zvseed"), bytes);
  Source wrong;
  zvtest::LogCapture log;
  EXPECT_EQ(load(kOther + ".zvseed", wrong), -1);
  EXPECT_NE(log.text().find("uuid check error for seed file:" + dir.file(kOther + ".zvseed")), std::string::npos);

  zvtest::TempDir elsewhere;
  zvtest::writeFile(elsewhere.file(kUuid + ".zvseed"), bytes);
  Source got;
  // The same name in another folder loads, so the stored digest does not depend on the folder.
  EXPECT_EQ(SeedFile::load(wide(elsewhere.file(kUuid + ".zvseed")), got, false), 0);
  EXPECT_EQ(got.getUUID(), kUuid);
}

// The name check takes every character from '0' to 'f', as written.
TEST_F(SeedFileTest, VersionOneNameCheck) {
  // The characters between the digits and the letters, such as ':' and '@', fall inside the range
  // by character code. The next case has a 'g', one past 'f', and is refused.
  const std::string odd = "0123456789:A;@_`abcdef0123456789abcdef01";  // 40 characters inside '0'..'f'
  ASSERT_EQ(odd.size(), 40u);
  struct Case {
    std::string uuid;  // written into the source and the name
    std::string name;
    int expected;
    const char* log;
  };
  // The 36-character form with hyphens is accepted although '-' sorts below '0', but only with the
  // .zvseed ending here; the same uuid with .stop is refused. The short name fails on its length
  // before its characters matter.
  const Case cases[] = {
      {odd, odd + ".zvseed", 0, nullptr},
      {"0123456789abcdefg123456789abcdef01234567", "0123456789abcdefg123456789abcdef01234567.zvseed", -1,
       "filename uuid error for seed file:"},
      {kUuid, "0123456789abcdef.zvseed", -1,
       "filename uuid len error for seed file:"},
      {"0a1b2c3d-0000-1111-2222-333344445555", "0a1b2c3d-0000-1111-2222-333344445555.zvseed", 0, nullptr},
      {"0a1b2c3d-0000-1111-2222-333344445555", "0a1b2c3d-0000-1111-2222-333344445555.stop", -1,
       "filename uuid error for seed file:"},
  };
  for (const Case& c : cases) {
    Source s;
    fillPackageSource(s, c.uuid);
    {
      // The version-1 content is the same for every name: write it under the
      // uuid's own name, then give it the case's name.
      zvtest::TempDir scratch;
      const std::wstring own = wide(scratch.path() + "/") + wide(c.uuid) + L".zvseed";
      // Writes straight to the path without a lock's descriptor. Content and uuid agree this way,
      // so a failure below can come only from the name under test.
      ASSERT_EQ(SeedFile::writeSeedData(own, s, false, ACE_INVALID_HANDLE, false), 0) << c.name;
      zvtest::writeFile(dir.file(c.name), zvtest::readFile(zv::platform::toUtf8(own)));
    }
    Source got;
    zvtest::LogCapture log;
    EXPECT_EQ(load(c.name, got), c.expected) << c.name;
    if (c.log != nullptr) EXPECT_NE(log.text().find(c.log), std::string::npos) << c.name << log.text();
    // The uuid that comes back is the one written into the source, in the same spelling.
    if (c.expected == 0) EXPECT_EQ(got.getUUID(), c.uuid);
  }
}

TEST_F(SeedFileTest, SaveKeepsAValidFileAndRewritesADamagedOne) {
  Source s;
  fillPackageSource(s, kUuid);
  const std::string name = kUuid + ".zvseed";
  ASSERT_EQ(SeedFile::save(path(name), s, false, false), 0);
  const std::string first = zvtest::readFile(dir.file(name));

  Source bigger;
  fillPackageSource(bigger, kUuid, 999);
  // 1 means that a valid file was already there and was kept. The new source differs only in its
  // length, 999, so the length read back tells which record is on disk.
  EXPECT_EQ(SeedFile::save(path(name), bigger, false, false), 1);
  EXPECT_EQ(zvtest::readFile(dir.file(name)), first);

  std::string damaged = first;
  // Offset 10 is inside the uuid field. The trailer no longer fits, so save treats the file as
  // damaged and replaces it even without overwrite.
  damaged[10] ^= 0x55;
  zvtest::writeFile(dir.file(name), damaged);
  EXPECT_EQ(SeedFile::save(path(name), bigger, false, false), 0);
  Source got;
  ASSERT_EQ(load(name, got), 0);
  EXPECT_EQ(got.getOriginalLen(), 999u);

  // With overwrite the valid file is replaced.
  Source third;
  fillPackageSource(third, kUuid, 7);
  EXPECT_EQ(SeedFile::save(path(name), third, false, true), 0);
  Source again;
  ASSERT_EQ(load(name, again), 0);
  EXPECT_EQ(again.getOriginalLen(), 7u);
}

TEST_F(SeedFileTest, LoadWithRenameMovesANamedSeedToTheUuidName) {
  Source s;
  fillPackageSource(s, kUuid);
  const std::string named = "report 1.pdf_" + kUuid + ".seed";
  ASSERT_EQ(SeedFile::save(path(named), s, true, false), 0);
  Source got;
  // With rename set, the loaded file moves to the uuid's own .zvseed name, and the folder must
  // hold just that one file afterwards.
  ASSERT_EQ(load(named, got, true), 0);
  EXPECT_EQ(zvtest::listDir(dir.path()), std::set<std::string>{kUuid + ".zvseed"});
  // Version-0 content under a 47-character name: the reader takes 40 characters.
  Source again;
  // The file already has its final name, so a second load with rename must leave it in place and
  // not lose it.
  ASSERT_EQ(load(kUuid + ".zvseed", again, true), 0);
  EXPECT_EQ(again.getUUID(), kUuid);
  EXPECT_EQ(zvtest::listDir(dir.path()), std::set<std::string>{kUuid + ".zvseed"});
}

TEST_F(SeedFileTest, VersionZeroUuidFromTheContentMustHaveAUuidShape) {
  Source s;
  fillPackageSource(s, kUuid);
  const std::string payload = payloadOf(s);
  // Exactly 40 characters, so the field is filled and its length gives no reason to refuse it.
  // Load with rename names the file after this text, and a "../" in it would lead out of the
  // folder.
  const std::string evil = "../" + std::string(37, 'a');
  const std::string name = "x_" + kUuid + ".seed";
  zvtest::writeFile(dir.file(name), craft(0, evil, payload));
  Source got;
  zvtest::LogCapture log;
  // craft computes a correct trailer, so the digest check passes and the uuid's shape is what
  // refuses the file.
  EXPECT_EQ(load(name, got, true), -1);
  EXPECT_NE(log.text().find(dir.file(name)), std::string::npos);
  // The file keeps its old name and nothing new appears.
  EXPECT_EQ(zvtest::listDir(dir.path()), std::set<std::string>{name});

  // The same content with a real uuid loads.
  zvtest::writeFile(dir.file(name), craft(0, kUuid, payload));
  EXPECT_EQ(load(name, got, false), 0);
}

TEST_F(SeedFileTest, MalformedContent) {
  Source s;
  fillPackageSource(s, kUuid);
  const std::string payload = payloadOf(s);
  struct Case {
    const char* what;
    std::string content;
    const char* log;
  };
  const std::string zvseed = kUuid + ".zvseed";
  // Each content ends in a correct trailer, so these cases get past the digest check and reach the
  // checks of the single fields.
  const Case cases[] = {
      {"version 2", craft(2, kUuid, payload), "version:2 is not support for seed file:"},
      // Short files: the fields run into the trailer and a later check refuses them.
      {"only the head", craft(0, "", ""), "seed file:"},
      {"no version", std::string(3, '\0') + sha1sum(std::string(3, '\0')), "seed file:"},
      {"data length above 1024",
       [&] {
         // All 1025 announced bytes are really there, so only the limit of 1024 can refuse the
         // record.
         std::string body = std::string(4, '\0') + le16(0) + kUuid + le16(1025) + std::string(1025, 'z');
         return body + sha1sum(body);
       }(),
       "data len:1025 error of"},
      {"data cut short",
       [&] {
         // The length field promises 900 bytes, more than the payload and the trailer behind it
         // supply, so the read comes up short.
         std::string body = std::string(4, '\0') + le16(0) + kUuid + le16(900) + payload;
         return body + sha1sum(body);
       }(),
       "failed to read data from"},
      {"payload not a source", craft(0, kUuid, std::string(40, 'q')), "source is invalid"},
  };
  for (const Case& c : cases) {
    zvtest::writeFile(dir.file(zvseed), c.content);
    Source got;
    zvtest::LogCapture log;
    EXPECT_EQ(load(zvseed, got), -1) << c.what;
    EXPECT_NE(log.text().find(c.log), std::string::npos) << c.what << ": " << log.text();
  }
}

TEST_F(SeedFileTest, EncryptedLengthMustMatchTheOriginalLength) {
  // RC4 units of 4096: 8 bytes give one short unit of 12 bytes.
  struct Case {
    uint64_t stored;
    int expected;
  };
  // 12 is the length that 8 original bytes convert to; 13 differs by one and is refused on load,
  // although save accepted it.
  const Case cases[] = {{12, 0}, {13, -1}};
  for (const Case& c : cases) {
    Source s;
    s.setOriginalUUID(kUuid);
    s.setOriginalLen(8);
    s.setFileName(L"a.bin", false);
    s.setAttrEx("tallpack", "1");
    s.setStep(4096);
    s.setBEncry(true);
    s.setEncryType(P2P::SecurityAPI::SessionKey::SESSIONKEYTYPE(2));
    s.setSRCEncryFileLen(c.stored);
    s.setOK();
    const std::string name = kUuid + ".zvseed";
    // Overwrite is needed because the second round finds the valid file of the first; without it
    // save would return 1 and keep the stored 12.
    ASSERT_EQ(SeedFile::save(path(name), s, false, true), 0);
    Source got;
    zvtest::LogCapture log;
    EXPECT_EQ(load(name, got), c.expected) << c.stored;
    if (c.expected < 0) EXPECT_NE(log.text().find("encry len in source:13 not equal to convert len:12"), std::string::npos);
  }
}

TEST_F(SeedFileTest, LoadOfAMissingFileSaysNothing) {
  Source got;
  zvtest::LogCapture log;
  // A missing file gives the same -1 as a damaged one, so the empty log is what sets the two
  // apart.
  EXPECT_EQ(load(kUuid + ".zvseed", got), -1);
  EXPECT_EQ(log.text(), "");
}

TEST_F(SeedFileTest, InvalidSourceIsNotSaved) {
  Source s;
  // Only the uuid is set, which is not enough for a valid source. Save must refuse it before it
  // creates a file or a temporary.
  s.setOriginalUUID(kUuid);
  zvtest::LogCapture log;
  EXPECT_EQ(SeedFile::save(path(kUuid + ".zvseed"), s, false, false), -1);
  EXPECT_NE(log.text().find("source is invalid, uuid:" + kUuid), std::string::npos);
  EXPECT_TRUE(zvtest::listDir(dir.path()).empty());
}

// A seed path that names a folder with content: the final move fails, the
// write says so and takes its temporary file away.
TEST_F(SeedFileTest, FailedFinalMoveIsReported) {
  const std::string name = kUuid + ".zvseed";
  ASSERT_EQ(::mkdir(dir.file(name).c_str(), 0755), 0);
  // The file inside makes sure the folder can neither be replaced by a rename nor be removed as an
  // empty one.
  zvtest::writeFile(dir.file(name) + "/inside", "x");
  Source s;
  fillPackageSource(s, kUuid);
  zvtest::LogCapture log;
  EXPECT_EQ(SeedFile::save(path(name), s, false, false), -1);
  EXPECT_NE(log.text().find("[SeedFile::writeSeedData]failed to move " + dir.file(name) + ".tmp"), std::string::npos)
      << log.text();
  EXPECT_FALSE(zvtest::fileExists(dir.file(name + ".tmp")));
}

TEST_F(SeedFileTest, MissingFolderIsCreatedOneLevelDeep) {
  Source s;
  fillPackageSource(s, kUuid);
  // The folder "seeds" is missing but its parent exists, so one new level is enough. For "a/b" the
  // parent is missing as well, and save fails.
  EXPECT_EQ(SeedFile::save(wide(dir.file("seeds/") + kUuid + ".zvseed"), s, false, false), 0);
  zvtest::LogCapture log;
  EXPECT_EQ(SeedFile::save(wide(dir.file("a/b/") + kUuid + ".zvseed"), s, false, false), -1);
  EXPECT_NE(log.text().find("Failed to save eed file"), std::string::npos);
}

// ---- making a seed

std::string g_drawn;
// The observer is a free function without access to the fixture, so the drawn uuid goes through a
// global.
void captureUuid(const std::string& text) { g_drawn = text; }

// Source files live in a folder of their own, apart from the seeds, so a listing of dir shows
// exactly what makeSeed produced.
class MakeSeedTest : public SeedFileTest {
 protected:
  void SetUp() override {
    SeedFileTest::SetUp();
    // 100003 bytes in all, so the file spans many steps of 4096 and ends in a partial one.
    zvtest::writeFile(files.file("report 1.pdf"), std::string(100000, 'r') + "end");
  }
  void TearDown() override {
    // The observer is set globally and would outlast the test, so it is cleared even for tests
    // that never set it.
    P2P::Switch::testing::setNewUuidObserver(nullptr);
    SeedFileTest::TearDown();
  }
  static void package(Source& s) { s.setAttrEx("tallpack", "1"); }
  // makeSeed writes the path of the finished seed into seedPath. Step 0 asks for the default, and
  // no key is passed, so a call with encrypt set is refused.
  int make(const std::string& file, Source& s, bool fromDigest, unsigned step = 0, const wchar_t* display = nullptr,
           bool encrypt = false) {
    return SeedFile::makeSeed(wide(files.file(file)), wide(dir.path()), seedPath, s, encrypt, fromDigest, nullptr,
                              step, display, 0, true, nullptr, nullptr);
  }

  zvtest::TempDir files;
  std::wstring seedPath;
};

TEST_F(MakeSeedTest, UuidFromTheDigestWithTheDefaultStep) {
  Source s;
  package(s);
  ASSERT_EQ(make("report 1.pdf", s, true), 0);
  const std::string content = zvtest::readFile(files.file("report 1.pdf"));
  const std::string digest = sha1sum(content);
  // The uuid is the SHA-1 of the step as four bytes, low byte first, followed by the digest's 40
  // characters of text. 4096 is 0x1000, hence 00 10 00 00; the explicit length keeps the zeros in
  // the string.
  const std::string uuid = sha1sum(std::string("\x00\x10\x00\x00", 4) + digest);
  EXPECT_EQ(s.getUUID(), uuid);
  EXPECT_EQ(s.getStep(), 4096u);
  EXPECT_EQ(s.getAttrEx("zvsha"), digest);
  EXPECT_EQ(zv::platform::toUtf8(seedPath), dir.path() + "/report 1.pdf_" + uuid + ".seed");
  EXPECT_EQ(zvtest::listDir(dir.path()), std::set<std::string>{"report 1.pdf_" + uuid + ".seed"});

  Source got;
  ASSERT_EQ(SeedFile::load(seedPath, got, false), 0);
  EXPECT_EQ(got.getUUID(), uuid);
  EXPECT_EQ(got.getStep(), 4096u);
  EXPECT_EQ(got.getOriginalLen(), content.size());
  EXPECT_EQ(got.getFileName(), L"report 1.pdf");
  EXPECT_EQ(got.getAttrEx("tallpack"), "1");
  EXPECT_EQ(got.getAttrEx("zvsha"), digest);

  // The same file again: the seed is there already and stays.
  Source again;
  package(again);
  const std::string before = zvtest::readFile(zv::platform::toUtf8(seedPath));
  // An existing seed counts as success: the result is 0, not the 1 that save gives for a file it
  // kept.
  EXPECT_EQ(make("report 1.pdf", again, true), 0);
  EXPECT_EQ(zvtest::readFile(zv::platform::toUtf8(seedPath)), before);
}

TEST_F(MakeSeedTest, UuidFromThePathAndATimeBasedUuid) {
  // Without a digest the uuid depends on a freshly drawn one. The observer catches its text, so
  // the expected result can be computed afterwards.
  P2P::Switch::testing::setNewUuidObserver(&captureUuid);
  Source s;
  package(s);
  ASSERT_EQ(make("report 1.pdf", s, false, 8192), 0);
  ASSERT_EQ(g_drawn.size(), 36u);
  // In the 8-4-4-4-12 form, index 14 is the first digit of the third group, which holds the
  // version, and index 19 the first of the fourth, whose top two bits are the variant.
  EXPECT_EQ(g_drawn[14], '1');  // version 1
  EXPECT_NE(std::string("89ab").find(g_drawn[19]), std::string::npos);  // variant 0x80
  std::string units;
  // The path goes into the SHA-1 as UTF-16, low byte first, so 'r' gives 72 00. The drawn uuid
  // follows as plain text.
  for (char16_t u : zv::platform::toUtf16(wide(files.file("report 1.pdf")))) {
    units.push_back(static_cast<char>(u & 0xFF));
    units.push_back(static_cast<char>(u >> 8));
  }
  EXPECT_EQ(s.getUUID(), sha1sum(units + g_drawn));
  EXPECT_EQ(s.getStep(), 8192u);
  // The content was not hashed in this mode, so there is no digest to record.
  EXPECT_EQ(s.getAttrEx("zvsha"), "");
}

TEST_F(MakeSeedTest, RefusedFiles) {
  zvtest::writeFile(files.file("empty"), "");
  ASSERT_EQ(::mkdir(files.file("folder").c_str(), 0755), 0);
  const struct {
    const char* file;
    bool encrypt;
    int expected;
  } cases[] = {{"empty", false, -1}, {"missing", false, -1}, {"folder", false, -1}, {"report 1.pdf", true, -2}};
  for (const auto& c : cases) {
    Source s;
    package(s);
    EXPECT_EQ(make(c.file, s, true, 0, nullptr, c.encrypt), c.expected) << c.file;
  }
  EXPECT_TRUE(zvtest::listDir(dir.path()).empty());
}

TEST_F(MakeSeedTest, EncryptedWithTheGivenKey) {
  P2P::SecurityAPI::SecurityManager* security = P2P::SecurityAPI::SecurityManager::instance();
  P2P::SecurityAPI::PKIKey* pair = security->createPKIKey(1024);
  ASSERT_NE(pair, nullptr);
  Source s;
  package(s);
  ASSERT_EQ(SeedFile::makeSeed(wide(files.file("report 1.pdf")), wide(dir.path()), seedPath, s, true, true, pair, 0,
                               nullptr, 0, true, nullptr, nullptr),
            0);
  const uint64_t size = zvtest::readFile(files.file("report 1.pdf")).size();
  EXPECT_TRUE(s.getBEncry());
  EXPECT_EQ(static_cast<int>(s.getEncryType()), 2);
  // The length of the encrypted data is recorded in the seed and must agree with the conversion
  // for this size, type and step; load refuses a seed where it differs.
  EXPECT_EQ(s.getSRCEncryFileLen(),
            P2P::Switch::convertOriginalLenToEncryLen(size, P2P::SecurityAPI::SessionKey::SESSIONKEYTYPE(2), 4096));
  const std::string original = s.getOriginalUUID();
  // The encrypted uuid is the SHA-1 of the original uuid's text written twice. Once it is set,
  // getUUID returns it in place of the original, and the seed's name uses it too.
  EXPECT_EQ(s.getEncryUUID(), sha1sum(original + original));
  EXPECT_EQ(s.getUUID(), s.getEncryUUID());
  EXPECT_EQ(zv::platform::toUtf8(seedPath), dir.path() + "/report 1.pdf_" + s.getEncryUUID() + ".seed");

  // The key block opens with the key pair's private half.
  ACE_Message_Block& block = s.getEncryBLK();
  P2P::SecurityAPI::SessionKey* opened =
      security->createSessionKey(block.rd_ptr(), static_cast<unsigned>(block.length()),
                                 P2P::SecurityAPI::SessionKey::SESSIONKEYTYPE(2),
                                 P2P::SecurityAPI::SessionKey::SESSIONKEYMODE(2), pair, nullptr, 0);
  EXPECT_NE(opened, nullptr);
  // The opened key is destroyed before the pair, which is still needed until the end of the test.
  if (opened != nullptr) security->destroySessionKey(opened);

  Source got;
  ASSERT_EQ(SeedFile::load(seedPath, got, false), 0);
  EXPECT_EQ(got.getUUID(), s.getEncryUUID());
  EXPECT_EQ(got.getSRCEncryFileLen(), s.getSRCEncryFileLen());
  security->destroyPKIKey(pair);
}

// Media files: the media layer gives their meta data; with a folder for it
// an encrypted copy is made and names the seed.
TEST_F(MakeSeedTest, MediaFileAndItsEncryptedCopy) {
  const uint32_t M = 300, I = 120;
  const std::string clip = files.file("clip.wmv");
  zvtest::writeFile(clip, std::string(M, 'm') + std::string(20000, 'd') + std::string(I, 'i'));
  {
    // This must run before setNCMI below: without a media layer there is no meta data, and
    // makeSeed gives up with -1.
    Source s;  // no media layer yet
    zvtest::LogCapture log;
    EXPECT_EQ(make("clip.wmv", s, false), -1);
    EXPECT_NE(log.text().find("failed to get meta data for " + clip), std::string::npos);
  }
  NetworkCallMediaInterface* media = new P2P::P2PStream::NCMInterfaceDouble();
  P2P::Switch::Connector::instance()->setNCMI(media);
  // Drops the test's own reference once the connector has been given the object.
  media->release();
  // Declares the clip's layout to match the file written above: 300 bytes of meta data at the
  // front and 120 bytes of index at the end.
  P2P::P2PStream::NCMInterfaceDouble::declareMetaFile(wide(clip), M, I);

  P2P::SecurityAPI::SecurityManager* security = P2P::SecurityAPI::SecurityManager::instance();
  P2P::SecurityAPI::PKIKey* pair = security->createPKIKey(1024);
  ASSERT_NE(pair, nullptr);
  zvtest::TempDir copies;
  Source s;
  ASSERT_EQ(SeedFile::makeSeed(wide(clip), wide(dir.path()), seedPath, s, true, true, pair, 4096, nullptr, 0, true,
                               nullptr, wide(copies.path()).c_str()),
            0);
  const std::string zvm = zvtest::readFile(copies.file("clip.wmv.zvm"));
  // The index length is subtracted from the size below, so an empty copy must end the test here.
  ASSERT_FALSE(zvm.empty());
  EXPECT_EQ(s.getFileName(), L"clip.wmv.zvm");
  EXPECT_EQ(s.getSRCEncryFileLen(), zvm.size());
  EXPECT_EQ(s.getRawMetaLen(), M);
  EXPECT_EQ(s.getIndexLen(), I);
  // The copy's digest (raw meta and encrypted data) is the encrypted-source
  // uuid; the original uuid is its SHA-1 written twice.
  const std::string digest = sha1sum(zvm.substr(0, zvm.size() - I));
  EXPECT_EQ(s.getEncryUUID(), digest);
  // Here the original uuid comes from the encrypted one, the reverse of the order for a plain
  // encrypted file.
  EXPECT_EQ(s.getOriginalUUID(), sha1sum(digest + digest));
  EXPECT_EQ(s.getAttrEx("zvsha"), "");
  // The source records the copy's name with .zvm, while the seed's own name keeps that of the
  // clip.
  EXPECT_EQ(zv::platform::toUtf8(seedPath), dir.path() + "/clip.wmv_" + digest + ".seed");
  Source got;
  ASSERT_EQ(SeedFile::load(seedPath, got, false), 0);
  EXPECT_EQ(got.getUUID(), digest);

  // A copy that cannot be written.
  zvtest::writeFile(copies.file("blocked"), "x");
  Source again;
  // The folder for copies is really a regular file, so the copy cannot be created below it; -4
  // tells this apart from a bad source or a missing key.
  EXPECT_EQ(SeedFile::makeSeed(wide(clip), wide(dir.path()), seedPath, again, true, true, pair, 4096, nullptr, 0, true,
                               nullptr, wide(copies.file("blocked")).c_str()),
            -4);
  security->destroyPKIKey(pair);
}

// A seed folder that cannot be written: nothing is saved and nothing is left.
TEST_F(MakeSeedTest, ReadOnlySeedFolder) {
  // The read-only mount is made inside private mounts, so it does not reach the rest of the test
  // run. The body reports through its text, where an empty string means success, and the checks
  // are made outside.
  zvtest::PrivateMountsResult r = zvtest::runInPrivateMounts([&]() -> std::string {
    const std::string failed = zvtest::bindReadOnly(dir.path());
    if (!failed.empty()) return failed;
    Source s;
    fillPackageSource(s, kUuid);
    zvtest::LogCapture log;
    if (SeedFile::save(path(kUuid + ".zvseed"), s, false, false) != -1) return "save did not fail";
    if (log.text().find("failed to open seed file:" + dir.file(kUuid + ".zvseed")) == std::string::npos)
      return "no log line: " + log.text();
    Source made;
    package(made);
    const int result = make("report 1.pdf", made, true);
    // -5 stands for a seed that could not be saved, after the source file itself was read without
    // trouble.
    if (result != -5) return "makeSeed gave " + std::to_string(result);
    if (!zvtest::listDir(dir.path()).empty()) return "a file was left";
    return std::string();
  });
  // Where the private mounts cannot be used the test is skipped with the reason instead of
  // failing.
  if (r.skipped) GTEST_SKIP() << r.text;
  EXPECT_EQ(r.text, "");
}

TEST_F(MakeSeedTest, DisplayNames) {
  const std::wstring sixty(60, L'n');
  // The length counts in UTF-16 units, not in wchar_t, which holds this character in one element
  // on Linux. With 49 letters before it the pair would take units 50 and 51, so the cut at 50
  // drops the whole character.
  const std::wstring pair = std::wstring(49, L'n') + L"\U0001F600" + L"x";
  const struct {
    const wchar_t* given;
    const char* file;
    std::wstring expected;
  } cases[] = {
      {nullptr, "/x/report 1.pdf", L"report 1"},
      {nullptr, "/x/archive.tar.gz", L"archive.tar"},
      {nullptr, "/x/README", L"README"},
      {L"Quarterly", "/x/a.bin", L"Quarterly"},
      {sixty.c_str(), "/x/a.bin", std::wstring(50, L'n')},
      // 49 units and one character that takes two: the pair is never split.
      {pair.c_str(), "/x/a.bin", std::wstring(49, L'n')},
  };
  // Without a given name the file's name is used and loses only its last extension, so
  // archive.tar.gz keeps .tar. A given name takes precedence and is cut to 50 units.
  for (const auto& c : cases) EXPECT_EQ(SeedFile::displayNameOf(wide(c.file), c.given), c.expected) << c.file;
}

TEST_F(MakeSeedTest, TagExpiryAndWriteToDisc) {
  Source s;
  package(s);
  std::wstring path;
  // Taken before the call, so the expiry computed inside cannot be earlier than this time plus the
  // period.
  const long before = static_cast<long>(::time(nullptr));
  ASSERT_EQ(SeedFile::generateSeedFile(false, wide(files.file("report 1.pdf")), wide(dir.path() + "/"), L"Shown", 3,
                                       false, "news", "east", 2048, s, path),
            0);
  EXPECT_EQ(s.getDistTag(), "news#east");
  // Although 3 is passed, the expiry lies five days ahead, 5 * 86400 = 432000 seconds. The upper
  // bound leaves five seconds for the call itself.
  EXPECT_GE(s.getExpireSec(), before + 5 * 86400);
  EXPECT_LE(s.getExpireSec(), before + 5 * 86400 + 5);
  EXPECT_FALSE(s.getWriteDisc());
  EXPECT_EQ(s.getStep(), 2048u);
  // Unnamed mode: the uuid's own version-1 name.
  EXPECT_EQ(zv::platform::toUtf8(path), dir.path() + "/" + s.getUUID() + ".zvseed");
  // In this mode the uuid is the plain SHA-1 of the content, without the step in front, so the
  // step of 2048 does not change it.
  EXPECT_EQ(s.getUUID(), sha1sum(zvtest::readFile(files.file("report 1.pdf"))));
  EXPECT_EQ(zvtest::readFile(zv::platform::toUtf8(path)).substr(4, 2), le16(1));

  Source bad;
  package(bad);
  zvtest::LogCapture log;
  // A backslash in the source path is refused with -1 before the file is looked at, as the log
  // line shows.
  EXPECT_EQ(SeedFile::generateSeedFile(true, L"C:\\x\\a.bin", wide(dir.path() + "/"), nullptr, 0, true, nullptr,
                                       nullptr, 4096, bad, path),
            -1);
  EXPECT_NE(log.text().find("there's invalid character '\\' in srcFileName or seedDir"), std::string::npos);
}

}  // namespace
