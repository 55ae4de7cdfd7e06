#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "DistFileTestUtil.h"
#include "Private_Network/Source.h"
#include "Private_Stream/NCMInterfaceDouble.h"
#include "Private_Switch/DistControl/DistController.h"
#include "Private_Switch/DistControl/DistMetaFile.h"
#include "Private_Switch/DistControl/SeedDirManager.h"
#include "Private_Switch/Ground/ProcessState.h"
#include "Private_Switch/SessionKeyEDcry/SessionKeyEDcry.h"
#include "Private_Switch/SourceController/Connector.h"
#include "Private_Switch/SourceController/MetaData.h"
#include "Private_Util/ByteOrder.h"
#include "common/LogCapture.h"
#include "common/TestUtil.h"

using disttest::patternBytes;
using disttest::python;
using disttest::toolDigest;
using disttest::wide;
using P2P::Switch::DistController;

namespace {

class DistControllerDigestTest : public disttest::DistFileTest {
 protected:
  DistController* dc = DistController::instance();
};

std::string hexOf(const ACE_Message_Block& block) {
  return zvtest::hex(std::string(block.rd_ptr(), block.length()));
}

TEST_F(DistControllerDigestTest, MD5AndSHAOfTextsAgreeWithCoreutils) {
  const std::string texts[] = {"a", "abc", "message digest", std::string(1000, 'a'), patternBytes(70000, 9)};
  for (const std::string& text : texts) {
    zvtest::writeFile(dir.file("t"), text);
    ACE_Message_Block md5(1), sha(1);
    md5.copy("old", 3);  // set up afresh, not appended
    ASSERT_EQ(dc->getMD5(text.data(), static_cast<int>(text.size()), &md5), 0);
    ASSERT_EQ(dc->getSHA(text.data(), static_cast<int>(text.size()), &sha), 0);
    EXPECT_EQ(hexOf(md5), toolDigest("md5sum", dir.file("t"))) << text.size();
    EXPECT_EQ(hexOf(sha), toolDigest("sha1sum", dir.file("t"))) << text.size();
    {
      ACE_Guard<ACE_Thread_Mutex> guard(*dc->getMD5Lock());
      ACE_Message_Block again(1);
      ASSERT_EQ(dc->getMD50(text.data(), static_cast<int>(text.size()), &again), 0);
      EXPECT_EQ(hexOf(again), hexOf(md5));
    }
  }
  ACE_Message_Block out(32);
  EXPECT_EQ(dc->getMD5("", 0, &out), -1);
  EXPECT_EQ(dc->getSHA(nullptr, 5, &out), -1);
  EXPECT_EQ(dc->getSHA("abc", 3, nullptr), -1);
  // fini drops the reused objects; the next call makes new ones.
  dc->fini();
  ASSERT_EQ(dc->getMD5("abc", 3, &out), 0);
  EXPECT_EQ(hexOf(out), "900150983cd24fb0d6963f7d28e17f72");
}

TEST_F(DistControllerDigestTest, FileShaAgreesWithSha1sum) {
  for (size_t size : {size_t{0}, size_t{1} << 20, (size_t{3} << 20) + 5}) {
    const std::string content = patternBytes(size, 4);
    const std::string path = dir.file("f" + std::to_string(size));
    zvtest::writeFile(path, content);
    std::string sha;
    ASSERT_EQ(DistController::getFileSha(wide(path), sha), 0) << size;
    EXPECT_EQ(sha, toolDigest("sha1sum", path)) << size;
    if (size == 0) continue;
    ACE_Message_Block bytes(1);
    ASSERT_EQ(dc->getSHA(content.data(), static_cast<int>(content.size()), &bytes), 0);
    EXPECT_EQ(sha, hexOf(bytes));
  }
  std::string sha = "unchanged";
  EXPECT_EQ(DistController::getFileSha(wide(dir.file("missing")), sha), -1);
  EXPECT_EQ(DistController::getFileSha(wide(dir.path()), sha), -1);  // a folder
  EXPECT_EQ(sha, "unchanged");
}

// CRC-32 of each file and of each piece of their concatenation, as Python's zlib gives them.
const char* kCrcScript =
    "import sys,zlib\n"
    "n=int(sys.argv[1]); files=sys.argv[2:]\n"
    "print(' '.join(str(zlib.crc32(open(f,'rb').read())) for f in files))\n"
    "b=b''.join(open(f,'rb').read() for f in files)\n"
    "print(' '.join(str(zlib.crc32(b[i:i+n])) for i in range(0,len(b),n)))\n";

std::string joinNumbers(const std::vector<uint32_t>& values) {
  std::string out;
  for (uint32_t v : values) out += (out.empty() ? "" : " ") + std::to_string(v);
  return out;
}

TEST_F(DistControllerDigestTest, FileListIsTheDigestOfTheConcatenation) {
  const std::string contents[] = {patternBytes(5000, 1), patternBytes((1 << 20) + 3, 2), patternBytes(777, 3)};
  std::vector<std::wstring> files;
  std::vector<std::string> paths;
  std::string joined;
  for (int i = 0; i < 3; ++i) {
    paths.push_back(dir.file("part" + std::to_string(i)));
    zvtest::writeFile(paths.back(), contents[i]);
    files.push_back(wide(paths.back()));
    joined += contents[i];
  }
  zvtest::writeFile(dir.file("joined"), joined);
  const std::string expected = toolDigest("sha1sum", dir.file("joined"));
  for (int readSize : {1000, 4096, (1 << 20) + 1}) {
    std::string sha;
    uint64_t total = 0;
    std::vector<uint32_t> fileCRCs{42};  // entries are appended
    std::vector<uint32_t> blockCRCs;
    ASSERT_EQ(DistController::getFileSha(files, readSize, sha, total, &fileCRCs, nullptr, &blockCRCs), 1);
    EXPECT_EQ(sha, expected) << readSize;
    EXPECT_EQ(total, joined.size());
    std::vector<std::string> args{std::to_string(readSize)};
    args.insert(args.end(), paths.begin(), paths.end());
    const std::string crcs = python(kCrcScript, args);
    ASSERT_EQ(fileCRCs.size(), 4u);
    EXPECT_EQ(fileCRCs[0], 42u);
    fileCRCs.erase(fileCRCs.begin());
    EXPECT_EQ(joinNumbers(fileCRCs) + "\n" + joinNumbers(blockCRCs), crcs) << readSize;
  }
  // Without the optional lists.
  std::string sha;
  uint64_t total = 0;
  ASSERT_EQ(DistController::getFileSha(files, 4096, sha, total, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(sha, expected);
}

TEST_F(DistControllerDigestTest, FileListWithEmptyFiles) {
  zvtest::writeFile(dir.file("e1"), "");
  zvtest::writeFile(dir.file("x"), "abc");
  zvtest::writeFile(dir.file("e2"), "");
  std::string sha;
  uint64_t total = 9;
  std::vector<uint32_t> crcs;
  ASSERT_EQ(DistController::getFileSha({wide(dir.file("e1")), wide(dir.file("x")), wide(dir.file("e2"))}, 2, sha,
                                       total, &crcs, nullptr, nullptr),
            1);
  EXPECT_EQ(sha, "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(total, 3u);
  EXPECT_EQ(crcs, (std::vector<uint32_t>{0, 891568578u, 0}));
  ASSERT_EQ(DistController::getFileSha({wide(dir.file("e1"))}, 2, sha, total, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(sha, "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(total, 0u);
}

// A progress object with scripted answers; records the percentages it was told.
class Progress : public ProcessState {
 public:
  int wantedAnswer = 0;
  bool wanted = true;
  int stopAtPercent = 101;  // answers -7 from this percentage on
  int askedBeforeStop = 1000;
  std::vector<int> percents;
  int asked = 0;

  int reportPercent(int percent) override {
    percents.push_back(percent);
    return percent >= stopAtPercent ? -7 : 0;
  }
  int reportStep() override { return 0; }
  int isWanted(bool& out) override {
    out = wanted && ++asked <= askedBeforeStop;
    return wantedAnswer;
  }
  int reportDone() override { return 0; }
};

TEST_F(DistControllerDigestTest, ProgressStopsAndReports) {
  zvtest::writeFile(dir.file("a"), patternBytes(10000, 5));
  const std::vector<std::wstring> files{wide(dir.file("a"))};
  std::string sha;
  uint64_t total = 0;
  {
    Progress p;
    p.wanted = false;  // no longer wanted before the first piece
    EXPECT_EQ(DistController::getFileSha(files, 1000, sha, total, nullptr, &p, nullptr), -100);
    EXPECT_EQ(p.percents, (std::vector<int>{0}));
  }
  {
    Progress p;
    p.askedBeforeStop = 3;
    EXPECT_EQ(DistController::getFileSha(files, 1000, sha, total, nullptr, &p, nullptr), -100);
    EXPECT_EQ(p.percents, (std::vector<int>{0, 10, 20, 30}));
  }
  {
    Progress p;
    p.wantedAnswer = -1;
    zvtest::LogCapture log;
    EXPECT_EQ(DistController::getFileSha(files, 1000, sha, total, nullptr, &p, nullptr), -1);
    EXPECT_NE(log.text().find("cant get process active flag"), std::string::npos);
  }
  {
    Progress p;
    p.stopAtPercent = 50;
    zvtest::LogCapture log;
    EXPECT_EQ(DistController::getFileSha(files, 1000, sha, total, nullptr, &p, nullptr), -7);
    EXPECT_NE(log.text().find("update process error"), std::string::npos);
  }
  {
    Progress p;
    ASSERT_EQ(DistController::getFileSha(files, 3000, sha, total, nullptr, &p, nullptr), 1);
    EXPECT_EQ(p.percents, (std::vector<int>{0, 30, 60, 90, 99}));  // never 100
    EXPECT_EQ(sha, toolDigest("sha1sum", dir.file("a")));
  }
}

TEST_F(DistControllerDigestTest, FileListFailures) {
  zvtest::writeFile(dir.file("a"), "abc");
  std::string sha = "unchanged";
  uint64_t total = 5;
  struct {
    std::vector<std::wstring> files;
    int readSize;
    const char* log;
  } table[] = {
      {{}, 4096, "filevec is empty"},
      {{wide(dir.file("a")), wide(dir.file("gone"))}, 4096, "cant open file:"},
      {{wide(dir.file("a"))}, 0, "readsize:0"},
  };
  for (const auto& row : table) {
    zvtest::LogCapture log;
    EXPECT_EQ(DistController::getFileSha(row.files, row.readSize, sha, total, nullptr, nullptr, nullptr), -1);
    EXPECT_NE(log.text().find(row.log), std::string::npos) << row.log << ": " << log.text();
  }
  EXPECT_EQ(sha, "unchanged");
  EXPECT_EQ(total, 5u);
}

TEST_F(DistControllerDigestTest, CheckSHAValid) {
  const std::string body = patternBytes(300, 6);
  zvtest::writeFile(dir.file("body"), body);
  const std::string sha = toolDigest("sha1sum", dir.file("body"));
  std::string upper = sha;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  ASSERT_NE(upper, sha);
  struct {
    const char* name;
    std::string content;
    int rc;
    const char* log;  // null: no message
  } table[] = {
      {"good", body + sha, 0, nullptr},
      {"upper-case trailer", body + upper, -1, "not same as computed"},
      {"40 bytes", sha, -1, nullptr},
      {"under 40 bytes", "abc", -1, nullptr},
      {"one body byte", "x" + toolDigest("sha1sum", "/dev/null"), -1, "read sha:"},
      {"damaged body", "y" + body.substr(1) + sha, -1, "not same as computed"},
  };
  for (const auto& row : table) {
    const std::string path = dir.file("seed");
    zvtest::writeFile(path, row.content);
    zvtest::LogCapture log;
    EXPECT_EQ(DistController::checkSHAValid(wide(path)), row.rc) << row.name;
    if (row.log == nullptr)
      EXPECT_EQ(log.text(), "") << row.name;
    else
      EXPECT_NE(log.text().find(row.log), std::string::npos) << row.name << ": " << log.text();
  }
  EXPECT_EQ(DistController::checkSHAValid(wide(dir.file("missing"))), -1);

  // The handle form: rewound and still open afterwards.
  zvtest::writeFile(dir.file("seed"), body + sha);
  const int fd = ::open(dir.file("seed").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::lseek(fd, 17, SEEK_SET), 17);
  EXPECT_EQ(DistController::checkSHAValid(fd, wide(dir.file("seed"))), 0);
  EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 0);
  char first = 0;
  EXPECT_EQ(::read(fd, &first, 1), 1);
  EXPECT_EQ(first, body[0]);
  ::close(fd);
}

// The media stand-in as the media layer, for this process.
void useMediaStandIn() {
  NetworkCallMediaInterface* ncmi = new P2P::P2PStream::NCMInterfaceDouble();
  P2P::Switch::Connector::instance()->setNCMI(ncmi);
  ncmi->release();
}

TEST_F(DistControllerDigestTest, MetaInfoFromTheMediaLayer) {
  const std::string content = patternBytes(1000, 8);
  zvtest::writeFile(dir.file("movie.wmv"), content);
  P2P::Network::Source source;
  std::vector<MetaData> metas;
  ACE_Message_Block raw(1);
  // No media layer yet.
  EXPECT_EQ(DistController::getMetaInfoInterface(wide(dir.path()), wide(dir.file("movie.wmv")), source, &raw, metas,
                                                 false),
            -1);
  useMediaStandIn();
  P2P::P2PStream::NCMInterfaceDouble::declareMetaFile(wide(dir.file("movie.wmv")), 100, 50);
  ASSERT_EQ(DistController::getMetaInfoInterface(wide(dir.path() + "/"), wide(dir.file("movie.wmv")), source, &raw,
                                                 metas, false),
            0);
  EXPECT_EQ(std::string(raw.rd_ptr(), raw.length()), content.substr(0, 100));
  EXPECT_EQ(source.getAttrEx("RM"), "100");
  EXPECT_EQ(source.getAttrEx("IL"), "50");
  EXPECT_EQ(source.getRawMetaLen(), 100u);
  EXPECT_EQ(source.getIndexLen(), 50u);
  ASSERT_EQ(metas.size(), 2u);
  EXPECT_EQ(metas[1].getPropertyName(), "INDX1");
  EXPECT_EQ(std::string(metas[1].getMetaData()->rd_ptr(), metas[1].length()), content.substr(950));

  zvtest::writeFile(dir.file("other.wmv"), content);
  std::vector<MetaData> none;
  zvtest::LogCapture log;
  EXPECT_EQ(DistController::getMetaInfoInterface(wide(dir.path() + "/"), wide(dir.file("other.wmv")), source, &raw,
                                                 none, false),
            -1);
  EXPECT_NE(log.text().find("cant get metadata,filename:"), std::string::npos) << log.text();
}

using P2P::SecurityAPI::SecurityManager;
using P2P::SecurityAPI::SessionKey;
using P2P::Switch::SessionKeyEDcry;

TEST_F(DistControllerDigestTest, EncryFileMakesTheEncryptedMediaFile) {
  useMediaStandIn();
  const uint32_t M = 300, I = 120;
  const std::string data = patternBytes(20000, 11);
  const std::string fixture = patternBytes(M, 12) + data + patternBytes(I, 13);
  const std::string src = dir.file("clip.wmv");
  zvtest::writeFile(src, fixture);
  P2P::P2PStream::NCMInterfaceDouble::declareMetaFile(wide(src), M, I);
  for (SessionKey::SESSIONKEYTYPE type : {SessionKey::KEY_RC4, SessionKey::KEY_3DES}) {
    SCOPED_TRACE(type);
    SessionKey* key = SecurityManager::instance()->createSessionKey(type, SessionKey::MODE_CBC);
    ASSERT_NE(key, nullptr);
    const std::string out = dir.file("clip.wmv.zvm");
    zvtest::writeFile(out, std::string(100000, 'z'));  // an older, longer copy is replaced
    P2P::Network::Source source;
    source.setUUID("0123456789abcdef0123456789abcdef01234567");
    uint64_t length = 0;
    std::string uuid;
    ASSERT_EQ(DistController::encryFile(wide(dir.path() + "/"), wide(src), wide(out), key, 4096, length, source, uuid),
              0);
    const uint64_t E = M + P2P::Switch::convertOriginalLenToEncryLen_(data.size(), type, 4096) + I;
    EXPECT_EQ(length, E);
    EXPECT_EQ(source.getSRCEncryFileLen(), E);
    EXPECT_EQ(source.getEncryUUID(), uuid);
    const std::string zvm = zvtest::readFile(out);
    ASSERT_EQ(zvm.size(), E);
    EXPECT_TRUE(zvm.substr(0, M) == fixture.substr(0, M));
    EXPECT_TRUE(zvm.substr(E - I) == fixture.substr(fixture.size() - I));
    ACE_Message_Block back(1);
    ASSERT_EQ(SessionKeyEDcry::instance()->getDecryDataIntoBuffer(zvm.data() + M, static_cast<int>(E - M - I), &back,
                                                                 key, 4096, true),
              0);
    EXPECT_TRUE(std::string(back.rd_ptr(), back.length()) == data);
    // The encrypted uuid over the file's own bytes: raw meta, then the encrypted data.
    EXPECT_EQ(uuid, python("import hashlib,sys\n"
                           "b=open(sys.argv[1],'rb').read()\n"
                           "print(hashlib.sha1(b[:len(b)-int(sys.argv[2])]).hexdigest())",
                           {out, std::to_string(I)}));
    SecurityManager::instance()->destroySessionKey(key);
  }
}

TEST_F(DistControllerDigestTest, EncryFileFailures) {
  useMediaStandIn();
  zvtest::writeFile(dir.file("plain.bin"), patternBytes(5000, 1));
  SessionKey* key = SecurityManager::instance()->createSessionKey(SessionKey::KEY_RC4, SessionKey::MODE_CBC);
  ASSERT_NE(key, nullptr);
  P2P::Network::Source source;
  uint64_t length = 7;
  std::string uuid = "unchanged";
  {
    zvtest::LogCapture log;
    EXPECT_EQ(DistController::encryFile(wide(dir.path()), wide(dir.file("plain.bin")), wide(dir.file("o.zvm")), nullptr,
                                        4096, length, source, uuid),
              -1);
    EXPECT_NE(log.text().find("sessionkey is null"), std::string::npos);
  }
  {
    zvtest::LogCapture log;  // the media layer knows no meta data of it
    EXPECT_EQ(DistController::encryFile(wide(dir.path()), wide(dir.file("plain.bin")), wide(dir.file("o.zvm")), key,
                                        4096, length, source, uuid),
              -1);
    EXPECT_NE(log.text().find("failed to get meta data for"), std::string::npos);
  }
  EXPECT_EQ(length, 7u);
  EXPECT_EQ(uuid, "unchanged");
  EXPECT_EQ(source.getEncryUUID(), "");
  SecurityManager::instance()->destroySessionKey(key);
}

TEST_F(DistControllerDigestTest, EncryCRCVector) {
  for (SessionKey::SESSIONKEYTYPE type : {SessionKey::KEY_RC4, SessionKey::KEY_3DES}) {
    SCOPED_TRACE(type);
    SessionKey* key = SecurityManager::instance()->createSessionKey(type, SessionKey::MODE_CBC);
    ASSERT_NE(key, nullptr);
    ACE_Message_Block out(1);
    out.copy("x", 1);
    ASSERT_EQ(DistController::encryCRCVector({}, &out, key), 0);
    EXPECT_EQ(out.length(), 0u);
    const std::vector<uint32_t> crcs{0, 1, 0xdeadbeef, 891568578u};
    ASSERT_EQ(DistController::encryCRCVector(crcs, &out, key), 0);
    const size_t each = type == SessionKey::KEY_RC4 ? 4 : 8;  // one message per value
    ASSERT_EQ(out.length(), crcs.size() * each);
    for (size_t i = 0; i < crcs.size(); ++i) {
      char plain[16];
      int n = sizeof plain;
      const char* unit = out.rd_ptr() + i * each;
      ASSERT_GE(SessionKeyEDcry::instance()->decryptdata(unit, static_cast<int>(each), plain, &n, key), 0);
      ASSERT_EQ(n, 4);
      EXPECT_EQ(P2P::Util::getLE32(reinterpret_cast<unsigned char*>(plain)), crcs[i]);
    }
    SecurityManager::instance()->destroySessionKey(key);
  }
  ACE_Message_Block out(1);
  zvtest::LogCapture log;
  EXPECT_EQ(DistController::encryCRCVector({1}, &out, nullptr), -1);
  EXPECT_NE(log.text().find("no sessionkey"), std::string::npos);
}

TEST_F(DistControllerDigestTest, EncryFileShaOverTheWrappedKeyAndText) {
  SessionKey* key = SecurityManager::instance()->createSessionKey(SessionKey::KEY_RC4, SessionKey::MODE_CBC);
  P2P::SecurityAPI::PKIKey* pki = SecurityManager::instance()->createPKIKey(1024);
  ASSERT_NE(key, nullptr);
  ASSERT_NE(pki, nullptr);
  std::string sha;
  uint64_t encryLength = 0;
  ASSERT_EQ(dc->getEncryFileSha("unused", "text", sha, 20000, encryLength, key, 8192, pki), 0);
  EXPECT_EQ(encryLength, 20012u);
  EXPECT_EQ(sha.size(), 40u);
  EXPECT_EQ(sha.find_first_not_of("0123456789abcdef"), std::string::npos);
  {
    zvtest::LogCapture log;
    EXPECT_EQ(dc->getEncryFileSha("", "text", sha, 1, encryLength, nullptr, 8192, pki), -1);
    EXPECT_NE(log.text().find("encrySessionKeyUsingPKI failed"), std::string::npos);
  }
  SecurityManager::instance()->destroyPKIKey(pki);
  SecurityManager::instance()->destroySessionKey(key);
}

TEST_F(DistControllerDigestTest, MetaFileOfAProductSeed) {
  const std::string seedDir = dir.file("seeds") + "/";
  ASSERT_EQ(P2P::Switch::SeedDirManager::instance()->setSeedDir({wide(seedDir)}), 0);
  P2P::Network::Source source;
  source.setUUID("89abcdef0123456789abcdef0123456789abcdef");
  source.setStep(4096);
  source.setOriginalLen(10000);
  source.setFileName(L"report.pdf", true);
  source.setOK();
  ASSERT_TRUE(source.isValid());
  const std::string path = seedDir + "89abcdef0123456789abcdef0123456789abcdef.zvmet";
  EXPECT_FALSE(dc->isZVMetFileExisted(source));
  ACE_Message_Block raw(8);
  raw.copy("HEAD", 4);
  ASSERT_EQ(dc->makeZVMetFileForPVSeed(source, 0, &raw), 0);
  EXPECT_TRUE(dc->isZVMetFileExisted(source));
  {
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    P2P::Switch::TandemSet ranges;
    EXPECT_EQ(P2P::Switch::DistMetaFile::read(source, fd, ranges), 0);
    ::close(fd);
    EXPECT_EQ(ranges, (P2P::Switch::TandemSet{P2P::Network::IndexTandem(1, 8193)}));
  }
  // An existing meta file is left exactly as it is.
  zvtest::writeFile(path, "whatever was there");
  EXPECT_EQ(dc->makeZVMetFileForPVSeed(source, 0, &raw), 1);
  EXPECT_EQ(zvtest::readFile(path), "whatever was there");

  P2P::Network::Source invalid;
  EXPECT_EQ(dc->makeZVMetFileForPVSeed(invalid, 0, nullptr), -1);
}

}  // namespace
