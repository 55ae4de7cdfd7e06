/*
 * Checks the link file that describes a package of files: how it is written, read back, verified,
 * placed and removed. Most tests register a member list under a uuid with insertMultiFileInfo,
 * have creatMulFileLinkFile write the link file, then read it through the static readers or
 * through a separate Python decoder, so that writer and reader cannot share a mistake. Damaged and
 * version 1 files come from the Python encoder instead. Registration has to come before creation,
 * and a read that fails deletes the link file, so tests that go on afterwards write it again.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "Private_Network/NodeInformation.h"
#include "Private_Security/SecurityManager.h"
#include "Private_Switch/DistControl/DistController.h"
#include "common/DiskSpaceFigures.h"
#include "common/DistNode.h"
#include "common/LogCapture.h"
#include "common/PrivateMounts.h"
#include "common/TestUtil.h"
#include "platform/Utf.h"

namespace sw = P2P::Switch;
using zv::platform::fromUtf8;
using zv::platform::toUtf8;

namespace {

// Forty characters, a length the tests depend on: getLinkSha takes a uuid only from a name of
// forty characters before ".zvlink", and the writer refuses a uuid of thirty-nine.
const char U[] = "0123456789abcdef0123456789abcdef01234567";

// An independent reader and writer of the link-file layout. "decode PATH UUID"
// prints the fields one a line; "encode FIELDS PATH" writes the file that the
// Python dict FIELDS describes (version, uuid, flag, saveTo, files of name, and
// for version 2 offset and len; nameLen overrides a name's length field),
// with its SHA-1 text appended.
const char kLayout[] = R"PY(
import hashlib, struct, sys

def decode(path, uuid):
    data = open(path, 'rb').read()
    body, trailer = data[:-40], data[-40:]
    pos = 0
    def take(n):
        nonlocal pos
        chunk = body[pos:pos + n]
        if len(chunk) != n:
            raise SystemExit('short body')
        pos += n
        return chunk
    version, = struct.unpack('<I', take(4))
    print('version', version)
    print('uuid', 'ok' if take(16) == hashlib.md5(uuid.encode()).digest() else 'bad')
    print('flag', take(1)[0])
    n, = struct.unpack('<I', take(4))
    print('saveTo', take(n).decode('utf-8'))
    count, = struct.unpack('<I', take(4))
    for _ in range(count):
        n, = struct.unpack('<I', take(4))
        name = take(n).decode('utf-8')
        if version == 2:
            offset, length = struct.unpack('<IQ', take(12))
            print('file', name, offset, length)
        else:
            print('file', name)
    print('rest', len(body) - pos)
    print('digest', 'ok' if hashlib.sha1(body).hexdigest().encode() == trailer else 'bad')

def encode(fields, path):
    out = struct.pack('<I', fields['version']) + hashlib.md5(fields['uuid'].encode()).digest()
    out += bytes([fields.get('flag', 0)])
    save = fields['saveTo'].encode('utf-8')
    out += struct.pack('<I', len(save)) + save
    out += struct.pack('<I', len(fields['files']))
    for f in fields['files']:
        name = f['name'].encode('utf-8')
        out += struct.pack('<I', f.get('nameLen', len(name))) + name
        if fields['version'] == 2:
            out += struct.pack('<IQ', f.get('offset', 0), f['len'])
    out += hashlib.sha1(out).hexdigest().encode()
    open(path, 'wb').write(out)

if sys.argv[1] == 'decode':
    decode(sys.argv[2], sys.argv[3])
else:
    encode(eval(sys.argv[2]), sys.argv[3])
)PY";

// Uses EXPECT because an ASSERT cannot stand in a function that returns a value. When Python
// fails, its output is still returned, and the caller's comparison fails too.
std::string pythonDecode(const std::string& path, const std::string& uuid = U) {
  std::string out;
  const int rc = zvtest::runProgram("/usr/bin/python3", {"-c", kLayout, "decode", path, uuid}, &out);
  EXPECT_EQ(rc, 0) << out;
  return out;
}

// The fields text goes through Python's eval, so it must be a dict literal, and a path holding a
// single quote would break it. The ASSERT leaves only this helper; the calling test runs on.
void pythonEncode(const std::string& fields, const std::string& path) {
  std::string out;
  ASSERT_EQ(zvtest::runProgram("/usr/bin/python3", {"-c", kLayout, "encode", fields, path}, &out), 0) << out;
}

std::wstring w(const std::string& s) { return fromUtf8(s); }

sw::MultiFileStruct member(const std::string& name, uint64_t length) {
  sw::MultiFileStruct m;
  m.name = w(name);
  m.length = length;
  return m;
}

std::vector<sw::MultiFileStruct> members(std::initializer_list<std::pair<const char*, uint64_t> > list) {
  std::vector<sw::MultiFileStruct> out;
  for (const auto& p : list) out.push_back(member(p.first, p.second));
  return out;
}

// What getFileFromZvlink answered, in one value a test compares at once.
struct Read {
  // Starts at 0, the success answer, and readLink overwrites it. In lengths, -1 stands for a
  // member whose file could not be opened, which is why that list is signed while total is not.
  int rc = 0;
  std::wstring saveTo;
  std::vector<std::wstring> names;
  std::vector<uint32_t> offsets;
  std::vector<int64_t> lengths;
  uint64_t total = 0;
};

// Needs no controller, since the reader is static. It is not a harmless look: when the reader
// refuses the file, the file is gone afterwards, so anything to be checked on it must be checked
// first.
Read readLink(const std::string& path, bool checkLength, const char* uuid = U) {
  Read r;
  r.rc = sw::DistController::getFileFromZvlink(uuid, w(path).c_str(), checkLength, r.saveTo, r.names, r.offsets,
                                               r.lengths, r.total);
  return r;
}

// A negative position counts from the end: in a file of 100 bytes, -1 becomes 99, the last
// character of the digest text. XOR with 1 guarantees that the byte really changes.
void flipByte(const std::string& path, long at) {
  std::string bytes = zvtest::readFile(path);
  if (at < 0) at += static_cast<long>(bytes.size());
  bytes[static_cast<size_t>(at)] ^= 0x01;
  zvtest::writeFile(path, bytes);
}

// A controller of the test's own, its settings read from an empty
// configuration: one share folder "share/" with its temporary folder "tmp/"
// under the node's working folder.
class LinkFile : public ::testing::Test {
 protected:
  // Both paths end in "/" because the tests append names to them directly. The data folder is made
  // here, as several tests write member files straight into it.
  LinkFile() : node(""), share(node.path("share") + "/"), data(node.path("data") + "/") {
    ::mkdir(data.c_str(), 0755);
  }
  // The digests come from the core's security manager.
  void SetUp() override {
    ::setenv("ZV_KEY_DIR", node.path("keys").c_str(), 1);
    // The two calls report success differently: init() answers 1, initParameter() answers 0. The
    // key folder is put into the environment before init() so that it lies under this test's own
    // node folder.
    ASSERT_EQ(P2P::SecurityAPI::SecurityManager::instance()->init(), 1);
    ASSERT_EQ(dc.initParameter(), 0);
  }
  // The probe and the security manager are shared by the whole process, so both are put back here;
  // a probe left in place would give its invented disk figures to the next test.
  void TearDown() override {
    sw::testing::setDiskSpaceProbe(nullptr);
    P2P::SecurityAPI::SecurityManager::instance()->fini();
  }
  // Only a CDS node keeps more than one share folder.
  void useShareDirs(const std::vector<std::string>& dirs) {
    std::vector<std::wstring> wide;
    for (const std::string& d : dirs) wide.push_back(w(d));
    // The type is set before the folders are handed over, because setShareDir has to see a CDS
    // node to keep more than one. A single folder sets the type back to 0.
    P2P::Network::NodeInformation::instance()->setType(dirs.size() > 1 ? P2P::Network::NodeInformation::TYPE_CDS : 0);
    ASSERT_EQ(dc.setShareDir(wide), 0);
  }
  // Expects shareDir with its closing "/"; without it "share" would turn into "sharezvlink/".
  std::string linkPath(const std::string& shareDir, const char* uuid = U) const {
    return shareDir + "zvlink/" + uuid + ".zvlink";
  }
  // Writes the members' files under folder with their lengths.
  static void makeFiles(const std::string& folder, const std::vector<sw::MultiFileStruct>& list) {
    ::mkdir(folder.c_str(), 0755);
    for (const sw::MultiFileStruct& m : list) {
      std::string path = folder + toUtf8(m.name);
      // Makes the parent folders one level at a time by cutting the path at each "/" after the
      // base folder: for "a/b/c" first a, then a/b. A folder that exists already makes mkdir fail,
      // which does no harm here. The base folder must end in "/", or its name would run into the
      // member's.
      for (size_t at = folder.size(); (at = path.find('/', at)) != std::string::npos; ++at)
        ::mkdir(path.substr(0, at).c_str(), 0755);
      zvtest::writeFile(path, std::string(static_cast<size_t>(m.length), 'x'));
    }
  }
  int create(const char* saveTo, const char* oneName, bool flag, std::wstring& link) {
    // The wide strings are kept in locals so that the pointers stay valid during the call. Null is
    // passed on as null, since "not given" has a meaning of its own to the writer. Success is 1
    // here, not 0 as for the registering and reading calls.
    const std::wstring s = saveTo ? w(saveTo) : std::wstring(), o = oneName ? w(oneName) : std::wstring();
    return dc.creatMulFileLinkFile(U, saveTo ? s.c_str() : nullptr, oneName ? o.c_str() : nullptr, flag, link);
  }

  // The order of these members matters: share and data are built from node's paths, so node must
  // come first. Being first it is also destroyed last, after the controller that works in its
  // folders.
  zvtest::DistNode node;
  std::string share, data;
  sw::DistController dc;
};

}  // namespace

TEST_F(LinkFile, ThreeMembersWithASaveToFolderReadBackByBothReaders) {
  // The member list mixes a plain name, a name with a space in a subfolder, and an empty file
  // whose name has two-byte UTF-8 characters. The last would expose a length field that counts
  // characters instead of bytes.
  const std::string saveTo = data + "pkg/";
  const std::vector<sw::MultiFileStruct> list =
      members({{"a.txt", 3}, {"sub/b c.txt", 5}, {"sub/\xc3\xa9t\xc3\xa9.bin", 0}});
  makeFiles(saveTo, list);
  ASSERT_EQ(dc.insertMultiFileInfo(U, w(share).c_str(), list), 0);
  std::wstring link;
  ASSERT_EQ(create(saveTo.c_str(), nullptr, true, link), 1);
  EXPECT_EQ(toUtf8(link), linkPath(share));
  // Exactly one entry: the ".tmp" file that the writer goes through must not remain beside the
  // finished link file.
  EXPECT_EQ(zvtest::listDir(share + "zvlink"), std::set<std::string>{std::string(U) + ".zvlink"});

  // Members were registered with relative names, but the file stores them with the save-to folder
  // in front. "rest 0" shows that no bytes lie between the last member and the digest.
  EXPECT_EQ(pythonDecode(linkPath(share)), "version 2\nuuid ok\nflag 1\nsaveTo " + saveTo + "\nfile " + saveTo +
                                               "a.txt 0 3\nfile " + saveTo + "sub/b c.txt 0 5\nfile " + saveTo +
                                               "sub/\xc3\xa9t\xc3\xa9.bin 0 0\nrest 0\ndigest ok\n");
  std::string sum;
  // A third opinion on the digest, from sha1sum over everything but the last 40 bytes. The path
  // arrives as $0, so it needs no quoting inside the script. cut ends its line with a newline,
  // hence the "\n" in the comparison below.
  ASSERT_EQ(zvtest::runProgram("/bin/sh", {"-c", "head -c -40 \"$0\" | sha1sum | cut -c1-40", linkPath(share)}, &sum), 0);
  EXPECT_EQ(sum, zvtest::readFile(linkPath(share)).substr(zvtest::readFile(linkPath(share)).size() - 40) + "\n");

  std::string uuid;
  unsigned char flag = 0;
  EXPECT_EQ(sw::DistController::getLinkSha(link.c_str(), uuid, &flag), 0);
  EXPECT_EQ(uuid, U);
  EXPECT_EQ(flag, 1);

  // The length check can pass because makeFiles wrote files of exactly the registered sizes; the
  // total is 3 + 5 + 0 = 8.
  const Read r = readLink(linkPath(share), true);
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.saveTo, w(saveTo));
  EXPECT_EQ(r.names, (std::vector<std::wstring>{w(saveTo + "a.txt"), w(saveTo + "sub/b c.txt"),
                                                w(saveTo + "sub/\xc3\xa9t\xc3\xa9.bin")}));
  EXPECT_EQ(r.offsets, (std::vector<uint32_t>{0, 0, 0}));
  EXPECT_EQ(r.lengths, (std::vector<int64_t>{3, 5, 0}));
  EXPECT_EQ(r.total, 8u);
  EXPECT_TRUE(zvtest::fileExists(linkPath(share)));
}

TEST_F(LinkFile, OneChangedByteIsRefusedAndTheFileDeleted) {
  ASSERT_EQ(dc.insertMultiFileInfo(U, nullptr, members({{"a", 1}, {"b", 2}})), 0);
  // A byte of the body, and one of the digest text.
  for (long at : {30L, -1L}) {
    std::wstring link;
    // Written anew in each round, since the read at the end of the previous round deleted the
    // file.
    ASSERT_EQ(create(nullptr, nullptr, false, link), 1);
    // With "|" as save-to text, byte 30 is the low byte of the first name's length: 4 for the
    // version, 16 for the uuid digest, 1 for the flag, 4 + 1 for the save-to text and 4 for the
    // count. The flip turns length 1 into 0.
    flipByte(toUtf8(link), at);
    std::string uuid;
    // A marker value that the writer did not store: if it is still 7 after the call, the refusal
    // left the caller's flag alone.
    unsigned char flag = 7;
    EXPECT_EQ(sw::DistController::getLinkSha(link.c_str(), uuid, &flag), -1) << at;
    EXPECT_EQ(flag, 7);
    EXPECT_TRUE(zvtest::fileExists(toUtf8(link))) << "getLinkSha only refuses";
    zvtest::LogCapture log;
    EXPECT_EQ(readLink(toUtf8(link), false).rc, -1) << at;
    EXPECT_NE(log.text().find("failed to check sha for zvlink file:" + toUtf8(link)), std::string::npos) << log.text();
    EXPECT_FALSE(zvtest::fileExists(toUtf8(link))) << at;
  }
}

TEST_F(LinkFile, LinkShaTakesTheUuidFromAFortyCharacterName) {
  ASSERT_EQ(dc.insertMultiFileInfo(U, nullptr, members({{"a", 1}})), 0);
  std::wstring link;
  ASSERT_EQ(create(nullptr, nullptr, false, link), 1);
  // The same good bytes are saved under each name below, so any difference in the answer comes
  // from the name alone.
  const std::string bytes = zvtest::readFile(toUtf8(link));
  // Answer -2 means the name is not forty characters followed by exactly ".zvlink" in lower case:
  // 36 and 41 characters fail, as does a further ending. Answer -1 means the name has the right
  // form but the content does not belong to it.
  struct Case {
    std::string name;
    int rc;
  } cases[] = {
      {std::string(U) + ".zvlink", 0},
      {"01234567-89ab-cdef-0123-456789abcdef.zvlink", -2},
      {std::string(U) + "8.zvlink", -2},
      {std::string(U) + ".zvlinkx", -2},
      {std::string(U) + ".ZVLINK", -2},
      {".zvlink", -2},
      {std::string(U) + ".zvlink.tmp", -2},
      // Named by another 40-character uuid: the stored digest of the uuid differs.
      {"ffffffffffffffffffffffffffffffffffffffff.zvlink", -1},
  };
  for (const Case& c : cases) {
    const std::string path = node.path(c.name);
    zvtest::writeFile(path, bytes);
    std::string uuid;
    unsigned char flag = 9;
    EXPECT_EQ(sw::DistController::getLinkSha(w(path).c_str(), uuid, &flag), c.rc) << c.name;
    if (c.rc == 0) {
      EXPECT_EQ(uuid, U);
      EXPECT_EQ(flag, 0);
    }
  }
}

TEST_F(LinkFile, VersionOneTakesItsLengthsFromTheFiles) {
  makeFiles(data, members({{"one", 4}, {"two", 9}}));
  const std::string path = linkPath(share);
  ::mkdir((share + "zvlink").c_str(), 0755);
  // Version 1 stores names only, without offset or length. "gone" is listed but never written to
  // disk, to show what the reader makes of a member it cannot measure.
  const std::string fields = std::string("{'version':1,'uuid':'") + U + "','saveTo':'" + data + "','files':[{'name':'" +
                           data + "one'},{'name':'" + data + "two'},{'name':'" + data + "gone'}]}";
  pythonEncode(fields, path);
  const Read r = readLink(path, false);
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.saveTo, w(data));
  EXPECT_EQ(r.names, (std::vector<std::wstring>{w(data + "one"), w(data + "two"), w(data + "gone")}));
  EXPECT_TRUE(r.offsets.empty());
  // Without the check a missing file is reported as -1 and the read still succeeds. It is left out
  // of the total: 4 + 9 = 13, not 12.
  EXPECT_EQ(r.lengths, (std::vector<int64_t>{4, 9, -1}));
  EXPECT_EQ(r.total, 13u);

  // With the check a member that cannot be opened fails it.
  zvtest::LogCapture log;
  EXPECT_EQ(readLink(path, true).rc, -1);
  EXPECT_NE(log.text().find("failed to check file:" + data + "gone len from zvlink filename:" + path +
                            ", curFileLen:18446744073709551615"),  // %Q of -1
            std::string::npos)
      << log.text();
  EXPECT_FALSE(zvtest::fileExists(path));

  // "|": no save-to folder, the names as they stand.
  pythonEncode(std::string("{'version':1,'uuid':'") + U + "','flag':1,'saveTo':'|','files':[{'name':'" + data +
                   "two'}]}",
               path);
  // The same "two" that was measured above, now as a full path without a save-to folder. The
  // length again comes from the file on disk, so the check has nothing to object to.
  const Read alone = readLink(path, true);
  EXPECT_EQ(alone.rc, 0);
  EXPECT_EQ(alone.saveTo, L"");
  EXPECT_EQ(alone.names, std::vector<std::wstring>{w(data + "two")});
  EXPECT_EQ(alone.lengths, std::vector<int64_t>{9});
  EXPECT_EQ(alone.total, 9u);
}

TEST_F(LinkFile, WithoutASaveToFolderTheNamesStandAlone) {
  ASSERT_EQ(dc.insertMultiFileInfo(U, nullptr, members({{"a.txt", 1}, {"d/b.txt", 2}})), 0);
  std::wstring link;
  ASSERT_EQ(create(nullptr, nullptr, false, link), 1);
  // A null save-to folder is stored as "|", and the reader turns it back into an empty string. The
  // names then stay relative, just as they were registered.
  EXPECT_EQ(pythonDecode(toUtf8(link)),
            "version 2\nuuid ok\nflag 0\nsaveTo |\nfile a.txt 0 1\nfile d/b.txt 0 2\nrest 0\ndigest ok\n");
  const Read r = readLink(toUtf8(link), false);
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.saveTo, L"");
  EXPECT_EQ(r.names, (std::vector<std::wstring>{L"a.txt", L"d/b.txt"}));
  EXPECT_EQ(r.total, 3u);
}

// The members as paths the data set can open, whatever the link file's
// version and whether it names a save-to folder; names without one lie
// below the package's folder, not the process's.
TEST_F(LinkFile, LinkedMembersArePathsBelowThePackageFolder) {
  const std::string pkg = data + "pkg/";
  makeFiles(pkg, members({{"one", 4}, {"sub/two", 9}}));
  ::mkdir((share + "zvlink").c_str(), 0755);
  const std::string path = linkPath(share);
  // Each row pairs a layout with the state of the disk. The answer depends only on whether the
  // members are complete, not on the version or on the save-to folder.
  struct Case {
    int version;
    bool saveTo;
    bool complete;  // every member on disk with its length
    int rc;
  } cases[] = {
      {2, true, true, 0}, {2, false, true, 0}, {1, true, true, 0},  {1, false, true, 0},
      {2, true, false, -1}, {2, false, false, -1}, {1, false, false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("version " + std::to_string(c.version) + (c.saveTo ? " with" : " without") + " save-to folder" +
                 (c.complete ? "" : ", a member missing"));
    // Follows what the writer does: with a save-to folder the stored names carry its path, without
    // one they are relative. Both forms must come out as the same full paths.
    const std::string prefix = c.saveTo ? pkg : "";
    // "len" is given for both versions, but the encoder writes it only for version 2; for version
    // 1 the lengths 4 and 9 have to be found on disk.
    pythonEncode(std::string("{'version':") + std::to_string(c.version) + ",'uuid':'" + U + "','saveTo':'" +
                     (c.saveTo ? pkg : "|") + "','files':[{'name':'" + prefix + "one','len':4},{'name':'" + prefix +
                     "sub/two','len':9}]}",
                 path);
    // Renaming the second member is enough to make it missing, and the rename at the end of the
    // loop restores it for the next row.
    if (!c.complete) ::rename((pkg + "sub/two").c_str(), (pkg + "sub/gone").c_str());
    std::wstring saveTo;
    std::vector<std::wstring> names;
    std::vector<uint32_t> offsets;
    std::vector<int64_t> lengths;
    EXPECT_EQ(sw::DistController::getLinkedMembers(U, w(path), w(pkg), true, saveTo, names, offsets, lengths), c.rc);
    if (c.rc == 0) {
      EXPECT_EQ(saveTo, c.saveTo ? w(pkg) : L"");
      EXPECT_EQ(names, (std::vector<std::wstring>{w(pkg + "one"), w(pkg + "sub/two")}));
      // Version 1 stores no offsets and getFileFromZvlink leaves that list empty for it. Here it
      // is filled with zeros, so names, offsets and lengths can be walked with one index.
      EXPECT_EQ(offsets, (std::vector<uint32_t>{0, 0}));
      EXPECT_EQ(lengths, (std::vector<int64_t>{4, 9}));
    }
    // A missing member is not a damaged link file: it stays.
    EXPECT_TRUE(zvtest::fileExists(path));
    if (!c.complete) ::rename((pkg + "sub/gone").c_str(), (pkg + "sub/two").c_str());
  }
}

TEST_F(LinkFile, CheckLengthFailsForAMemberThatGrew) {
  const std::vector<sw::MultiFileStruct> list = members({{"a", 10}, {"b", 20}});
  makeFiles(data, list);
  ASSERT_EQ(dc.insertMultiFileInfo(U, nullptr, list), 0);
  std::wstring link;
  ASSERT_EQ(create(data.c_str(), nullptr, false, link), 1);
  EXPECT_EQ(readLink(toUtf8(link), true).rc, 0);

  // One byte more than the 20 that were registered. The unchecked read has to come before the
  // checked one, because the latter deletes the link file.
  zvtest::writeFile(data + "b", std::string(21, 'x'));
  EXPECT_EQ(readLink(toUtf8(link), false).rc, 0) << "without the check the stored length stands";
  zvtest::LogCapture log;
  EXPECT_EQ(readLink(toUtf8(link), true).rc, -1);
  EXPECT_NE(log.text().find("failed to check file:" + data + "b len from zvlink filename:" + toUtf8(link) +
                            ", saveFileLen:20, curFileLen:21"),
            std::string::npos)
      << log.text();
  EXPECT_FALSE(zvtest::fileExists(toUtf8(link)));
}

TEST_F(LinkFile, OneMemberPackageNames) {
  const std::string saveTo = data + "pkg/";
  ::mkdir(saveTo.c_str(), 0755);
  ASSERT_EQ(dc.insertMultiFileInfo(U, nullptr, members({{"top/a.bin", 5}})), 0);
  struct Case {
    // When given, the name replaces the whole registered name, folder part included: "top/a.bin"
    // is stored as saveTo + "a.bin".
    const char* oneName;  // relative to saveTo; null: none given
    std::string stored;
  } cases[] = {
      {"a.bin", saveTo + "a.bin"},
      {nullptr, saveTo + "top/a.bin"},
  };
  for (const Case& c : cases) {
    std::wstring link;
    const std::string one = c.oneName ? saveTo + c.oneName : std::string();
    ASSERT_EQ(create(saveTo.c_str(), c.oneName ? one.c_str() : nullptr, false, link), 1);
    EXPECT_EQ(pythonDecode(toUtf8(link)),
              "version 2\nuuid ok\nflag 0\nsaveTo " + saveTo + "\nfile " + c.stored + " 0 5\nrest 0\ndigest ok\n");
  }
  // A one-member name that would lead the reader out of the save-to folder is not written.
  for (const std::string& bad : {data + "a.bin", saveTo + "../a.bin"}) {
    std::wstring link;
    zvtest::LogCapture log;
    // The first bad path lies beside the save-to folder; the second starts with the folder's own
    // text and then climbs out through "..", so comparing the beginning of the path would not be
    // enough.
    EXPECT_EQ(create(saveTo.c_str(), bad.c_str(), false, link), -1) << bad;
    EXPECT_NE(log.text().find("file name:" + bad + " is not under save dir:" + saveTo), std::string::npos)
        << log.text();
  }
  // A one-member name is ignored for a package of more members.
  ASSERT_EQ(dc.insertMultiFileInfo(U, nullptr, members({{"x", 1}, {"y", 2}})), 0);
  std::wstring link;
  const std::string one = saveTo + "a.bin";
  // Two members are registered now, and one name cannot serve both. The call succeeds and stores x
  // and y under their own names.
  ASSERT_EQ(create(saveTo.c_str(), one.c_str(), false, link), 1);
  EXPECT_EQ(pythonDecode(toUtf8(link)), "version 2\nuuid ok\nflag 0\nsaveTo " + saveTo + "\nfile " + saveTo +
                                            "x 0 1\nfile " + saveTo + "y 0 2\nrest 0\ndigest ok\n");
}

TEST_F(LinkFile, TopFolderOfTheMembers) {
  struct Case {
    // A top folder counts only if all members share it: one member elsewhere, or one without any
    // folder, makes the answer false and the name empty. A single member inside a folder is enough
    // for true.
    std::vector<sw::MultiFileStruct> list;
    bool same;
    const wchar_t* top;
  } cases[] = {
      {members({{"top/a.txt", 1}, {"top/sub/b.txt", 2}}), true, L"top"},
      {members({{"top/a.txt", 1}, {"top/sub/b.txt", 2}, {"other/c.txt", 3}}), false, L""},
      {members({{"top/a.txt", 1}, {"c.txt", 3}}), false, L""},
      {members({{"a.txt", 1}}), false, L""},
      {members({{"top/a.txt", 1}}), true, L"top"},
      {members({{"top\\a.txt", 1}, {"top/b.txt", 1}}), true, L"top"},  // "\" made "/" when registered
      {{}, false, L""},
  };
  for (const Case& c : cases) {
    // Registering again under the same uuid replaces the earlier list, so the rows do not add up.
    // The empty list is accepted too, which the last row needs.
    ASSERT_EQ(dc.insertMultiFileInfo(U, nullptr, c.list), 0);
    std::wstring top;
    EXPECT_EQ(dc.isSameTopDirLinked(U, top), c.same) << c.list.size();
    EXPECT_EQ(top, c.top);
  }
  std::wstring top;
  EXPECT_FALSE(dc.isSameTopDirLinked("unknown", top));

  // "topx/c" begins with the letters of "top" but lies in another folder. It must keep its name,
  // so the removal has to match the whole folder name.
  ASSERT_EQ(dc.insertMultiFileInfo(U, nullptr, members({{"top/a.txt", 1}, {"top/sub/b.txt", 2}, {"topx/c", 3}})), 0);
  // Only the folder name is taken away, not the slash behind it: "top/a.txt" becomes "/a.txt".
  // That is a form insertMultiFileInfo would refuse if it were handed in as a member name.
  dc.removeMulFileTopDirName(U, L"top");
  std::wstring link;
  ASSERT_EQ(create(nullptr, nullptr, false, link), 1);
  EXPECT_EQ(pythonDecode(toUtf8(link)), "version 2\nuuid ok\nflag 0\nsaveTo |\nfile /a.txt 0 1\nfile /sub/b.txt 0 "
                                        "2\nfile topx/c 0 3\nrest 0\ndigest ok\n");
  // The stripped names still lie below the folder they are joined to.
  std::vector<std::wstring> names;
  std::vector<uint32_t> offsets;
  std::vector<int64_t> lengths;
  EXPECT_EQ(dc.readFromMulFileMap(U, w(data).c_str(), names, offsets, lengths), 0);
  // Joining "/a.txt" to a folder that ends in "/" gives a double slash, which the file system
  // treats as one. The names are therefore compared with both slashes.
  EXPECT_EQ(names, (std::vector<std::wstring>{w(data + "/a.txt"), w(data + "/sub/b.txt"), w(data + "topx/c")}));
  EXPECT_TRUE(zvtest::fileExists(data + "sub"));
  // The reader accepts the leading slash when no save-to folder is stored. With one stored, a name
  // such as "/etc/passwd" is refused as lying outside it.
  EXPECT_EQ(readLink(toUtf8(link), false).rc, 0);
}

TEST_F(LinkFile, OnlyOneFileLinked) {
  std::wstring name;
  EXPECT_FALSE(dc.isOnlyOneFileLinked(U, name));
  ASSERT_EQ(dc.insertMultiFileInfo(U, nullptr, members({{"d\\one.bin", 1}})), 0);
  EXPECT_TRUE(dc.isOnlyOneFileLinked(U, name));
  // The name comes back with "/" although it was registered with a backslash: the change is made
  // at registration, not when asking.
  EXPECT_EQ(name, L"d/one.bin");
  ASSERT_EQ(dc.insertMultiFileInfo(U, nullptr, members({{"a", 1}, {"b", 1}})), 0);
  EXPECT_FALSE(dc.isOnlyOneFileLinked(U, name));
}

TEST_F(LinkFile, MemberNamesThatCouldLeaveTheirFolderAreRefused) {
  // A ".." is refused only as a whole part of the path, so "..a" and "a.." pass. A drive letter is
  // refused, but "1:a" passes because a digit is no drive. Backslashes count as separators, so
  // "a\..\b" is caught like "a/../b".
  struct Case {
    const char* name;
    int rc;
  } cases[] = {
      {"../a", -1},  {"/a", -1},    {"C:a", -1},   {"a/../b", -1}, {"", -1},       {"..", -1},
      {"a/..", -1},  {"./a", -1},   {"\\a", -1},   {"a\\..\\b", -1}, {"z:\\a", -1},
      {"a/b c.txt", 0}, {"..a", 0}, {"a..", 0},    {"a/.b", 0},    {"1:a", 0},
  };
  for (const Case& c : cases) {
    zvtest::LogCapture log;
    // The good member comes first, so a refusal also shows that one bad name rejects the whole
    // list.
    EXPECT_EQ(dc.insertMultiFileInfo(U, nullptr, members({{"fine", 1}, {c.name, 2}})), c.rc) << c.name;
    if (c.rc != 0) {
      EXPECT_NE(log.text().find("member name:"), std::string::npos) << c.name;
      EXPECT_NE(log.text().find(U), std::string::npos) << c.name;
    }
  }
  // A refused list leaves what was registered before it.
  ASSERT_EQ(dc.insertMultiFileInfo(U, nullptr, members({{"kept", 1}})), 0);
  EXPECT_EQ(dc.insertMultiFileInfo(U, nullptr, members({{"../x", 1}})), -1);
  std::wstring name;
  EXPECT_TRUE(dc.isOnlyOneFileLinked(U, name));
  EXPECT_EQ(name, L"kept");
}

TEST_F(LinkFile, RegisteringAPackage) {
  {
    zvtest::LogCapture log;
    EXPECT_EQ(dc.insertMultiFileInfo(nullptr, nullptr, members({{"a", 1}})), -1);
    EXPECT_NE(log.text().find("uuid is none when insertMultiFileInfo"), std::string::npos);
  }
  {
    zvtest::writeFile(node.path("plain"), "f");
    // A regular file stands where the parent folder should be, so no call can create a folder
    // below it, whatever the rights of the user running the test.
    const std::string bad = node.path("plain") + "/s/";
    zvtest::LogCapture log;
    EXPECT_EQ(dc.insertMultiFileInfo(U, w(bad).c_str(), members({{"a", 1}})), -1);
    EXPECT_NE(log.text().find("sharedir:" + bad + " is invalid when insertMultiFileInfo, uuid:" + U),
              std::string::npos)
        << log.text();
  }
  // The share folder and its temporary folder are made to exist, and the
  // folder is the package's save-to folder.
  const std::string s = node.path("s2");
  // The folder is passed without a closing "/" but is listed with one below. Code that compares
  // share folders has to expect the completed form.
  ASSERT_EQ(dc.insertMultiFileInfo(U, w(s).c_str(), members({{"a", 1}})), 0);
  EXPECT_TRUE(zvtest::fileExists(s + "/tmp"));
  std::vector<std::wstring> shares;
  dc.getAllShareDir(U, 0, shares, nullptr);
  EXPECT_EQ(shares, (std::vector<std::wstring>{w(share), w(s + "/")}));

  // Forgets the members and also the folder that came with the package, so that only the
  // configured share folder is listed afterwards.
  dc.deleteMultiFileInfo(U);
  std::wstring name;
  EXPECT_FALSE(dc.isOnlyOneFileLinked(U, name));
  shares.clear();
  dc.getAllShareDir(U, 0, shares, nullptr);
  EXPECT_EQ(shares, std::vector<std::wstring>{w(share)});
}

TEST_F(LinkFile, MemberPathsUnderADataFolder) {
  ASSERT_EQ(dc.insertMultiFileInfo(U, nullptr, members({{"a", 1}, {"d/e/b", 2}, {"c", 3}})), 0);
  std::vector<std::wstring> names;
  std::vector<uint32_t> offsets;
  std::vector<int64_t> lengths;
  ASSERT_EQ(::mkdir((data + "x").c_str(), 0755), 0);
  // The folder has no closing "/" here and the joined names still come out right. Unlike the
  // link-file readers, this call works from the registered list, so the lengths are the registered
  // ones and the files need not exist.
  EXPECT_EQ(dc.readFromMulFileMap(U, w(data + "x").c_str(), names, offsets, lengths), 0);
  EXPECT_EQ(names, (std::vector<std::wstring>{w(data + "x/a"), w(data + "x/d/e/b"), w(data + "x/c")}));
  EXPECT_EQ(offsets, (std::vector<uint32_t>{0, 0, 0}));
  EXPECT_EQ(lengths, (std::vector<int64_t>{1, 2, 3}));
  struct stat st;
  EXPECT_TRUE(::stat((data + "x/d/e").c_str(), &st) == 0 && S_ISDIR(st.st_mode));
  EXPECT_FALSE(zvtest::fileExists(data + "x/a")) << "only folders are made";

  // An unknown uuid and a folder that cannot be made both give -1, and only the log text tells
  // them apart. The "plain" file is written after this table but before the loop uses it.
  struct Case {
    const char* uuid;
    std::string folder;
    std::string text;
  } failures[] = {
      {"unknown", data, "no multi file info for unknown"},
      {U, node.path("plain") + "/under/", "data path:" + node.path("plain") + "/under/ is invalid"},
  };
  zvtest::writeFile(node.path("plain"), "f");
  for (const Case& c : failures) {
    zvtest::LogCapture log;
    EXPECT_EQ(dc.readFromMulFileMap(c.uuid, w(c.folder).c_str(), names, offsets, lengths), -1) << c.text;
    EXPECT_NE(log.text().find(c.text), std::string::npos) << log.text();
  }

  // A folder of a member that cannot be made: the members before it stay.
  ::mkdir((data + "z").c_str(), 0755);
  zvtest::writeFile(data + "z/d", "a file where a folder should be");
  // Emptied by hand so that the lists hold only what the failing call adds.
  names.clear();
  offsets.clear();
  lengths.clear();
  zvtest::LogCapture log;
  // The members are handled in order: "a" needs no folder and is added, then "d/e/b" fails because
  // "d" is a file, and "c" is never reached. A caller must not take filled lists for success.
  EXPECT_LT(dc.readFromMulFileMap(U, w(data + "z/").c_str(), names, offsets, lengths), 0);
  EXPECT_NE(log.text().find("create fold failed,path:" + data + "z/d/e/b"), std::string::npos) << log.text();
  EXPECT_EQ(names, std::vector<std::wstring>{w(data + "z/a")});
}

TEST_F(LinkFile, WriterFailures) {
  ASSERT_EQ(dc.insertMultiFileInfo(U, nullptr, members({{"a", 1}})), 0);
  // An empty list can be registered, which makes a known uuid without members. The writer tells
  // this apart from an unknown uuid by its message, though both answer -1.
  ASSERT_EQ(dc.insertMultiFileInfo("1111111111111111111111111111111111111111", nullptr, {}), 0);
  zvtest::writeFile(node.path("plain"), "f");
  const std::string badDir = node.path("plain") + "/x/";
  struct Case {
    // The first row is one character short, 39 instead of 40, and is refused without a log line;
    // the others are well-formed uuids that fail later.
    const char* uuid;
    const char* saveTo;
    std::string text;  // empty: no message
  } cases[] = {
      {"0123456789abcdef0123456789abcdef0123456", nullptr, ""},
      {"2222222222222222222222222222222222222222", nullptr, "no multi file info for 2222222222222222222222222222222222222222"},
      {"1111111111111111111111111111111111111111", nullptr, "multi file info is empty of 1111111111111111111111111111111111111111"},
      {U, badDir.c_str(), "data path:" + badDir + " is invalid"},
  };
  for (const Case& c : cases) {
    std::wstring link;
    const std::wstring s = c.saveTo ? w(c.saveTo) : std::wstring();
    zvtest::LogCapture log;
    EXPECT_EQ(dc.creatMulFileLinkFile(c.uuid, c.saveTo ? s.c_str() : nullptr, nullptr, false, link), -1) << c.text;
    if (!c.text.empty()) {
      EXPECT_NE(log.text().find(c.text), std::string::npos) << log.text();
    }
    // On failure the output path stays empty, so no name of an unwritten file reaches the caller.
    EXPECT_TRUE(link.empty());
  }
  // A controller that has read no settings has no share folder.
  sw::DistController bare;
  std::wstring link;
  zvtest::LogCapture log;
  EXPECT_EQ(bare.creatMulFileLinkFile(U, nullptr, nullptr, false, link), -1);
  EXPECT_NE(log.text().find("system share path is empty"), std::string::npos) << log.text();
}

TEST_F(LinkFile, AnOlderTemporaryFileIsWrittenOverNotAppendedTo) {
  ASSERT_EQ(dc.insertMultiFileInfo(U, nullptr, members({{"a", 1}})), 0);
  ::mkdir((share + "zvlink").c_str(), 0755);
  zvtest::writeFile(linkPath(share) + ".tmp", "left by an earlier run");
  std::wstring link;
  ASSERT_EQ(create(nullptr, nullptr, false, link), 1);
  EXPECT_FALSE(zvtest::fileExists(linkPath(share) + ".tmp"));
  // This read is what shows the overwriting: leftover text in front of or behind the fields would
  // spoil the layout or the digest.
  EXPECT_EQ(readLink(toUtf8(link), false).rc, 0);
  // The old link file is replaced.
  ASSERT_EQ(dc.insertMultiFileInfo(U, nullptr, members({{"b", 2}})), 0);
  ASSERT_EQ(create(nullptr, nullptr, false, link), 1);
  const Read r = readLink(toUtf8(link), false);
  EXPECT_EQ(r.names, std::vector<std::wstring>{L"b"});
}

TEST_F(LinkFile, DamagedFilesWithAGoodDigestAreDeleted) {
  ::mkdir((share + "zvlink").c_str(), 0755);
  const std::string path = linkPath(share);
  const std::string u = std::string("'uuid':'") + U + "'";
  struct Case {
    // The encoder appends a correct SHA-1 to whatever it writes, so these files get past the
    // digest and each refusal comes from a check on the fields themselves.
    std::string fields;
    std::string text;  // empty: no message
  } cases[] = {
      {"{'version':3," + u + ",'saveTo':'|','files':[]}", "zvlink file:" + path + " version:3 error"},
      {"{'version':0," + u + ",'saveTo':'|','files':[]}", "zvlink file:" + path + " version:0 error"},
      {"{'version':2,'uuid':'x','saveTo':'|','files':[]}", "zvlink uuid check failed, filename:" + path},
      // A name length far beyond the file: refused before anything is allocated.
      {"{'version':2," + u + ",'saveTo':'|','files':[{'name':'a','len':1,'nameLen':0xfffffff0}]}",
       "failed to read filename from zvlink filename:" + path + ", len:4294967280"},
      {"{'version':2," + u + ",'saveTo':'" + data + "','files':[{'name':'" + data + "../x','len':1}]}",
       "file:" + data + "../x lies outside the save dir of zvlink filename:" + path},
      {"{'version':2," + u + ",'saveTo':'" + data + "','files':[{'name':'/etc/passwd','len':1}]}",
       "file:/etc/passwd lies outside the save dir of zvlink filename:" + path},
      {"{'version':2," + u + ",'saveTo':'|','files':[{'name':'a/../../x','len':1}]}",
       "file:a/../../x lies outside the save dir of zvlink filename:" + path},
  };
  for (const Case& c : cases) {
    // Written afresh for each row, because the read below is expected to delete the file.
    pythonEncode(c.fields, path);
    zvtest::LogCapture log;
    EXPECT_EQ(readLink(path, false).rc, -1) << c.fields;
    if (!c.text.empty()) {
      EXPECT_NE(log.text().find(c.text), std::string::npos) << log.text();
    }
    EXPECT_FALSE(zvtest::fileExists(path)) << c.fields;
  }

  // Cut short inside each field: the digest still matches, the reader fails.
  pythonEncode("{'version':2," + u + ",'flag':1,'saveTo':'" + data + "','files':[{'name':'" + data +
                   "a','len':1}]}",
               path);
  const std::string whole = zvtest::readFile(path);
  // Drops the old digest text, 40 bytes, so that each shortened body can be given a matching one.
  const std::string body = whole.substr(0, whole.size() - 40);
  // Runs from an empty body to one that lacks a single byte, so each field is cut at each of its
  // positions. The full length is left out, since that file is valid.
  for (size_t cut = 0; cut < body.size(); ++cut) {
    const std::string shorter = body.substr(0, cut);
    zvtest::writeFile(path + ".body", shorter);
    std::string sum;
    // The newline is removed because the digest text must be exactly 40 bytes; one more would
    // shift where the reader splits body and digest, and the test would then meet only the digest
    // check.
    ASSERT_EQ(zvtest::runProgram("/bin/sh", {"-c", "sha1sum < \"$0\" | cut -c1-40 | tr -d '\\n'", path + ".body"}, &sum),
              0);
    zvtest::writeFile(path, shorter + sum);
    // Cut before the count and the file holds no member list; after it, a member is missing.
    EXPECT_EQ(readLink(path, false).rc, -1) << cut;
    EXPECT_FALSE(zvtest::fileExists(path)) << cut;
  }
  // A count of 0 is an empty package.
  pythonEncode("{'version':2," + u + ",'saveTo':'|','files':[]}", path);
  // Nothing was registered for this read: the link file alone decides, and a well-formed file
  // without members is a success, not damage.
  const Read r = readLink(path, false);
  EXPECT_EQ(r.rc, 0);
  EXPECT_TRUE(r.names.empty());
}

TEST_F(LinkFile, TwoShareFoldersTheRoomierTakesItAndRemovalFindsIt) {
  const std::string second = node.path("second") + "/";
  useShareDirs({share, second});
  // Puts invented figures in place of the real free space, so the choice of folder does not depend
  // on the machine. The figures are keyed by the folder path with its closing "/".
  sw::testing::setDiskSpaceProbe(&zvtest::diskSpaceProbe);
  zvtest::freeSpace()[share] = 5000;
  zvtest::freeSpace()[second] = 9000;
  ASSERT_EQ(dc.insertMultiFileInfo(U, nullptr, members({{"a", 1}})), 0);
  std::wstring link;
  // 9000 bytes beat 5000, so the second folder is chosen although it comes later in the list.
  ASSERT_EQ(create(nullptr, nullptr, false, link), 1);
  EXPECT_EQ(toUtf8(link), linkPath(second));
  EXPECT_FALSE(zvtest::fileExists(linkPath(share)));

  // 1024 bytes or less is no room: the other folder, however it ranks.
  zvtest::freeSpace()[second] = 1024;
  // At exactly 1024 bytes the second folder is out, so the limit itself counts as no room. The
  // first folder takes the file with its 5000.
  ASSERT_EQ(create(nullptr, nullptr, false, link), 1);
  EXPECT_EQ(toUtf8(link), linkPath(share));

  // The figures have turned; removal still finds the link file in each folder,
  // and leaves other packages' link files alone.
  zvtest::freeSpace()[share] = 1;
  zvtest::freeSpace()[second] = 1;
  const char* other = "9999999999999999999999999999999999999999";
  zvtest::writeFile(linkPath(share, other), "other");
  // Both folders now report 1 byte, far too little to be chosen for writing. Removal must
  // therefore go through the share folders themselves and not through the choice by free space.
  dc.removeZvLinkFile(U);
  EXPECT_FALSE(zvtest::fileExists(linkPath(share)));
  EXPECT_FALSE(zvtest::fileExists(linkPath(second)));
  EXPECT_TRUE(zvtest::fileExists(linkPath(share, other)));

  zvtest::freeSpace()[share] = 1000;
  zvtest::freeSpace()[second] = 1000;
  zvtest::LogCapture log;
  // With 1000 bytes in each, no folder passes the limit, and the writer ends with the same message
  // as a controller that has no share folder at all.
  EXPECT_EQ(create(nullptr, nullptr, false, link), -1);
  EXPECT_NE(log.text().find("system share path is empty"), std::string::npos) << log.text();
}

// The share folder on a full tmpfs: the temporary file can be made, but the
// fields do not fit. Nothing is left behind, and the log names the field.
TEST_F(LinkFile, AWriteThatFailsPartWayLeavesNoTemporaryFile) {
  const std::string full = node.path("full") + "/";
  // Names long enough that the fields outgrow the one free page.
  std::vector<sw::MultiFileStruct> list;
  // Four names of 1500 bytes each. The fields before the list take 30 bytes and each member 4 +
  // 1500 + 12, so two members reach 3062 bytes and the third name would end at 4566, past a page
  // of 4096.
  for (int i = 0; i < 4; ++i) list.push_back(member(std::string(1500, static_cast<char>('a' + i)), 1));
  ASSERT_EQ(dc.insertMultiFileInfo(U, nullptr, list), 0);
  useShareDirs({full});
  // The body reports by text instead of by assertions: an empty string means it passed, and
  // anything else is shown by the comparison at the end.
  const zvtest::PrivateMountsResult result = zvtest::runInPrivateMounts([&]() -> std::string {
    // The mount hides whatever the folder held before, so "zvlink" has to be made again inside it,
    // and that is done before the space runs out.
    std::string failed = zvtest::mountTmpfs(node.path("full"), 64 * 1024);
    if (!failed.empty()) return failed;
    ::mkdir((full + "zvlink").c_str(), 0755);
    // Fill the file system, then give back one page.
    const int fd = ::open((full + "filler").c_str(), O_WRONLY | O_CREAT, 0644);
    const std::string page(4096, 'f');
    off_t size = 0;
    while (::write(fd, page.data(), page.size()) == static_cast<ssize_t>(page.size())) size += 4096;
    // The loop stops at the first write that is not a whole page, and size counts the whole pages
    // written. Cutting the file by 4096 frees the last of them; without at least one page there
    // would be nothing to give back.
    if (size < 4096 || ::ftruncate(fd, size - 4096) != 0) return "could not fill the tmpfs";
    ::close(fd);
    std::wstring link;
    zvtest::LogCapture log;
    const int rc = create(nullptr, nullptr, false, link);
    if (rc != -1) return "creatMulFileLinkFile answered " + std::to_string(rc);
    // The message has to name the file-name field: it shows that the writer got as far as the
    // members and did not already fail when opening the temporary file.
    if (log.text().find("save file name failed, filename:") == std::string::npos) return "log: " + log.text();
    if (zvtest::listDir(full + "zvlink") != std::set<std::string>()) return "left in zvlink/: " + *zvtest::listDir(full + "zvlink").begin();
    return std::string();
  });
  // Skipped, not failed, where the private mounts are not available, since the writer was then
  // never put to the test.
  if (result.skipped) GTEST_SKIP() << result.text;
  EXPECT_EQ(result.text, "");
}
