#include "platform/AtomicFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>

#include "common/TestUtil.h"

using zvtest::fileMode;
using zvtest::listDir;

TEST(AtomicFile, ReplaceKeepsOrSetsTheModeAndLeavesNoTemporary) {
  zvtest::TempDir dir;
  const std::string path = dir.file("config.ini");
  struct Case {
    const char* what;
    bool exists;
    unsigned before;
    bool keepMode;
    unsigned after;
  } cases[] = {
      {"new file", false, 0, true, 0600},
      {"operator's file kept", true, 0644, true, 0644},
      {"group-readable file kept", true, 0640, true, 0640},
      {"private by request", true, 0644, false, 0600},
  };
  for (const Case& c : cases) {
    ::unlink(path.c_str());
    if (c.exists) {
      zvtest::writeFile(path, "old");
      ASSERT_EQ(::chmod(path.c_str(), c.before), 0);
    }
    ASSERT_EQ(zv::platform::replaceFile(path, "new text\n", 0600, c.keepMode), 0) << c.what;
    EXPECT_EQ(zvtest::readFile(path), "new text\n") << c.what;
    EXPECT_EQ(fileMode(path), c.after) << c.what;
    EXPECT_EQ(listDir(dir.path()), std::set<std::string>{"config.ini"}) << c.what;
  }
  // A crash's leftover under the fixed name does not stop the next write.
  zvtest::writeFile(zv::platform::temporaryPath(path), "stale");
  ASSERT_EQ(zv::platform::replaceFile(path, "again", 0600, true), 0);
  EXPECT_EQ(zvtest::readFile(path), "again");
  EXPECT_EQ(listDir(dir.path()), std::set<std::string>{"config.ini"});
  EXPECT_EQ(zv::platform::replaceFile(dir.file("no/such/folder"), "x", 0600, true), -1);
}

// Run as root, replacing an operator's file keeps its owner and group, not
// just its mode; a file that may become ours (keepMode false) does not.
TEST(AtomicFile, ReplaceKeepsTheOwnerOfAnOperatorsFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  zvtest::TempDir dir;
  const std::string path = dir.file("config.ini");
  struct Case {
    bool keepMode;
    uid_t uid;
    gid_t gid;
    unsigned mode;
  } cases[] = {
      {true, 1000, 1000, 0644},
      {true, 1000, 0, 0640},
      {false, 0, 0, 0600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keepMode);
    ::unlink(path.c_str());
    zvtest::writeFile(path, "old");
    ASSERT_EQ(::chown(path.c_str(), 1000, c.keepMode ? c.gid : 1000), 0);
    ASSERT_EQ(::chmod(path.c_str(), c.keepMode ? c.mode : 0644), 0);
    ASSERT_EQ(zv::platform::replaceFile(path, "new text\n", 0600, c.keepMode), 0);
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, c.uid);
    EXPECT_EQ(st.st_gid, c.gid);
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    EXPECT_EQ(zvtest::readFile(path), "new text\n");
  }
}

TEST(AtomicFile, CreateExclusiveNeverTouchesAnExistingFile) {
  zvtest::TempDir dir;
  const std::string path = dir.file("exchange.key");
  EXPECT_EQ(zv::platform::createFileExclusive(path, "first", 5, 0600), 1);
  EXPECT_EQ(fileMode(path), 0600u);
  EXPECT_EQ(zv::platform::createFileExclusive(path, "second", 6, 0600), 0);
  EXPECT_EQ(zvtest::readFile(path), "first");
  EXPECT_EQ(listDir(dir.path()), std::set<std::string>{"exchange.key"});
}

TEST(AtomicFile, StaleTemporaryIsRemoved) {
  zvtest::TempDir dir;
  const std::string path = dir.file("Preferences");
  zvtest::writeFile(path, "kept");
  zvtest::writeFile(zv::platform::temporaryPath(path), "left by a crash");
  zv::platform::removeStaleTemporary(path);
  EXPECT_EQ(listDir(dir.path()), std::set<std::string>{"Preferences"});
  zv::platform::removeStaleTemporary(path);  // nothing left: harmless
  EXPECT_EQ(zvtest::readFile(path), "kept");
}
