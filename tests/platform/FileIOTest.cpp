#include "platform/FileIO.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>

#include "common/TestUtil.h"

using namespace zv::platform;

TEST(FileIO, RegularFilesOnly) {
  zvtest::TempDir dir;
  zvtest::writeFile(dir.file("f"), "12345");
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  EXPECT_EQ(regularFileSize(dir.file("f")), 5);
  EXPECT_EQ(regularFileSize(dir.file("missing")), -1);
  EXPECT_EQ(regularFileSize(dir.path()), -1);
  EXPECT_EQ(openRegularFile(dir.file("fifo")), -1);  // returns at once, no writer needed
  ASSERT_EQ(::symlink(dir.file("f").c_str(), dir.file("link").c_str()), 0);
  EXPECT_EQ(regularFileSize(dir.file("link")), 5);

  const int fd = openRegularFile(dir.file("f"));
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
  char buf[16];
  EXPECT_EQ(readFull(fd, buf, sizeof buf), 5);
  EXPECT_EQ(readFull(fd, buf, sizeof buf), 0);
  ::close(fd);
}

TEST(FileIO, MoveReplacesTheTarget) {
  zvtest::TempDir dir;
  zvtest::writeFile(dir.file("from"), "new");
  zvtest::writeFile(dir.file("to"), "old and longer");
  ASSERT_EQ(moveFileReplace(dir.file("from"), dir.file("to")), 0);
  EXPECT_EQ(zvtest::readFile(dir.file("to")), "new");
  EXPECT_FALSE(zvtest::fileExists(dir.file("from")));
  EXPECT_EQ(moveFileReplace(dir.file("from"), dir.file("to")), -1);
  EXPECT_EQ(zvtest::readFile(dir.file("to")), "new");
}

TEST(FileIO, MoveAcrossFileSystemsCopies) {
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
