// SeedFile's load and save on a CDS node, through the seed locks, with
// util-linux flock standing in for another process that holds a seed file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "Private_Network/NodeInformation.h"
#include "Private_Network/Source.h"
#include "Private_Security/SecurityManager.h"
#include "Private_Switch/DistControl/DistController.h"
#include "Private_Switch/DistControl/DistSeedLock.h"
#include "Private_Switch/DistControl/SeedDirManager.h"
#include "Private_Switch/DistControl/SeedFile.h"
#include "Private_System/ZVSystem.h"
#include "common/LogCapture.h"
#include "common/PackageSource.h"
#include "common/TestProcess.h"
#include "common/TestUtil.h"
#include "platform/Utf.h"

using P2P::Network::NodeInformation;
using P2P::Network::Source;
using P2P::Switch::DistSeedLock;
using P2P::Switch::SeedFile;

namespace {

const std::string kUuid = "0123456789abcdef0123456789abcdef01234567";

using zvtest::fillPackageSource;

// Gives 0 when stat fails. The save test compares the number before and after a save: writing in
// place keeps the inode, while renaming a temporary over the path would bring in another one.
ino_t inodeOf(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

class SeedFileLockTest : public ::testing::Test {
 protected:
  // The key folder is in the environment before SecurityManager::init runs, and the node type and
  // seed folder are set before DistSeedLock::init. The security manager reports success with 1,
  // the seed folder and lock calls with 0.
  void SetUp() override {
    P2P::System::ZVSystem::init();
    ::setenv("ZV_KEY_DIR", keys.path().c_str(), 1);
    ASSERT_EQ(P2P::SecurityAPI::SecurityManager::instance()->init(), 1);
    NodeInformation::instance()->setType(NodeInformation::TYPE_CDS);
    // The trailing slash is needed because seedFile() appends the name directly.
    folder = dir.path() + "/";
    ASSERT_EQ(P2P::Switch::SeedDirManager::instance()->setSeedDir({zv::platform::fromUtf8(folder)}), 0);
    ASSERT_EQ(DistSeedLock::instance()->init(), 0);
  }
  void TearDown() override {
    // The outside holder goes first, so no other process still has the seed file open when the
    // locks and the folders go away.
    holder.stop(5000);
    DistSeedLock::instance()->fini();
    P2P::SecurityAPI::SecurityManager::instance()->fini();
    P2P::System::ZVSystem::fini();
  }
  std::string seedFile() const { return folder + kUuid + ".zvseed"; }
  std::wstring seedPath() const { return zv::platform::fromUtf8(seedFile()); }
  // Probes with a descriptor of its own. flock locks belong to the open file description, so a
  // lock this process holds through another open also makes the probe fail. A file that cannot be
  // opened counts as not lockable.
  static bool lockable(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    // Closing the only descriptor has already dropped the probe's lock, so the probe leaves
    // nothing held.
    return ok;
  }
  // Another process holds the seed file's exclusive lock until the test ends
  // (cat ends with its input, and flock with cat).
  void holdElsewhere() {
    // With -o, flock closes the lock's descriptor in the command it runs, so cat does not inherit
    // the lock and it ends with the flock process.
    ASSERT_TRUE(holder.start({"/usr/bin/flock", "-o", "-x", seedFile(), "/bin/cat"}));
    // A started process need not have the lock yet, so the file is probed until it is refused, for
    // at most ten seconds.
    ASSERT_TRUE(zvtest::waitFor([&] { return !lockable(seedFile()); }, 10000));
  }

  zvtest::TempDir keys;
  zvtest::TempDir dir;
  std::string folder;
  zvtest::TestProcess holder;
};

}  // namespace

TEST_F(SeedFileLockTest, SaveWritesThroughTheWriteLockAndReleasesIt) {
  Source s;
  fillPackageSource(s, kUuid);
  ASSERT_EQ(SeedFile::save(seedPath(), s, false, true), 0);
  EXPECT_FALSE(zvtest::fileExists(seedFile() + ".tmp"));
  EXPECT_TRUE(lockable(seedFile())) << "the lock save took is released";
  const ino_t first = inodeOf(seedFile());
  const std::string bytes = zvtest::readFile(seedFile());
  // Written in place through the lock's descriptor: no temporary renamed
  // over it, and no trailer of the older record left behind.
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(SeedFile::save(seedPath(), s, false, true), 0);
    EXPECT_EQ(inodeOf(seedFile()), first);
    EXPECT_FALSE(zvtest::fileExists(seedFile() + ".tmp"));
    // The same source must give the same bytes; a trailer left from the earlier record would make
    // the file longer.
    EXPECT_EQ(zvtest::readFile(seedFile()), bytes);
  }
  Source got;
  ASSERT_EQ(SeedFile::load(seedPath(), got, false), 0);
  EXPECT_EQ(got.getUUID(), kUuid);
  EXPECT_TRUE(lockable(seedFile())) << "the lock load took is released";
}

