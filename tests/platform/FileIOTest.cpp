#include "platform/FileIO.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
