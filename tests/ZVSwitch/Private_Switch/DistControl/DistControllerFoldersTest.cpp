/*
 * Checks how DistController names package files, keeps its list of share folders and picks the
 * folder for a package. The name tests compare whole paths; the folder tests go through the one
 * shared controller, whose list and node type outlive a test, so tests that depend on them set
 * them first. ShareDirs supplies a temporary folder and the CDS node type, and ShareChoice builds
 * on it with invented free-space figures fed in through a probe. The last test uses no probe and
 * ranks two real tmpfs mounts.
 */
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "Private_Network/NetworkController.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/Source.h"
#include "Private_Switch/DistControl/DistController.h"
#include "common/DiskSpaceFigures.h"
#include "common/DistNode.h"
#include "common/LogCapture.h"
#include "platform/Utf.h"

namespace sw = P2P::Switch;
using P2P::Network::IndexTandem;
using P2P::Network::NodeInformation;
using zvtest::dword;
using zvtest::freeSpace;
using zvtest::section;
using zvtest::text;

namespace {

const char kU[] = "0123456789abcdef0123456789abcdef01234567";
// A slice is ten of these long, 10485760 bytes, and byte positions count from 1, so slice 1 ends
// at 10 * MiB and slice 2 starts at 10 * MiB + 1.
const uint64_t MiB = 1048576;

// The controller works with wide strings, while the file helpers, shell commands and captured log
// use UTF-8, so paths are converted wherever the two meet.
std::wstring W(const std::string& s) { return zv::platform::fromUtf8(s); }
std::string N(const std::wstring& s) { return zv::platform::toUtf8(s); }
sw::DistController* dc() { return sw::DistController::instance(); }

// On failure ASSERT_EQ returns from this helper alone: the calling test is marked as failed but
// runs on.
void mkdirs(const std::string& path) { ASSERT_EQ(system(("mkdir -p '" + path + "'").c_str()), 0) << path; }
void touch(const std::string& path) { zvtest::writeFile(path, "x"); }

// The type sits in a process-wide object and stays until the next call. The tests pass 0 for a
// node that is not a CDS node.
void setNodeType(unsigned char type) { NodeInformation::instance()->setType(type); }

// ---- file names ----

TEST(DistNames, BuildersOfTheFolderAndUuid) {
  zvtest::TempDir dir;
  const std::wstring f = W(dir.path() + "/");
  EXPECT_EQ(sw::DistController::getZvdataFileName(f, kU), f + W(kU) + L".zvdata");
  EXPECT_EQ(sw::DistController::getSeedFileName(f, kU), f + W(kU) + L".zvseed");
  EXPECT_EQ(sw::DistController::getMetFileName(f, kU), f + W(kU) + L".zvmet");
  EXPECT_EQ(sw::DistController::getImFileName(f, kU), f + W(kU) + L".im");
  // Asking for the zvlink name also creates the zvlink folder, so its absence has to be checked
  // before the next call.
  EXPECT_FALSE(zvtest::fileExists(dir.path() + "/zvlink"));
  EXPECT_EQ(sw::DistController::getZvlinkFileName(f, kU), f + L"zvlink/" + W(kU) + L".zvlink");
  EXPECT_TRUE(zvtest::fileExists(dir.path() + "/zvlink"));
}

// Position p lies in slice (p - 1) / 10485760 + 1: 10485760 gives 1, 10485761 gives 2 and 25 MiB
// gives 3. The number is written without padding.
TEST(DistNames, SliceOfAPosition) {
  struct Case {
    uint64_t position;
    const wchar_t* suffix;
  } cases[] = {{1, L"_1.zvslice"},
               {10485760, L"_1.zvslice"},
               {10485761, L"_2.zvslice"},
               {25 * MiB, L"_3.zvslice"},
               {50000ull * 10485760, L"_50000.zvslice"}};
  for (const Case& c : cases) {
    EXPECT_EQ(sw::DistController::getZVSliceName(kU, c.position, L"/s/"), std::wstring(L"/s/") + W(kU) + c.suffix)
        << c.position;
  }
}

// A file is cut into 10 MiB slices with a shorter last one: 25 MiB gives lengths of 10, 10 and 5
// MiB, and exactly 20 MiB gives no empty third slice. Media play puts the whole length into slice
// 1, starting at offset rawMeta, so 5000 bytes with 300 of raw meta give offset 300 and length
// 5000. A length of zero gives no slices in either mode.
TEST(DistNames, SlicesCoveringAFile) {
  struct Case {
    const char* name;
    bool mediaPlay;
    uint64_t length;
    uint32_t rawMeta;
    std::vector<int> slices;
    std::vector<uint32_t> offsets;
    std::vector<int64_t> lengths;
  } cases[] = {
      {"Empty", false, 0, 0, {}, {}, {}},
      {"OneByte", false, 1, 0, {1}, {0}, {1}},
      {"TwentyFive", false, 25 * MiB, 0, {1, 2, 3}, {0, 0, 0}, {10 * (int64_t)MiB, 10 * (int64_t)MiB, 5 * (int64_t)MiB}},
      {"ExactlyTwenty", false, 20 * MiB, 0, {1, 2}, {0, 0}, {10 * (int64_t)MiB, 10 * (int64_t)MiB}},
      {"MediaPlay", true, 5000, 300, {1}, {300}, {5000}},
      {"MediaPlayEmpty", true, 0, 300, {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The three results run in parallel, one entry per slice, and start out fresh for each case.
    std::vector<std::wstring> names;
    std::vector<uint32_t> offsets;
    std::vector<int64_t> lengths;
    sw::DistController::getAllZVSliceName(kU, c.mediaPlay, c.length, c.rawMeta, L"/d/", names, offsets, lengths);
    std::vector<std::wstring> expectNames;
    for (int s : c.slices) expectNames.push_back(L"/d/" + W(kU) + L"_" + std::to_wstring(s) + L".zvslice");
    EXPECT_EQ(names, expectNames);
    EXPECT_EQ(offsets, c.offsets);
    EXPECT_EQ(lengths, c.lengths);
  }
}

// Ranges include both ends. The files made here hold a single byte, so the check rests on a slice
// file being there, not on its size.
TEST(DistNames, HeldRangesNeedEverySliceTheyTouch) {
  zvtest::TempDir dir;
  const std::wstring f = W(dir.path() + "/");
  // Slices 1 and 3 of a 30 MiB file, slice 2 missing.
  touch(N(sw::DistController::getZVSliceName(kU, 1, f)));
  // 20 MiB + 1 is the first position of slice 3; 20 MiB itself would still name slice 2.
  touch(N(sw::DistController::getZVSliceName(kU, 20 * MiB + 1, f)));
  struct Case {
    const char* name;
    // Media play keeps everything in slice 1, so the range from 1 to 30 MiB passes although slice
    // 2 is missing.
    bool mediaPlay;
    std::set<IndexTandem> held;
    bool expect;
  } cases[] = {
      {"NoRanges", false, {}, true},
      {"FirstSlice", false, {IndexTandem(1, 10 * MiB)}, true},
      {"FirstAndLast", false, {IndexTandem(1, 10 * MiB), IndexTandem(20 * MiB + 1, 30 * MiB)}, true},
      {"AcrossTheGap", false, {IndexTandem(1, 30 * MiB)}, false},
      {"InsideTheGap", false, {IndexTandem(15 * MiB, 16 * MiB)}, false},
      // From the end of slice 1 into slice 2: a 10 MiB stride from the start would not reach slice 2.
      {"UnalignedIntoTheGap", false, {IndexTandem(10 * MiB, 10 * MiB + 2)}, false},
      {"MediaPlayNeedsSliceOne", true, {IndexTandem(1, 30 * MiB)}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sw::DistController::checkPisZVSlice(kU, c.mediaPlay, c.held, f), c.expect) << c.name;
  }
  // Media play looks for slice 1 even when no range is given, and this id has none. Without media
  // play an empty set passes, as in NoRanges.
  EXPECT_FALSE(sw::DistController::checkPisZVSlice("other", true, {}, f));
}

// The suffix must end the name and something must stand before it: "a.zvm" counts, ".zvm" alone
// and "a.zvmx" do not.
TEST(DistNames, EncryptedMediaFiles) {
  struct Case {
    const wchar_t* name;
    bool expect;
  } cases[] = {{L".zvm", false}, {L"a.zvm", true}, {L"/d/movie.zvm", true}, {L"a.zvmx", false}, {L"", false},
               {L"zvm", false}};
  for (const Case& c : cases) EXPECT_EQ(sw::DistController::isEncryptedMediaFile(c.name), c.expect) << N(c.name);
}

// An accepted name is placed in a folder named after the UUID. Both kinds of slash and the colon
// are refused, and so are "." and ".." as whole names, while "..x" is an ordinary name. A refusal
// shows as an empty path plus a log line.
TEST(DistNames, MoveToNameTakesOnePlainName) {
  struct Case {
    const wchar_t* fileName;
    bool accepted;
  } cases[] = {{L"report 1.pdf", true}, {L"..x", true},  {L"../x", false}, {L"a/b", false}, {L"a\\b", false},
               {L"C:x", false},         {L"", false},    {L".", false},    {L"..", false},  {L"/etc", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(N(c.fileName));
    P2P::Network::Source source;
    source.setUUID(kU);
    source.setFileName(c.fileName, true);
    // Made anew for each case, so that a message found below belongs to this case's call.
    zvtest::LogCapture log;
    const std::wstring got = sw::DistController::getMoveToName(L"/s/", source);
    if (c.accepted) {
      EXPECT_EQ(got, L"/s/" + W(kU) + L"/" + c.fileName);
    } else {
      EXPECT_EQ(got, L"");
      EXPECT_NE(log.text().find("[DistController::getMoveToName]"), std::string::npos);
    }
  }
}

// Semicolons separate entries, and commas separate the address, text and number inside one.
// Parsing ends with -1 at the first bad entry but keeps those already read: StopsAtZeroIP yields
// one address, although its third entry is well formed. An empty list is a success with no
// entries.
TEST(DistNames, CdsNodeLists) {
  struct Case {
    const char* name;
    const wchar_t* text;
    int result;
    std::vector<std::string> addrs;
  } cases[] = {
      {"Two", L"127.0.40.1:1:2,alpha,5;127.0.40.2:3:4,beta,6", 0, {"127.0.40.1:1:2", "127.0.40.2:3:4"}},
      {"Empty", L"", 0, {}},
      {"StopsAtZeroIP", L"127.0.40.1:1:2,alpha,5;0.0.0.0:1:1,beta,6;127.0.40.3:1:1,c,7", -1, {"127.0.40.1:1:2"}},
      {"StopsAtNoAddress", L"127.0.40.1:1:2,alpha,5;,a,1", -1, {"127.0.40.1:1:2"}},
      {"StopsAtEmptyText", L"127.0.40.1:1:2,alpha,5;127.0.40.2:3:4,,6", -1, {"127.0.40.1:1:2"}},
      {"StopsAtNonNumber", L"127.0.40.1:1:2,alpha,5x", -1, {}},
      {"StopsAtMissingField", L"127.0.40.1:1:2,alpha", -1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<P2P::Network::CDSNodeBasic> out;
    EXPECT_EQ(sw::DistController::parseCdsNodeBasic(c.text, out), c.result);
    // This has to be an ASSERT, because the loop below indexes c.addrs by the size of out.
    ASSERT_EQ(out.size(), c.addrs.size());
    for (size_t i = 0; i < out.size(); ++i) EXPECT_STREQ(out[i].addr.getAddrStr(), c.addrs[i].c_str());
  }
  std::vector<P2P::Network::CDSNodeBasic> out;
  // 4294967295 is the largest 32-bit unsigned value. One more, tried at the end of the test, is
  // refused instead of wrapping round to 0.
  ASSERT_EQ(sw::DistController::parseCdsNodeBasic(L"127.0.40.1:1:2,alpha,4294967295", out), 0);
  EXPECT_EQ(out[0].text2, "alpha");
  EXPECT_EQ(out[0].value1, 4294967295u);
  // The list has no field for text1 or value2, so they stay empty and zero.
  EXPECT_EQ(out[0].text1, "");
  EXPECT_EQ(out[0].value2, 0u);
  EXPECT_EQ(sw::DistController::parseCdsNodeBasic(L"127.0.40.1:1:2,alpha,4294967296", out), -1);
}

TEST(DistNames, AgentFiles) {
  zvtest::TempDir dir;
  // Ten characters longer than an entry may be: the third entry comes back cut to 40.
  const std::string last(50, 'z');
  zvtest::writeFile(dir.file("agent"), "a;b;" + last);
  zvtest::writeFile(dir.file("empty"), "");
  sw::DistController fresh;
  std::vector<std::string> out;
  EXPECT_EQ(fresh.readAgentFile("", W(dir.file("agent")), out), 0);
  EXPECT_EQ(out, (std::vector<std::string>{"a", "b", std::string(40, 'z')}));
  out.clear();
  // An empty file is a failure just as a missing one is, and neither adds an entry.
  EXPECT_EQ(fresh.readAgentFile("", W(dir.file("empty")), out), -1);
  zvtest::LogCapture log;
  EXPECT_EQ(fresh.readAgentFile("", W(dir.file("missing")), out), -1);
  EXPECT_NE(log.text().find("cant open file:" + dir.file("missing")), std::string::npos);
  EXPECT_TRUE(out.empty());
  // Text without a semicolon becomes a single entry.
  EXPECT_EQ(fresh.paserstrtovec("one", out), 0);
  EXPECT_EQ(out, std::vector<std::string>{"one"});
}

// ---- share folders ----

class ShareDirs : public ::testing::Test {
 protected:
  // The type is set again before each test because some of the tests switch it to 0.
  void SetUp() override {
    P2P::System::ZVSystem::init();
    setNodeType(NodeInformation::TYPE_CDS);
  }
  // The closing slash belongs to the form in which the controller hands folders back, so expected
  // values need it too.
  std::wstring dir(const std::string& name) { return W(tmp_.path() + "/" + name + "/"); }
  // With no package, a need of 0 and no pointer for the found folder, the call returns the stored
  // list as it stands, without checking or ranking the folders.
  std::vector<std::wstring> shares() {
    std::vector<std::wstring> out;
    dc()->getAllShareDir(nullptr, 0, out, nullptr);
    return out;
  }
  zvtest::TempDir tmp_;
};

TEST_F(ShareDirs, ACDSNodeRefusesAFolderInsideAnother) {
  zvtest::LogCapture log;
  // The first folder is taken and the second refused, hence -2 and a list that still holds the
  // first.
  EXPECT_EQ(dc()->setShareDir({dir("x"), dir("x/y")}), -2);
  EXPECT_EQ(shares(), std::vector<std::wstring>{dir("x")});
  EXPECT_NE(log.text().find("share dir:" + N(dir("x/y")) + " conflicts with existed share dir:" + N(dir("x"))),
            std::string::npos)
      << log.text();
  EXPECT_NE(log.text().find("failed to set share dir:" + N(dir("x/y"))), std::string::npos);
  // The other way round too.
  EXPECT_EQ(dc()->setShareDir({dir("x/y"), dir("x")}), -2);
  // The order of the input decides: the folder listed first stays, whether it is the outer or the
  // inner one.
  EXPECT_EQ(shares(), std::vector<std::wstring>{dir("x/y")});
}

// The result is 0 when the input is accepted, -2 when part of it fails and -1 when nothing is
// taken. A repeated folder is no conflict and is kept once. A node that is not a CDS node holds
// one folder, which the next good entry replaces: {a, b} leaves b, but a bad second entry leaves
// a.
TEST_F(ShareDirs, ResultsAndStandardForm) {
  // A plain file, so a folder "file/x" cannot be made beneath it, not even by root.
  touch(tmp_.path() + "/file");
  struct Case {
    const char* name;
    bool cds;
    std::vector<std::wstring> in;
    int result;
    std::vector<std::wstring> kept;
  } cases[] = {
      {"CdsKeepsAll", true, {dir("a"), dir("b")}, 0, {dir("a"), dir("b")}},
      {"OtherKeepsTheLast", false, {dir("a"), dir("b")}, 0, {dir("b")}},
      {"OtherKeepsTheLastGood", false, {dir("a"), dir("file/x")}, -2, {dir("a")}},
      {"Equal", true, {dir("a"), dir("a")}, 0, {dir("a")}},
      {"AllFail", true, {dir("file/x")}, -1, {}},
      {"Empty", true, {}, -1, {dir("keep")}},
      {"Backslashes", true, {W(tmp_.path()) + L"\\c\\d"}, 0, {dir("c/d")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setNodeType(c.cds ? NodeInformation::TYPE_CDS : 0);
    // Starting from a known folder shows what becomes of the old list: input that fails entirely
    // empties it, while an empty input leaves it alone.
    ASSERT_EQ(dc()->setShareDir({dir("keep")}), 0);
    EXPECT_EQ(dc()->setShareDir(c.in), c.result);
    EXPECT_EQ(shares(), c.kept);
    // Setting a share folder also creates it on disk.
    for (const std::wstring& k : c.kept) EXPECT_TRUE(zvtest::fileExists(N(k)));
  }
}

TEST_F(ShareDirs, InShareDir) {
  ASSERT_EQ(dc()->setShareDir({dir("a"), dir("b")}), 0);
  EXPECT_TRUE(dc()->isInShareDir(dir("b") + L"x/y.zvdata"));
  EXPECT_TRUE(dc()->isInShareDir(dir("a")));
  // The path "ab" begins with the same letter as share folder "a" but lies outside it; the slash
  // in the stored name keeps them apart. For the same reason "a" without its slash, below, does
  // not count as inside.
  EXPECT_FALSE(dc()->isInShareDir(W(tmp_.path() + "/ab/x")));
  EXPECT_FALSE(dc()->isInShareDir(W(tmp_.path() + "/a")));
}

// The private and temporary names come from the settings.
void readFolderSettings(bool cds, const std::string& share) {
  // Static, so the node outlives the call; the next call deletes it before building another. On
  // the first call the pointer is null and delete does nothing.
  static zvtest::DistNode* node = nullptr;
  delete node;
  node = new zvtest::DistNode((cds ? dword("ISCDS", 1) + dword("CDSMEMORYMB", 100) : "") + text("SHAREDIR", share) +
                              text("PRIVATEDIR", "p") + text("TMPDIRNAME", "tmp_1/"));
  ASSERT_EQ(node->readSettings(), 0);
}

// For relay or video the node type picks the folder, Relay on a CDS node and VOD elsewhere.
// Otherwise both kinds of node use PV with a subfolder per package.
TEST_F(ShareDirs, TmpDirForms) {
  readFolderSettings(true, N(dir("s")));
  const std::wstring s = dir("s");
  struct Case {
    const char* name;
    bool cds;
    bool relayOrVideo;
    std::wstring expect;
  } cases[] = {
      {"ProductDownload", true, false, s + L"p/tmp_1/PV/" + W(kU) + L"/"},
      {"Relay", true, true, s + L"p/tmp_1/Relay/"},
      {"Video", false, true, s + L"p/tmp_1/VOD/"},
      {"ProductDownloadOther", false, false, s + L"p/tmp_1/PV/" + W(kU) + L"/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setNodeType(c.cds ? NodeInformation::TYPE_CDS : 0);
    std::wstring out;
    // The first and last cases share one PV path. Without this removal the folder made by the
    // first would break the last one's check that nothing exists yet.
    ASSERT_EQ(system(("rm -rf '" + N(s) + "p/tmp_1/PV'").c_str()), 0);
    // With false the call only works out the path; the same call with true, below, also creates
    // the folders.
    ASSERT_EQ(sw::DistController::getTmpDir(kU, c.relayOrVideo, s, false, out), 0);
    EXPECT_EQ(out, c.expect);
    EXPECT_FALSE(zvtest::fileExists(N(out)));
    ASSERT_EQ(sw::DistController::getTmpDir(kU, c.relayOrVideo, s, true, out), 0);
    EXPECT_EQ(out, c.expect);
    EXPECT_TRUE(zvtest::fileExists(N(out)));
  }
  EXPECT_EQ(sw::DistController::getBackupDir(s), s + L"p/backup/");
  // A level that cannot be made gives its negative result.
  ASSERT_EQ(system(("rm -rf '" + N(s) + "p/tmp_1/PV'").c_str()), 0);
  // A plain file now stands where the PV folder belongs, so no package folder can be made under
  // it. The output must then keep its former value.
  touch(N(s) + "p/tmp_1/PV");
  std::wstring out = L"unchanged";
  EXPECT_LT(sw::DistController::getTmpDir("other", false, s, true, out), 0);
  EXPECT_EQ(out, L"unchanged");
}

TEST_F(ShareDirs, DiskSpaceOfARealFolder) {
  uint64_t freeBytes = 0, total = 0;
  ASSERT_EQ(sw::DistController::getDiskSpace(W(tmp_.path() + "/"), freeBytes, total), 0);
  EXPECT_GT(total, 0u);
  EXPECT_LE(freeBytes, total);
  zvtest::LogCapture log;
  EXPECT_EQ(sw::DistController::getDiskSpace(dir("missing"), freeBytes, total), -1);
  EXPECT_NE(log.text().find("get dir:" + N(dir("missing")) + " error"), std::string::npos);
}

// ---- the choice of a share folder for a package ----

class ShareChoice : public ShareDirs {
 protected:
  void SetUp() override {
    ShareDirs::SetUp();
    // The probe replaces real volume figures with those in freeSpace(), keyed by the UTF-8 path
    // with its closing slash. A folder without an entry counts as one whose figures cannot be
    // read.
    sw::testing::setDiskSpaceProbe(&zvtest::diskSpaceProbe);
    freeSpace().clear();
  }
  // Without this reset the probe would stay in place for later tests, and the mount test below
  // needs real figures.
  void TearDown() override { sw::testing::setDiskSpaceProbe(nullptr); }
  void setFree(const std::string& name, uint64_t bytes) { freeSpace()[N(dir(name))] = bytes; }
};


// The folder already holding data comes first, the save-to folder next and the rest by falling
// free space. Free space must exceed the need, so 301 against 301 drops c, but the folder with
// data is exempt: a stays with 150 free for a need of 5000. A node that is not a CDS node gets its
// save-to folder alone, unless data is found.
TEST_F(ShareChoice, RankingTable) {
  struct Case {
    const char* name;
    bool cds;
    const char* saveTo;  // null: none
    const char* dataIn;  // folder that already holds the package's data, null: none
    uint64_t need;
    std::vector<std::string> expect;
    const char* found;  // null: nothing found
  } cases[] = {
      {"ByFreeSpace", true, nullptr, nullptr, 100, {"b", "c", "a"}, nullptr},
      {"TooLittleRoomLeftOut", true, nullptr, nullptr, 250, {"b", "c"}, nullptr},
      {"EqualToNeedIsTooLittle", true, nullptr, nullptr, 301, {"b"}, nullptr},
      {"SaveToSecond", true, "a", nullptr, 100, {"a", "b", "c"}, nullptr},
      {"SaveToNeedsRoomToo", true, "a", nullptr, 200, {"b", "c"}, nullptr},
      {"DataFirst", true, "a", "c", 100, {"c", "a", "b"}, "c"},
      {"DataNeedsNoRoom", true, nullptr, "a", 5000, {"a"}, "a"},
      {"OtherNodeOnlyItsSaveTo", false, "a", nullptr, 100, {"a"}, nullptr},
      {"OtherNodeWithoutSaveTo", false, nullptr, nullptr, 100, {"b", "c", "a"}, nullptr},
      {"OtherNodeData", false, nullptr, "a", 100, {"a", "b", "c"}, "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new base for each case keeps data files made for one case from being found in the next.
    zvtest::TempDir base;
    auto d = [&](const std::string& name) { return W(base.path() + "/" + name + "/"); };
    freeSpace().clear();
    freeSpace()[N(d("a"))] = 150;
    freeSpace()[N(d("b"))] = 400;
    freeSpace()[N(d("c"))] = 301;
    // Three share folders (a CDS node's list), then the node kind of the case.
    setNodeType(NodeInformation::TYPE_CDS);
    // The type must be CDS at this point, since any other node would keep just the last folder, c.
    ASSERT_EQ(dc()->setShareDir({d("a"), d("b"), d("c")}), 0);
    setNodeType(c.cds ? NodeInformation::TYPE_CDS : 0);
    // Set in every case, with an empty path where there is no save-to folder, so that no case
    // inherits the entry of the one before.
    sw::testing::setSaveToDir(kU, c.saveTo != nullptr ? d(c.saveTo) : std::wstring());
    if (c.dataIn != nullptr) {
      // The node kind decides where existing data is looked for: a slice under auto_relay on a CDS
      // node, a file in the PV folder otherwise.
      if (c.cds) {
        mkdirs(N(d(c.dataIn)) + "auto_relay/" + kU);
        touch(N(d(c.dataIn)) + "auto_relay/" + kU + "/" + kU + "_1.zvslice");
      } else {
        std::wstring pv;
        ASSERT_EQ(sw::DistController::getTmpDir(kU, false, d(c.dataIn), true, pv), 0);
        touch(N(pv) + "piece");
      }
    }
    std::vector<std::wstring> out;
    std::wstring found;
    zvtest::LogCapture log;
    dc()->getAllShareDir(kU, c.need, out, &found);
    std::vector<std::wstring> expect;
    for (const std::string& e : c.expect) expect.push_back(d(e));
    EXPECT_EQ(out, expect);
    EXPECT_EQ(found, c.found != nullptr ? d(c.found) : std::wstring());
    // On a CDS node a short list means that some folder lacked room, which is logged. On the other
    // kind it can come from the save-to rule instead, so the log is not checked.
    if (c.cds && c.expect.size() < 3) {
      EXPECT_NE(log.text().find("not enough space in"), std::string::npos) << log.text();
    }
  }
}

TEST_F(ShareChoice, DataInTheFlatPackageFolderOfACDS) {
  ASSERT_EQ(dc()->setShareDir({dir("a"), dir("b")}), 0);
  setFree("a", 500);
  // Less free space than a, so b can lead the list below only because it holds data.
  setFree("b", 100);
  mkdirs(N(dir("b")) + kU);
  // Slice 2 alone is enough; the package need not start with slice 1.
  touch(N(dir("b")) + kU + "/" + kU + "_2.zvslice");
  std::vector<std::wstring> out;
  std::wstring found;
  dc()->getAllShareDir(kU, 10, out, &found);
  EXPECT_EQ(out, (std::vector<std::wstring>{dir("b"), dir("a")}));
  EXPECT_EQ(found, dir("b"));
  // Other files do not count.
  out.clear();
  found.clear();
  dc()->getAllShareDir("0000000000000000000000000000000000000000", 10, out, &found);
  EXPECT_EQ(out, (std::vector<std::wstring>{dir("a"), dir("b")}));
  EXPECT_EQ(found, L"");
}

TEST_F(ShareChoice, AFolderThatCannotBeMadeIsDropped) {
  ASSERT_EQ(dc()->setShareDir({dir("a"), dir("b"), dir("c")}), 0);
  setFree("a", 500);
  setFree("c", 500);
  // b turns into a file, and the save-to folder lies under a file.
  ASSERT_EQ(system(("rm -r '" + N(dir("b")) + "' && touch '" + tmp_.path() + "/b' '" + tmp_.path() + "/f'").c_str()),
            0);
  sw::testing::setSaveToDir(kU, dir("f/x"));
  std::vector<std::wstring> all;
  // A need of 0 without a found pointer skips the folder check, so the broken b and f/x are still
  // listed, with the save-to folder last.
  dc()->getAllShareDir(kU, 0, all, nullptr);
  EXPECT_EQ(all, (std::vector<std::wstring>{dir("a"), dir("b"), dir("c"), dir("f/x")}));
  std::vector<std::wstring> out;
  zvtest::LogCapture log;
  // The need of 10 brings in the folder check, which fails for b and f/x because neither can be
  // made.
  dc()->getAllShareDir(kU, 10, out, nullptr);
  EXPECT_EQ(out, (std::vector<std::wstring>{dir("a"), dir("c")}));
  EXPECT_NE(log.text().find("failed to check share dir " + N(dir("b"))), std::string::npos) << log.text();
  EXPECT_NE(log.text().find("failed to check share dir " + N(dir("f/x"))), std::string::npos);
  // The share folders are rewritten without b, and the save-to entry is gone.
  EXPECT_EQ(shares(), (std::vector<std::wstring>{dir("a"), dir("c")}));
  out.clear();
  dc()->getAllShareDir(kU, 0, out, nullptr);
  EXPECT_EQ(out, (std::vector<std::wstring>{dir("a"), dir("c")}));
}

TEST_F(ShareChoice, AFolderWithoutFiguresIsLeftOut) {
  ASSERT_EQ(dc()->setShareDir({dir("a"), dir("b")}), 0);
  // Only b gets a figure, so the query for a fails.
  setFree("b", 500);
  std::vector<std::wstring> out;
  std::wstring found;
  zvtest::LogCapture log;
  // Passing a found pointer is enough to have the figures read, even with a need of 0 and no
  // package.
  dc()->getAllShareDir(nullptr, 0, out, &found);
  EXPECT_EQ(out, std::vector<std::wstring>{dir("b")});
  EXPECT_NE(log.text().find("get dir:" + N(dir("a")) + " error"), std::string::npos);
  // Left out is not dropped.
  EXPECT_EQ(shares(), (std::vector<std::wstring>{dir("a"), dir("b")}));
}

// Two tmpfs mounts of different sizes in a mount namespace of this process
// (root only): the real volume figures rank the larger one first.
TEST(ShareChoiceMounts, TheLargerVolumeFirst) {
  // Both unshare with CLONE_NEWNS and mount need privileges, so other users skip the test instead
  // of failing it.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for a private mount namespace";
  ASSERT_EQ(::unshare(CLONE_NEWNS), 0);
  // Nothing mounted here reaches the machine's namespace.
  ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
  zvtest::TempDir base;
  const std::string small = base.path() + "/small", large = base.path() + "/large";
  mkdirs(small);
  mkdirs(large);
  ASSERT_EQ(::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=1m"), 0);
  ASSERT_EQ(::mount("tmpfs", large.c_str(), "tmpfs", 0, "size=4m"), 0);
  P2P::System::ZVSystem::init();
  setNodeType(NodeInformation::TYPE_CDS);
  // The small volume is listed first, so finding the large one in front below shows that the list
  // was ranked.
  ASSERT_EQ(dc()->setShareDir({W(small + "/"), W(large + "/")}), 0);
  uint64_t freeBytes = 0, total = 0;
  ASSERT_EQ(sw::DistController::getDiskSpace(W(large + "/"), freeBytes, total), 0);
  EXPECT_EQ(total, 4u * MiB);
  std::vector<std::wstring> out;
  dc()->getAllShareDir(kU, 1000, out, nullptr);
  EXPECT_EQ(out, (std::vector<std::wstring>{W(large + "/"), W(small + "/")}));
  // More than the small one holds.
  out.clear();
  // 2 MiB is more than the whole 1 MiB volume but fits into the 4 MiB one.
  dc()->getAllShareDir(kU, 2 * MiB, out, nullptr);
  EXPECT_EQ(out, std::vector<std::wstring>{W(large + "/")});
  ::umount(small.c_str());
  ::umount(large.c_str());
}

}  // namespace