TEST_F(SeedFileLockTest, ALockHeldBeforeTheCallIsKept) {
  Source s;
  fillPackageSource(s, kUuid);
  ACE_HANDLE held = ACE_INVALID_HANDLE;
  // Passing true takes the lock and hands back its descriptor in held; the call with false further
  // down gives the lock up again.
  ASSERT_EQ(DistSeedLock::instance()->checkSeedWriteLock(kUuid.c_str(), true, held), 0);
  ASSERT_EQ(SeedFile::save(seedPath(), s, false, true), 0);
  Source got;
  ASSERT_EQ(SeedFile::load(seedPath(), got, false), 0) << "this process's write lock serves its reader";
  EXPECT_EQ(got.getUUID(), kUuid);
  EXPECT_FALSE(lockable(seedFile())) << "still held";
  // The held descriptor still works after both calls ended their use.
  char head[6] = {1, 1, 1, 1, 1, 1};
  // pread reads at offset 0 without moving the shared file position. The buffer starts as ones, so
  // the zeros compared below must have come from the file.
  EXPECT_EQ(::pread(held, head, sizeof head, 0), 6);
  EXPECT_EQ(std::string(head, 6), std::string("\0\0\0\0\x01\0", 6));
  // The use of the descriptor is ended before the lock is given up, and only after both steps is
  // the file expected to be lockable.
  DistSeedLock::instance()->endHandleUse(held);
  EXPECT_EQ(DistSeedLock::instance()->checkSeedWriteLock(kUuid.c_str(), false, held), 0);
  EXPECT_TRUE(lockable(seedFile()));
}

TEST_F(SeedFileLockTest, AnotherProcessesWriteLockFailsSaveAndLoad) {
  Source s;
  fillPackageSource(s, kUuid);
  ASSERT_EQ(SeedFile::save(seedPath(), s, false, true), 0);
  // Taken before the holder starts, to show that the refused save leaves the old record byte for
  // byte.
  const std::string before = zvtest::readFile(seedFile());
  holdElsewhere();
  zvtest::LogCapture log;
  EXPECT_EQ(SeedFile::save(seedPath(), s, false, true), -1);
  EXPECT_NE(log.text().find("failed to get write lock when save seed info into " + seedFile()), std::string::npos)
      << log.text();
  EXPECT_EQ(zvtest::readFile(seedFile()), before);
  EXPECT_FALSE(zvtest::fileExists(seedFile() + ".tmp"));
  Source got;
  EXPECT_EQ(SeedFile::load(seedPath(), got, false), -1);
  EXPECT_NE(log.text().find("failed to get read lock when load seed info from " + seedFile()), std::string::npos)
      << log.text();
}

TEST_F(SeedFileLockTest, OffTheUuidsSeedFolderNoLockIsTaken) {
  Source s;
  fillPackageSource(s, kUuid);
  zvtest::TempDir other;
  const std::string elsewhere = other.path() + "/" + kUuid + ".zvseed";
  ASSERT_EQ(SeedFile::save(seedPath(), s, false, true), 0);
  // The lock is held on the seed folder's file for the same uuid. If save or load picked the lock
  // by uuid alone, the calls on the other folder would fail with -1 as in the test above.
  holdElsewhere();
  ASSERT_EQ(SeedFile::save(zv::platform::fromUtf8(elsewhere), s, false, true), 0);
  Source got;
  EXPECT_EQ(SeedFile::load(zv::platform::fromUtf8(elsewhere), got, false), 0);
}
