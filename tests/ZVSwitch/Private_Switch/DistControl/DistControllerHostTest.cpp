// The node host (tools/zvcore) started as a CDS node: the numbered temporary
// folder it makes in its share folders.

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "common/TestProcess.h"
#include "common/NodeConfig.h"
#include "common/TestUtil.h"

namespace {

const char kRS[] = "127.0.40.9:40009:40009";

// Joins the text of the entries in workDir/log whose names contain "error", in readdir order. A
// missing folder gives an empty string, so a caller's search then fails as an ordinary
// expectation.
std::string errorLog(const std::string& workDir) {
  std::string text;
  const std::string folder = workDir + "/log";
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return text;
  while (dirent* e = ::readdir(dir))
    if (std::string(e->d_name).find("error") != std::string::npos) text += zvtest::readFile(folder + "/" + e->d_name);
  ::closedir(dir);
  return text;
}

void mkdirs(const std::string& path) { ASSERT_EQ(system(("mkdir -p '" + path + "'").c_str()), 0) << path; }

// A CDS node with two share folders under its working folder and no TMPDIRNAME.
struct CdsHost {
  explicit CdsHost(int host) : ip("127.0.40." + std::to_string(host)) {
    a = dir.path() + "/shares/a/";
    b = dir.path() + "/shares/b/";
    const unsigned port = 40100 + host;
    ::mkdir((dir.path() + "/config").c_str(), 0700);
    zvtest::writeFile(dir.path() + "/config/config.ini",
                      zvtest::section("Network") + zvtest::dword("TCPPORT", port) + zvtest::dword("UDPPORT", port) +
                          zvtest::section("Dist") + zvtest::dword("ISCDS", 1) + zvtest::dword("CDSMEMORYMB", 200) +
                          zvtest::text("SHAREDIR", a + ";" + b));
  }
  bool start() {
    return process.start({"--workdir", dir.path(), "--ip", ip, "--rs", kRS}, dir.path() + "/stderr",
                         "../tools/zvcore");
  }
  std::string preferences() { return zvtest::readFile(dir.path() + "/config/Preferences"); }

  // Declared first and so destroyed last: the process object goes before the folder it works in,
  // and the constructor body can already ask for dir.path().
  zvtest::TempDir dir;
  std::string ip, a, b;
  zvtest::TestProcess process;
};

TEST(DistControllerHost, ACDSNodeMakesTmp1InBothShareFolders) {
  CdsHost node(1);
  ASSERT_TRUE(node.start());
  const size_t at = node.process.waitForText("CDS max channels:200, max nodes:300, max memory:200MB", 30000);
  ASSERT_NE(at, std::string::npos) << node.process.output();
  ASSERT_NE(node.process.waitForText("Init finished", 30000), std::string::npos) << node.process.output();
  EXPECT_TRUE(zvtest::fileExists(node.a + "tmp_1"));
  EXPECT_TRUE(zvtest::fileExists(node.b + "tmp_1"));
  EXPECT_NE(node.preferences().find("\"TMPDIRNAME\"=\"tmp_1/\""), std::string::npos) << node.preferences();
  EXPECT_EQ(node.process.terminate(), 0);
}

TEST(DistControllerHost, ATakenTmp1GivesTmp2InBoth) {
  CdsHost node(2);
  // Only the first folder has the name taken. The second must still skip tmp_1, because one number
  // is chosen for all share folders and a single TMPDIRNAME is stored.
  mkdirs(node.a + "tmp_1");
  ASSERT_TRUE(node.start());
  ASSERT_NE(node.process.waitForText("Init finished", 30000), std::string::npos) << node.process.output();
  EXPECT_TRUE(zvtest::fileExists(node.a + "tmp_2"));
  EXPECT_TRUE(zvtest::fileExists(node.b + "tmp_2"));
  EXPECT_FALSE(zvtest::fileExists(node.b + "tmp_1"));
  EXPECT_NE(node.preferences().find("\"TMPDIRNAME\"=\"tmp_2/\""), std::string::npos) << node.preferences();
  node.process.terminate();
}

TEST(DistControllerHost, NineteenTakenFailsTheStart) {
  CdsHost node(3);
  // Takes tmp_1 to tmp_19 in the first folder alone. The second folder is empty, yet the start
  // fails, since a number has to be free in both.
  for (int n = 1; n <= 19; ++n) mkdirs(node.a + "tmp_" + std::to_string(n));
  ASSERT_TRUE(node.start());
  ASSERT_NE(node.process.waitForText("Failed to init switch module", 30000), std::string::npos)
      << node.process.output();
  node.process.terminate();
  EXPECT_NE(errorLog(node.dir.path()).find("failed to create tmp dir, please remove the un-need tmp dir in share dir"),
            std::string::npos);
  // Neither a twentieth number nor a folder in the untouched share folder: the search stops at 19
  // and a failed start leaves nothing new behind.
  EXPECT_FALSE(zvtest::fileExists(node.a + "tmp_20"));
  EXPECT_FALSE(zvtest::fileExists(node.b + "tmp_1"));
}

}  // namespace
