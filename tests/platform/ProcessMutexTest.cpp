/*
 * Takes one named lock through creation, contention, nested release and re-creation, with two
 * objects on a single thread. XDG_RUNTIME_DIR is set first because the lock file's folder comes
 * from it.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

#include "common/TestUtil.h"
#include "platform/ProcessMutex.h"

using zv::platform::ProcessMutex;

TEST(ProcessMutex, LockFileInTheRuntimeFolderAndExistenceOfOthers) {
  zvtest::TempDir runtime;
  ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  {
    ProcessMutex first("Global\\zv/test");
    ASSERT_TRUE(first.valid());
    EXPECT_FALSE(first.existed());
    // Both the backslash and the slash become underscores, so the name cannot add a subfolder.
    EXPECT_EQ(first.path(), runtime.file("Global_zv_test.lock"));
    struct stat st;
    ASSERT_EQ(::stat(first.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    {
      ProcessMutex second("Global\\zv/test");
      EXPECT_TRUE(second.existed());
      ASSERT_EQ(first.acquire(), 0);
      EXPECT_EQ(first.acquire(), 0);  // re-entrant for its thread
      // Refused although the thread is the same: the hold belongs to first, whose two acquires
      // need two releases.
      EXPECT_EQ(second.tryacquire(), -1);
      EXPECT_EQ(first.release(), 0);
      EXPECT_EQ(second.tryacquire(), -1);
      EXPECT_EQ(first.release(), 0);
      EXPECT_EQ(second.tryacquire(), 0);
      EXPECT_EQ(second.release(), 0);
      EXPECT_EQ(second.release(), -1);
    }
  }
  // Once every holder has gone, the next one creates it anew (the file may stay).
  ProcessMutex again("Global\\zv/test");
  EXPECT_FALSE(again.existed());
  ::unsetenv("XDG_RUNTIME_DIR");
}
