#include "platform/FileMove.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <string>

#include "common/PrivateMounts.h"
#include "common/TestUtil.h"

using namespace zv::platform;

TEST(FileMove, ReplacesTheTarget) {
  zvtest::TempDir dir;
  zvtest::writeFile(dir.file("from"), "new");
  zvtest::writeFile(dir.file("to"), "old and longer");
  ASSERT_EQ(moveFileReplace(dir.file("from"), dir.file("to")), 0);
  EXPECT_EQ(zvtest::readFile(dir.file("to")), "new");
  EXPECT_FALSE(zvtest::fileExists(dir.file("from")));
  EXPECT_EQ(moveFileReplace(dir.file("from"), dir.file("to")), -1);
  EXPECT_EQ(zvtest::readFile(dir.file("to")), "new");
}

TEST(FileMove, WidePathsAreUtf8Names) {
  zvtest::TempDir dir;
  zvtest::writeFile(dir.file("\xc3\xa9t\xc3\xa9.tmp"), "body");
  const std::wstring base = std::wstring(dir.path().begin(), dir.path().end()) + L"/";
  ASSERT_EQ(moveFileReplace(base + L"\u00e9t\u00e9.tmp", base + L"\u00e9t\u00e9"), 0);
  EXPECT_EQ(zvtest::readFile(dir.file("\xc3\xa9t\xc3\xa9")), "body");
  EXPECT_EQ(zvtest::listDir(dir.path()), std::set<std::string>{"\xc3\xa9t\xc3\xa9"});
}

TEST(FileMove, AcrossFileSystemsCopies) {
  zvtest::TempDir dir;
  struct stat a, b;
  if (::stat(dir.path().c_str(), &a) != 0 || ::stat("/dev/shm", &b) != 0 || a.st_dev == b.st_dev)
    GTEST_SKIP() << "no second file system at /dev/shm";
  char tmpl[] = "/dev/shm/zvtest.XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string other(tmpl);
  const std::string content(200000, 'c');
  zvtest::writeFile(other + "/from", content);
  ::chmod((other + "/from").c_str(), 0640);
  zvtest::writeFile(dir.file("to"), "old");
  EXPECT_EQ(moveFileReplace(other + "/from", dir.file("to")), 0);
  EXPECT_EQ(zvtest::readFile(dir.file("to")), content);
  EXPECT_FALSE(zvtest::fileExists(other + "/from"));
  EXPECT_EQ(zvtest::fileMode(dir.file("to")), 0640u);
  // Nothing but the target is left beside it.
  EXPECT_EQ(zvtest::listDir(dir.path()), std::set<std::string>{"to"});
  ::rmdir(other.c_str());
}

// Two tmpfs mounts: a source of 300 KB moved onto a mount of targetBytes that
// holds an older target. "" when the outcome is the expected one.
std::string moveBetweenMounts(const zvtest::TempDir& dir, unsigned long targetBytes, bool expectMoved) {
  const std::string a = dir.file("a"), b = dir.file("b");
  std::string failed = zvtest::mountTmpfs(a, 1 << 20);
  if (failed.empty()) failed = zvtest::mountTmpfs(b, targetBytes);
  if (!failed.empty()) return failed;
  const std::string content(300 * 1024, 'm');
  zvtest::writeFile(a + "/from", content);
  zvtest::writeFile(b + "/to", "old");
  errno = 0;
  const int rc = moveFileReplace(a + "/from", b + "/to");
  const int err = errno;
  if (expectMoved) {
    if (rc != 0) return "move failed: " + std::to_string(err);
    if (zvtest::readFile(b + "/to") != content) return "target does not hold the source's bytes";
    if (zvtest::fileExists(a + "/from")) return "source still there";
  } else {
    if (rc != -1) return "move into a full file system answered " + std::to_string(rc);
    if (err != ENOSPC) return "errno " + std::to_string(err) + " instead of ENOSPC";
    if (zvtest::readFile(a + "/from") != content) return "source not whole";
    if (zvtest::readFile(b + "/to") != "old") return "old target changed";
  }
  // No temporary copy is left beside the target.
  if (zvtest::listDir(b) != std::set<std::string>{"to"}) return "more than the target in its folder";
  return std::string();
}

TEST(FileMove, AcrossTwoTmpfsMountsReplacingTheTarget) {
  zvtest::TempDir dir;
  const zvtest::PrivateMountsResult r = zvtest::runInPrivateMounts([&] { return moveBetweenMounts(dir, 1 << 20, true); });
  if (r.skipped) GTEST_SKIP() << r.text;
  EXPECT_EQ(r.text, "");
}

TEST(FileMove, FailingCopyLeavesTheSourceWhole) {
  zvtest::TempDir dir;
  const zvtest::PrivateMountsResult r =
      zvtest::runInPrivateMounts([&] { return moveBetweenMounts(dir, 64 * 1024, false); });
  if (r.skipped) GTEST_SKIP() << r.text;
  EXPECT_EQ(r.text, "");
}
