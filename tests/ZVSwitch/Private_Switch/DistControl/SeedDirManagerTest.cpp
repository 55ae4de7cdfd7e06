/*
 * Checks how the seed folder manager stores its list of folders and which one it picks for a uuid.
 * A pick goes first to the folder already assigned, then to one that holds the uuid's seed file,
 * and last to the folder with the fewest assignments. The manager is a shared instance, so most
 * tests set their own folder list before they ask. The last tests fill the list from a node's
 * settings instead.
 */
#include "Private_Switch/DistControl/SeedDirManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Private_Switch/DistControl/DistController.h"
#include "common/DistNode.h"
#include "common/LogCapture.h"
#include "platform/Utf.h"

namespace sw = P2P::Switch;

namespace {

const char kU[] = "0123456789abcdef0123456789abcdef01234567";

std::wstring W(const std::string& s) { return zv::platform::fromUtf8(s); }
std::string N(const std::wstring& s) { return zv::platform::toUtf8(s); }
sw::SeedDirManager* sdm() { return sw::SeedDirManager::instance(); }

class SeedDirs : public ::testing::Test {
 protected:
  void SetUp() override { P2P::System::ZVSystem::init(); }
  // Ends in a slash because the manager hands folders back in that form, and the tests compare
  // whole texts.
  std::wstring dir(const std::string& name) { return W(tmp_.path() + "/" + name + "/"); }
  std::vector<std::wstring> all() {
    std::vector<std::wstring> out;
    sdm()->getAllSeedDir(out);
    return out;
  }
  // The file name comes from the controller, so the tests follow its naming without spelling it
  // out.
  void seedFileIn(const std::string& name, const char* uuid) {
    zvtest::writeFile(N(sw::DistController::getSeedFileName(dir(name), uuid)), "seed");
  }
  zvtest::TempDir tmp_;
};

TEST_F(SeedDirs, SetAddAndResults) {
  zvtest::writeFile(tmp_.path() + "/file", "x");
  zvtest::LogCapture log;
  // An empty list is refused.
  EXPECT_EQ(sdm()->setSeedDir({}), -1);
  EXPECT_EQ(sdm()->setSeedDir({dir("b"), dir("a")}), 0);
  // Ordered by text; every level made.
  EXPECT_EQ(all(), (std::vector<std::wstring>{dir("a"), dir("b")}));
  EXPECT_TRUE(zvtest::fileExists(tmp_.path() + "/a"));
  EXPECT_EQ(sdm()->addSeedDir(dir("c/d")), 0);
  // Backslashes and a missing last slash still mean the folder c/d added just before, so the
  // answer is 1 for already there.
  EXPECT_EQ(sdm()->addSeedDir(W(tmp_.path() + "\\c\\d")), 1);
  // "file" is an ordinary file, so no folder can be made below it.
  EXPECT_EQ(sdm()->addSeedDir(dir("file/x")), -1);
  EXPECT_NE(log.text().find("failed to create seed dir:" + N(dir("file/x"))), std::string::npos);
  // One bad folder among good ones gives -2: the good one is taken, the bad one logged and left
  // out. The earlier a, b and c/d are gone, as the call replaces the list.
  EXPECT_EQ(sdm()->setSeedDir({dir("e"), dir("file/y")}), -2);
  EXPECT_NE(log.text().find("failed to set seed dir:" + N(dir("file/y"))), std::string::npos);
  EXPECT_EQ(all(), std::vector<std::wstring>{dir("e")});
  // With no usable folder at all the result is -1, and the old list is not kept.
  EXPECT_EQ(sdm()->setSeedDir({dir("file/z")}), -1);
  EXPECT_TRUE(all().empty());
}

TEST_F(SeedDirs, UnknownUuidGetsTheLeastUsedFolderWithoutAssignment) {
  ASSERT_EQ(sdm()->setSeedDir({dir("a"), dir("b")}), 0);
  // Gives a three assignments, so that b with one is the least used.
  for (const char* u : {"u1", "u2", "u3"}) sdm()->saveSeedDir(u, dir("a"));
  sdm()->saveSeedDir("u4", dir("b"));
  // A known uuid keeps its folder; an unknown folder is not taken.
  sdm()->saveSeedDir("u4", dir("a"));
  sdm()->saveSeedDir("u5", dir("elsewhere"));
  EXPECT_EQ(sdm()->getSeedDir("u4"), dir("b"));
  // "u5" was saved with a folder not in the list, so it counts as unknown and gets the least used
  // one.
  EXPECT_EQ(sdm()->getSeedDir("u5"), dir("b"));
  // Counts 3 and 1: the second, and nothing assigned.
  EXPECT_EQ(sdm()->getSeedDir(kU), dir("b"));
  seedFileIn("a", kU);
  // The seed file now lying in a outweighs the counts, which would still favour b.
  EXPECT_EQ(sdm()->getSeedDir(kU), dir("a"));
  // Now assigned and counted: a stays with kU even once its seed file is gone.
  ::unlink(N(sw::DistController::getSeedFileName(dir("a"), kU)).c_str());
  EXPECT_EQ(sdm()->getSeedDir(kU), dir("a"));
}

TEST_F(SeedDirs, AFolderHoldingTheSeedFileIsAssignedAndCounted) {
  ASSERT_EQ(sdm()->setSeedDir({dir("a"), dir("b")}), 0);
  seedFileIn("b", "s1");
  EXPECT_EQ(sdm()->getSeedDir("s1"), dir("b"));
  // b now counts one, a none: the least used is a.
  EXPECT_EQ(sdm()->getSeedDir("new"), dir("a"));
  // Ties go to the first in order.
  seedFileIn("a", "s2");
  EXPECT_EQ(sdm()->getSeedDir("s2"), dir("a"));
  EXPECT_EQ(sdm()->getSeedDir("new"), dir("a"));
  // setSeedDir forgets every assignment.
  ASSERT_EQ(sdm()->setSeedDir({dir("b"), dir("c")}), 0);
  // The seed file of "s2" lies in a, which is no longer in the list. Folders b and c both count
  // none, so the first in order wins.
  EXPECT_EQ(sdm()->getSeedDir("s2"), dir("b"));
}

TEST_F(SeedDirs, NoFoldersGiveAnEmptyText) { EXPECT_EQ(sdm()->getSeedDir(kU), L""); }

TEST_F(SeedDirs, AFolderUnderAShareFolderMovesUnderThePrivateFolder) {
  // A CDS node with share folders s and t and the private folder p.
  zvtest::DistNode node(zvtest::dword("ISCDS", 1) + zvtest::dword("CDSMEMORYMB", 100) +
                       zvtest::text("SHAREDIR", N(dir("s")) + ";" + N(dir("t"))) + zvtest::text("PRIVATEDIR", "p") +
                       zvtest::text("SEEDDIR", N(dir("s")) + "seeds " + N(dir("t")) + "p/own"));
  ASSERT_EQ(node.readSettings(), 0);
  // "s/seeds" gets the private folder inserted after the share folder and becomes "s/p/seeds".
  // "t/p/own" already lies under it and is left as it is.
  EXPECT_EQ(all(), (std::vector<std::wstring>{dir("s/p/seeds"), dir("t/p/own")}));
  // The rows build on each other: the second names the folder that the first was moved to, and so
  // gets 1. A folder outside the shares is stored unchanged.
  struct Case {
    std::string in;
    int result;
    std::wstring stored;
  } cases[] = {
      {N(dir("t")) + "x/y", 0, dir("t/p/x/y")},
      {N(dir("t/p/x/y")), 1, dir("t/p/x/y")},
      {N(dir("outside")), 0, dir("outside")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(sdm()->addSeedDir(W(c.in)), c.result);
    std::vector<std::wstring> now = all();
    EXPECT_NE(std::find(now.begin(), now.end(), c.stored), now.end());
    EXPECT_TRUE(zvtest::fileExists(N(c.stored)));
  }
  // The place asked for must not be created along the way, only the one it was moved to.
  EXPECT_FALSE(zvtest::fileExists(N(dir("t/x"))));
}

// With empty settings the list holds a single folder, "seed/" in the node's working folder.
TEST_F(SeedDirs, DefaultSeedFolderUnderTheWorkingFolder) {
  zvtest::DistNode node("");
  ASSERT_EQ(node.readSettings(), 0);
  EXPECT_EQ(all(), std::vector<std::wstring>{W(node.path("seed/"))});
}

}  // namespace
